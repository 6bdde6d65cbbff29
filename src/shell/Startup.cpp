#include "shell/Startup.h"

#include "cards/untConfigComandas.h"
#include "database/untMD.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "shell/Application.h"
#include "shell/TerminationSignals.h"
#include "shell/untPrincipal.h"

#include <QDir>

void fecharAoPedidoDeTermino(QObject* context) {
    onTerminationSignal(context, [] {
        if (frmPrincipal != nullptr) frmPrincipal->close();
    });
}

namespace {
// The Debian package's program runs in the terminal's one working folder wherever it was started
// from, so that its instance lock holds for every operator's start; elsewhere the program stays
// in the working directory it was started in.
bool entrarNaPastaDeTrabalho() {
#ifdef VORTALIS_WORKING_FOLDER
    const QString pasta = QStringLiteral(VORTALIS_WORKING_FOLDER);
    if (!QDir::setCurrent(pasta)) {
        dialogs::error(QStringLiteral("Não foi possível entrar na pasta de trabalho ") + pasta +
                       QStringLiteral(", que guarda a trava de instância. O Vortalis não foi iniciado."));
        return false;
    }
#endif
    return true;
}
} // namespace

int executarVortalis(Application& app) {
    if (!entrarNaPastaDeTrabalho()) return 1;
    guarded([&] { fecharAoPedidoDeTermino(&app); });
    try {
        frmPrincipal = new TfrmPrincipal();
        frmPrincipal->FormCreate(frmPrincipal);
        frmConfigComandas = new TfrmConfigComandas();
        frmPrincipal->show();
        // A termination request read inside a box of the window's first showing has ended every
        // loop running then; the message loop, not running yet, must not start.
        if (!Application::encerrando()) app.exec();
    } catch (const ProcessEnd&) {
        // The start-up gate ended the process: what exists is still destroyed.
    }
    // The program is ending and nobody is left to answer a box: what the destruction still has
    // to report goes to standard error, so the end never waits.
    dialogs::setPresenter({});
    delete frmPrincipal;
    frmPrincipal = nullptr;
    delete frmConfigComandas;
    frmConfigComandas = nullptr;
    delete MD;
    MD = nullptr;
    return 0;
}
