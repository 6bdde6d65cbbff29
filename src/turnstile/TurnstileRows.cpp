/*
 * Builds the SQL text selecting code, description, IP and port of active turnstile rows,
 * optionally narrowed to one code.
 */
#include "turnstile/TurnstileRows.h"

namespace catracas {

QString sqlCatracasAtivas(int32_t codigo) {
    QString sql = QStringLiteral(" SELECT CAT_CODIGO,   CAT_DESCRICAO,   CAT_IP,   CAT_PORTA  FROM "
                                 "CADCATRACA  WHERE CAT_ATIVO = 'S' ");
    if (codigo > 0) sql += QStringLiteral(" AND CAT_CODIGO = ") + QString::number(codigo);
    return sql;
}

} // namespace catracas
