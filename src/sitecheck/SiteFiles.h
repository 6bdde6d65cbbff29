#pragma once
// The first check: the suite's two INI files, read as the start-up gate reads them.
#include "sitecheck/Report.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace verificacao {

struct Configuracao {
    std::optional<int32_t> pdv;      // NumPDV, when the program takes it
    std::optional<QString> servidor; // Servidor, when it names a server
};

Configuracao verificarArquivos(Relatorio& relatorio);

} // namespace verificacao
