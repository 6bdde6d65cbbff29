#pragma once
// A row of the turnstile table, for the tests that arrange a site's turnstiles.
#include <QString>

// A turnstile row; a null text is a NULL column.
inline QString catraca(int codigo, const QString& nome, const QString& ip, const QString& porta,
                       const QString& ativo = QStringLiteral("S")) {
    auto text = [](const QString& v) { return v.isNull() ? QStringLiteral("NULL") : u'\'' + v + u'\''; };
    return QStringLiteral("INSERT INTO CADCATRACA VALUES (%1, %2, %3, %4, %5)")
        .arg(codigo)
        .arg(text(nome), text(ip), text(porta), text(ativo));
}
