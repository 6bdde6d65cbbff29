#pragma once
// The program's global objects in the test process: the data module connected to a test
// database and the main window, without the start-up gate. Destroyed in the program's order.
#include "FirebirdServer.h"
#include "TurnstileRow.h"
#include "database/untMD.h"
#include "shell/untPrincipal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

struct ProgramUnderTest {
    explicit ProgramUnderTest(const QString& connectionName) {
        MD = new TMD();
        connectDataModule(*MD, connectionName);
        frmPrincipal = new TfrmPrincipal();
    }
    ~ProgramUnderTest() {
        delete frmPrincipal;
        frmPrincipal = nullptr;
        delete MD;
        MD = nullptr;
    }
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    TfrmPrincipal& window() { return *frmPrincipal; }
};

// Runs the event loop until the condition holds or the time is up.
template <typename Condition> bool eventually(Condition condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
