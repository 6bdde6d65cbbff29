#include "platform/fonts.h"

namespace fontes {

const std::vector<Substituicao>& substituicoes() {
    // The main window's own font, its buttons' and labels', and the card dialog's.
    static const std::vector<Substituicao> tabela = {
        {QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")}},
    };
    return tabela;
}

} // namespace fontes
