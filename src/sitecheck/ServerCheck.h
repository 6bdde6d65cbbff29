#pragma once
// The second check: the database server that the site's database name names, reached as the
// program reaches it, and the attach with the program's own connection settings.
#include "database/Connection.h"
#include "sitecheck/Report.h"

namespace verificacao {

// The connection holds the program's settings; it is open afterwards when the server took it.
// alcanceMs bounds the reach of the server's port, conexaoS the attach as a whole.
void verificarConexao(Relatorio& relatorio, db::Connection& conexao, int alcanceMs, int conexaoS);

} // namespace verificacao
