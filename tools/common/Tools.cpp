/*
 * Runs external commands to their end while the application's event loop keeps running. Each child
 * is tied to this process by endWithUs, and its exit status and both output streams are returned
 * together.
 */
#include "Tools.h"

#include <QCoreApplication>
#include <QFile>
#include <signal.h>
#include <sys/prctl.h>

namespace tools {

void endWithUs(QProcess& process) {
    // prctl runs in the child between fork and exec, asking the kernel to send it SIGTERM when its
    // parent goes.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    endWithUs(p);
    p.start(program, args);
    // A failure to start returns its reason in errors, with ok false.
    if (!p.waitForStarted()) return {false, {}, p.errorString()};
    p.write(input);
    // Closing stdin lets a command that reads to the end of its input finish.
    p.closeWriteChannel();
    // Short waits in a loop keep the event loop served between them.
    while (!p.waitForFinished(20) && p.state() != QProcess::NotRunning)
        QCoreApplication::processEvents();
    // A crash or a nonzero exit code both give ok false.
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardOutput(),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

ToolRun isql(const QString& database, const QString& statements) {
    // The statements go through stdin with a COMMIT added, encoded as Latin-1.
    return runTool(QStringLiteral("isql-fb"),
                   {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"),
                    QStringLiteral("SYSDBA"), QStringLiteral("-password"), QStringLiteral("kestrelio"),
                    database},
                   (statements + QStringLiteral("\nCOMMIT;\n")).toLatin1());
}

bool writeServerIni(const QString& driveC, int port, QString* why) {
    QFile ini(driveC + QStringLiteral("/NutravaWin/Nutrava.Ini"));
    // CR LF line ends; port 3050, for example, gives the line "Servidor=localhost/3050".
    const QByteArray text = "[Configuracoes]\r\nServidor=localhost/" + QByteArray::number(port) + "\r\n";
    // A short write or a failed flush counts as a failure, like a failed open. Truncate replaces
    // any earlier content.
    if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(text) == text.size() && ini.flush())
        return true;
    *why = QStringLiteral("%1 cannot be written: %2").arg(ini.fileName(), ini.errorString());
    // why is written only on failure and must then point to a string.
    return false;
}

} // namespace tools
