#pragma once
// The Windows fonts that the program's windows name, each with the free fonts that stand in for
// it, in the order of preference.
#include <QString>
#include <QStringList>
#include <vector>

namespace fontes {

struct Substituicao {
    QString fonte;
    QStringList substitutas;
};

const std::vector<Substituicao>& substituicoes();

} // namespace fontes
