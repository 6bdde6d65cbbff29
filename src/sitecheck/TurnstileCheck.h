#pragma once
// The fifth check: every active turnstile row, read with the program's query, checked with the
// program's address and port checks, and every controller it would connect probed at once.
#include "sitecheck/Report.h"
#include "sitecheck/ShopReading.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace verificacao {

struct LinhaCatraca {
    int32_t codigo = 0;
    QString nome;
    QString ip;
    QString porta;
};

// The active rows, in the program's order; nothing when they could not be read (then said).
std::optional<std::vector<LinhaCatraca>> lerCatracas(Relatorio& relatorio, LeituraLoja& leitura);

// The rows the program would leave unconnected, and why; the others' controllers probed all at
// once, each given limiteMs.
void verificarCatracas(Relatorio& relatorio, const std::vector<LinhaCatraca>& linhas, int limiteMs);

} // namespace verificacao
