#pragma once
// The sixth check: what this terminal and this account give the program. The activity log and
// the marker folder beside the program, the instance lock in the working folder, the regional
// formats and the window's fonts.
#include "sitecheck/Report.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace verificacao {

// pastaTrabalho: the folder the program runs in, where it takes its instance lock.
void verificarPastas(Relatorio& relatorio);
void verificarTrava(Relatorio& relatorio, std::optional<int32_t> pdv, const QString& pastaTrabalho);
void verificarRegiao(Relatorio& relatorio);
void verificarFontes(Relatorio& relatorio);

} // namespace verificacao
