// vortalis-verificar: the technician's site check. Run by an operator on the terminal, it tells in
// Portuguese everything that keeps this terminal's Vortalis from answering its turnstiles, and
// how to mend it, using the program's own code for every check. It writes nothing.
#include "database/Connection.h"
#include "sitecheck/SiteCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

namespace {
const char* const kAjuda =
    "Uso: vortalis-verificar [--json] [--pasta PASTA]\n"
    "Verifica tudo o que impede o Vortalis deste terminal de atender as catracas, e diz como corrigir.\n"
    "\n"
    "Opções:\n"
    "  --json          o mesmo relatório em JSON, com códigos estáveis para scripts e suporte\n"
    "  --pasta PASTA   a pasta em que o Vortalis roda, onde fica a trava de instância\n"
    "                  (sem ela, a pasta atual)\n"
    "  --help          mostra esta ajuda\n"
    "  --version       mostra a versão\n"
    "\n"
    "Verifica, nesta ordem: os arquivos PDVNutrava.INI e Nutrava.Ini; o servidor do banco e a conexão\n"
    "com as configurações do Vortalis; as tabelas e colunas da loja; os dias de caixa abertos; cada\n"
    "catraca ativa; e o terminal (log, marcadores, trava de instância, formato regional, fontes).\n"
    "Cada linha diz OK, ATENÇÃO ou ERRO, e o que fazer. Não grava nada, nem no banco nem em arquivo.\n"
    "\n"
    "Status de saída: 0 sem nenhum ERRO, 1 com algum ERRO, 2 para uma linha de comando errada.\n";

int usoErrado(const QString& motivo) {
    std::fprintf(stderr, "vortalis-verificar: %s\nVeja \"vortalis-verificar --help\".\n",
                 qUtf8Printable(motivo));
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    bool json = false;
    QString pasta = QDir::currentPath();
    const QStringList argumentos = app.arguments().mid(1);
    for (qsizetype i = 0; i < argumentos.size(); ++i) {
        const QString& a = argumentos[i];
        if (a == QStringLiteral("--json")) {
            json = true;
        } else if (a == QStringLiteral("--pasta")) {
            if (++i == argumentos.size()) return usoErrado(QStringLiteral("falta a pasta depois de --pasta"));
            pasta = argumentos[i];
        } else if (a == QStringLiteral("--help")) {
            std::fputs(kAjuda, stdout);
            return 0;
        } else if (a == QStringLiteral("--version")) {
            std::printf("vortalis-verificar %s\n", VORTALIS_VERSION);
            return 0;
        } else {
            return usoErrado(QStringLiteral("opção desconhecida: %1").arg(a));
        }
    }

    const verificacao::Relatorio relatorio = verificacao::verificarSite(pasta);
    const QByteArray saida = json ? verificacao::emJson(relatorio) : verificacao::emTexto(relatorio).toUtf8();
    std::fwrite(saida.constData(), 1, static_cast<size_t>(saida.size()), stdout);
    std::fflush(nullptr);
    // An attach given up on a silent server would hold the client library's exit handlers for as
    // long as the server stays silent.
    if (db::attachGivenUpUnderWay()) std::_Exit(relatorio.statusSaida());
    return relatorio.statusSaida();
}
