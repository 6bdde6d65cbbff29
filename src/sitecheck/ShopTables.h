#pragma once
// The third and fourth checks: the shop tables and columns the program's statements use, with
// types they can be used as; and the open cash-register days that every card read looks at.
#include "sitecheck/Report.h"
#include "sitecheck/ShopReading.h"

namespace verificacao {

void verificarTabelas(Relatorio& relatorio, LeituraLoja& leitura);
void verificarCaixa(Relatorio& relatorio, LeituraLoja& leitura);

} // namespace verificacao
