/*
 * Brings the database server down and back by running the server script with a command and the
 * root path, while the soak goes on. serverFault tells the referee the fault begins and takes the
 * server away. It then waits the given seconds and brings the server back, ends the fault with the
 * referee, and records a DatabaseFault whose settled time quiet() checks. Waits here go through
 * within, which runs the event loop in short slices and checks the turnstiles' overdue waits after
 * each one.
 */
#include "DatabaseFaults.h"

#include "Soak.h"
#include "Tools.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace soak {

QString DatabaseFault::name() const {
    switch (kind) {
    case Kind::Outage:
        return QStringLiteral("outage");
    case Kind::Stall:
        return QStringLiteral("stall");
    case Kind::SlowLink:
        return QStringLiteral("slow link");
    case Kind::Freeze:
        break;
    }
    // Freeze leaves the switch by break and gets its name here.
    return QStringLiteral("freeze");
}

DatabaseFaults::DatabaseFaults(QString serverScript, QString firebirdRoot, LinkRelay& relay,
                               Turnstiles& turnstiles, Referee& referee)
    : serverScript_(std::move(serverScript)), firebirdRoot_(std::move(firebirdRoot)), relay_(relay),
      turnstiles_(turnstiles), referee_(referee) {}

bool DatabaseFaults::server(const char* command) {
    const tools::ToolRun run = tools::runTool(serverScript_, {QLatin1String(command), firebirdRoot_});
    // A failed command is only reported; the caller still goes on to its next step.
    if (!run.ok) say(QStringLiteral("firebird-server %1 failed: %2").arg(QLatin1String(command), run.errors));
    return run.ok;
}

void DatabaseFaults::outage(int seconds) {
    serverFault(DatabaseFault::Kind::Outage, seconds, "stop", "start");
}

void DatabaseFaults::stall(int seconds) {
    serverFault(DatabaseFault::Kind::Stall, seconds, "pause", "resume");
}

void DatabaseFaults::serverFault(DatabaseFault::Kind kind, int seconds, const char* away, const char* back) {
    const bool stall = kind == DatabaseFault::Kind::Stall;
    DatabaseFault fault{kind,
                        seconds,
                        QDateTime::currentDateTime(),
                        {},
                        {},
                        true,
                        QStringLiteral("server %1 %2 s")
                            .arg(stall ? QStringLiteral("paused") : QStringLiteral("stopped"))
                            .arg(seconds)};
    say(stall ? QStringLiteral("pausing the database server for %1 s (stall)").arg(seconds)
              : QStringLiteral("stopping the database server for %1 s (outage)").arg(seconds));
    referee_.faultBegins();
    fault.injected = server(away);
    pass(seconds * 1000);
    // server(back) is evaluated first, so the server is brought back even when the away step
    // failed; injected stays true only when both commands succeeded.
    fault.injected = server(back) && fault.injected;
    referee_.faultEnds();
    fault.ends = QDateTime::currentDateTime();
    // A stopped server fails the next call at once; a paused one holds it for the call bound.
    // Then comes the wait and the reopen, which a server still paused holds up to its end.
    const int held = kReconnectWaitSeconds + (stall ? kCallBoundSeconds : 0);
    fault.settled = fault.begins.addSecs(std::max(seconds, held) + kCatchUpSeconds);
    say(QStringLiteral("database server back"));
    faults_.push_back(fault);
}

bool DatabaseFaults::within(int ms, const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // Each slice is at most 20 ms, or what remains of the deadline, so checkWaiting runs often
        // and the deadline is overrun by little.
        runEvents(static_cast<int>(std::min<qint64>(20, deadline.remainingTime())));
        turnstiles_.checkWaiting();
    }
    return true;
}

void DatabaseFaults::pass(int ms) {
    // The condition never holds, so this always runs for the full ms while still checking the
    // turnstiles' waits.
    within(ms, [] { return false; });
}

bool DatabaseFaults::quiet() const {
    // Only the newest fault's settled time is compared; with no fault recorded yet, it is quiet at
    // once.
    return faults_.empty() || QDateTime::currentDateTime() >= faults_.back().settled;
}

} // namespace soak
