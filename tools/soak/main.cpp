// vortalis-soak: the whole program under a venue's load and faults for a number of minutes. Run
// by scripts/soak, which builds the program, starts a private Firebird server and loads a
// venue-sized shop database; this drives 32 simulated turnstiles, injects the faults, checks
// every reply and the program's health, and prints a summary. Exits 1 on a wrong or late
// answer, a death, a process that lingers, a leak, a malformed activity-log line or a fault
// that could not be injected.
#include "ActivityLog.h"
#include "DatabaseFaults.h"
#include "ProcessFigures.h"
#include "Referee.h"
#include "Soak.h"
#include "Tools.h"
#include "Turnstile.h"
#include "Turnstiles.h"
#include "Venue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <signal.h>

namespace {
using soak::runEvents;
using soak::say;
using soak::Turnstile;

struct Settings {
    int minutes = 10;
    QString work;
    QString database; // connection name for isql-fb
    int serverPort = 0;
    QString firebirdRoot;
    QString serverScript;
    QString program;
};

bool sql(const Settings& s, const QString& statements) {
    const tools::ToolRun run = tools::isql(s.database, statements);
    if (!run.ok) say(QStringLiteral("isql-fb failed: %1").arg(run.errors));
    return run.ok;
}

qint64 residentKb(qint64 pid) {
    return tools::residentKb(pid).value_or(0);
}

// How long the server is away: an outage; a stall that outlasts the program's wait, so that
// its reopen meets the paused server too; a stall that ends inside the wait. How long the link
// is slow: a few minutes in a run of ten or more, a minute in a shorter one.
constexpr int kOutageSeconds = 20;
constexpr int kLongStallSeconds = 55;
constexpr int kShortStallSeconds = 20;
constexpr int kLongSlowLinkSeconds = 180;
constexpr int kShortSlowLinkSeconds = 60;

// The faults in order, each with the time the window's thread was held during it, the longest
// wait of a turnstile for a reply, and the replies the program withheld.
QStringList faultSummary(const std::vector<soak::DatabaseFault>& faults, const soak::ActivityLog& log,
                         const soak::Referee& referee) {
    using Kind = soak::DatabaseFault::Kind;
    const auto seconds = [](qint64 ms) { return QString::number(ms / 1000.0, 'f', 1); };
    long stalls = 0;
    qint64 longestStallHoldMs = 0;
    QStringList each;
    for (const soak::DatabaseFault& f : faults) {
        const soak::ActivityLog::Holds held = log.holds(f.begins, f.settled);
        if (f.kind == Kind::Stall) {
            ++stalls;
            longestStallHoldMs = std::max(longestStallHoldMs, held.longestMs);
        }
        each << QStringLiteral("  %1 %2 %3%4")
                    .arg(f.begins.toString(QStringLiteral("HH:mm:ss")), f.name().leftJustified(9), f.what,
                         f.injected ? QString() : QStringLiteral("  NOT INJECTED"));
        each << QStringLiteral(
                    "      thread held %1 s at most, %2 s in all; longest wait of a turnstile %3 s; "
                    "withheld: %4 replies as a newer read came, %5 releases")
                    .arg(seconds(held.longestMs), seconds(held.totalMs),
                         seconds(referee.longestWaitMs(f.begins, f.settled)))
                    .arg(log.countEndingWith(soak::ActivityLog::kWithheld, f.begins, f.settled))
                    .arg(log.countContaining(soak::ActivityLog::kReleaseWithheld, f.begins, f.settled));
    }
    QStringList lines;
    lines << QStringLiteral("stalls                     %1; the window's thread held %2 s at most in them")
                 .arg(stalls)
                 .arg(seconds(longestStallHoldMs));
    lines << QStringLiteral(
                 "database faults            %1 (thread held: a stretch without a line of its work in "
                 "the activity log; in all: those of a second or more)")
                 .arg(faults.size());
    lines << each;
    lines << QStringLiteral("replies withheld           %1 as a newer read came (\"...%2\"), %3 releases "
                            "(\"...%4...\") in the whole log")
                 .arg(log.countEndingWith(soak::ActivityLog::kWithheld))
                 .arg(soak::ActivityLog::kWithheld.trimmed())
                 .arg(log.countContaining(soak::ActivityLog::kReleaseWithheld))
                 .arg(soak::ActivityLog::kReleaseWithheld.trimmed());
    return lines;
}

// The venue's misbehaving turnstiles, in this order up to Catraca 31. The others are plain:
// Catraca 1 among them, whose reads the link faults count and time, and Catraca 32, whose row is
// switched off.
constexpr int kTurnstiles = 32;
const struct {
    Turnstile::Behaviour behaviour;
    int count;
    const char* what;
} kMisbehaving[] = {
    {Turnstile::Behaviour::Trailer, 3, "ending every frame with a trailer (CR LF, NUL, end byte)"},
    {Turnstile::Behaviour::Status, 3, "sending status frames between reads, during them and in faults"},
    {Turnstile::Behaviour::Split, 2, "splitting frames in two"},
    {Turnstile::Behaviour::Garbage, 2, "sending noise before frames"},
    {Turnstile::Behaviour::Joined, 2, "joining two reads in one write"},
    {Turnstile::Behaviour::Resets, 2, "resetting their connections"},
    {Turnstile::Behaviour::SlowReader, 2, "leaving replies unread for a while"},
    {Turnstile::Behaviour::Flood, 1, "sending megabytes of noise"},
};

// The behaviour of each turnstile, Catraca 1 first.
std::vector<Turnstile::Behaviour> venueBehaviours() {
    std::vector<Turnstile::Behaviour> all;
    for (const auto& kind : kMisbehaving)
        all.insert(all.end(), kind.count, kind.behaviour);
    all.insert(all.begin(), kTurnstiles - 1 - all.size(), Turnstile::Behaviour::Plain);
    all.push_back(Turnstile::Behaviour::Plain);
    return all;
}

QString turnstileMix(const std::vector<Turnstile::Behaviour>& behaviours) {
    QStringList kinds{
        QStringLiteral("%1 plain")
            .arg(std::count(behaviours.begin(), behaviours.end(), Turnstile::Behaviour::Plain))};
    for (const auto& kind : kMisbehaving)
        kinds << QStringLiteral("%1 %2").arg(kind.count).arg(QLatin1String(kind.what));
    return QStringLiteral("turnstiles                 %1 and one refusing every connection: %2")
        .arg(behaviours.size())
        .arg(kinds.join(QStringLiteral("; ")));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions(
        {{QStringLiteral("minutes"), QStringLiteral("Length of the run."), QStringLiteral("n"),
          QStringLiteral("10")},
         {QStringLiteral("work"), QStringLiteral("Work folder."), QStringLiteral("dir")},
         {QStringLiteral("database"), QStringLiteral("Connection name of the shop."), QStringLiteral("name")},
         {QStringLiteral("server-port"), QStringLiteral("Port of the private server."),
          QStringLiteral("port")},
         {QStringLiteral("firebird-root"), QStringLiteral("Private server root."), QStringLiteral("dir")},
         {QStringLiteral("server-script"), QStringLiteral("Private server script."), QStringLiteral("path")},
         {QStringLiteral("program"), QStringLiteral("The vortalis executable."), QStringLiteral("path")}});
    cli.process(app);
    Settings s;
    s.minutes = cli.value(QStringLiteral("minutes")).toInt();
    s.work = cli.value(QStringLiteral("work"));
    s.database = cli.value(QStringLiteral("database"));
    s.serverPort = cli.value(QStringLiteral("server-port")).toInt();
    s.firebirdRoot = cli.value(QStringLiteral("firebird-root"));
    s.serverScript = cli.value(QStringLiteral("server-script"));
    s.program = cli.value(QStringLiteral("program"));
    if (s.minutes < 1 || s.work.isEmpty() || s.database.isEmpty() || s.serverPort < 1 ||
        s.program.isEmpty()) {
        std::fprintf(stderr, "vortalis-soak: --minutes, --work, --database, --server-port, --firebird-root, "
                             "--server-script and --program are needed\n");
        return 2;
    }
    const qint64 runMs = s.minutes * 60000LL;
    soak::Venue venue(20261210);
    soak::Referee referee;
    soak::Turnstiles turnstiles;
    // The program reaches the server through the relay, which the link faults slow or hold.
    LinkRelay relay(s.serverPort);
    if (QString why; !tools::writeServerIni(s.work + QStringLiteral("/driveC"), relay.port(), &why))
        return say(why), 1;
    soak::DatabaseFaults faults(s.serverScript, s.firebirdRoot, relay, turnstiles, referee);

    // 32 turnstiles, one row each, and a row whose controller refuses every connection.
    const std::vector<Turnstile::Behaviour> behaviours = venueBehaviours();
    std::vector<Turnstile*> numbered;
    QStringList rows;
    for (int n = 0; n < kTurnstiles; ++n) {
        numbered.push_back(&turnstiles.add(std::make_unique<Turnstile>(
            QStringLiteral("Catraca %1").arg(n + 1), behaviours[n], venue, referee, 1000 + n)));
        if (!numbered.back()->listen()) return say(QStringLiteral("no port to listen on")), 1;
        rows << QStringLiteral("INSERT INTO CADCATRACA VALUES (%1, 'Catraca %1', '127.0.0.1', '%2', 'S');")
                    .arg(n + 1)
                    .arg(numbered.back()->port());
    }
    sim::SimulatedController refusing(sim::SimulatedController::Mode::Refuse);
    refusing.listen();
    rows << QStringLiteral("INSERT INTO CADCATRACA VALUES (33, 'Recusa', '127.0.0.1', '%1', 'S');")
                .arg(refusing.port());
    if (!sql(s, QStringLiteral("DELETE FROM CADCATRACA;\n") + rows.join(u'\n'))) return 1;

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORTALIS_DRIVE_C"), s.work + QStringLiteral("/driveC"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QFileInfo(s.program).absolutePath());
    program.setStandardOutputFile(s.work + QStringLiteral("/vortalis.out"));
    program.setStandardErrorFile(s.work + QStringLiteral("/vortalis.out"), QIODevice::Append);
    bool died = false;
    bool ending = false;
    QObject::connect(&program, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
        if (ending) return;
        died = true;
        say(QStringLiteral("Vortalis ended during the run: exit %1%2")
                .arg(code)
                .arg(status == QProcess::CrashExit ? QStringLiteral(" (crashed)") : QString()));
    });
    program.start(s.program, {});
    if (!program.waitForStarted()) return say(QStringLiteral("Vortalis did not start")), 1;
    const qint64 pid = program.processId();
    say(QStringLiteral("Vortalis started, pid %1; waiting for the turnstiles to be connected").arg(pid));
    // The first pass reaches every turnstile but the refusing one within moments.
    runEvents(3000);
    turnstiles.startAll();

    // The faults, at fractions of the run, one at a time: each begins once the program has
    // caught up with the one before, and the run goes on until every one has come. A stall and
    // its catching up take a minute and a half, so a run shorter than five minutes has room for
    // one beside the outages, the freeze and a shorter slow link.
    struct Step {
        double at;
        std::function<void()> run;
    };
    std::vector<Step> steps;
    steps.push_back({0.10, [&] { faults.stall(kLongStallSeconds); }});
    steps.push_back({0.25, [&] { faults.outage(kOutageSeconds); }});
    steps.push_back({0.32, [&] { faults.freeze(venue.cardOf(soak::Outcome::Liberado)); }});
    steps.push_back({0.40, [&] {
                         say(QStringLiteral("switching off the row of Catraca 32"));
                         numbered[31]->stop();
                         numbered[31]->setExpectingAnswers(false);
                         sql(s,
                             QStringLiteral("UPDATE CADCATRACA SET CAT_ATIVO = 'N' WHERE CAT_CODIGO = 32;"));
                     }});
    steps.push_back({0.50, [&] {
                         Turnstile& replacement = turnstiles.add(
                             std::make_unique<Turnstile>(QStringLiteral("Catraca 32 nova"),
                                                         Turnstile::Behaviour::Plain, venue, referee, 2032));
                         replacement.listen();
                         say(QStringLiteral("switching the row of Catraca 32 on again, at another port"));
                         sql(s, QStringLiteral("UPDATE CADCATRACA SET CAT_ATIVO = 'S', CAT_DESCRICAO = "
                                               "'Catraca 32 nova', CAT_PORTA = '%1' WHERE CAT_CODIGO = 32;")
                                    .arg(replacement.port()));
                         replacement.start();
                     }});
    if (s.minutes >= 5) steps.push_back({0.55, [&] { faults.stall(kShortStallSeconds); }});
    steps.push_back({0.65, [&] { faults.outage(kOutageSeconds); }});
    steps.push_back({0.72, [&] {
                         faults.slowLink(s.minutes >= 10 ? kLongSlowLinkSeconds : kShortSlowLinkSeconds,
                                         venue.cardOf(soak::Outcome::Liberado));
                     }});

    QElapsedTimer elapsed;
    elapsed.start();
    qint64 baselineKb = 0;
    qint64 startKb = residentKb(pid);
    qint64 peakKb = startKb;
    std::size_t next = 0;
    while (!died && (elapsed.elapsed() < runMs || next < steps.size() || !faults.quiet())) {
        runEvents(1000);
        const double done = static_cast<double>(elapsed.elapsed()) / static_cast<double>(runMs);
        const qint64 kb = residentKb(pid);
        peakKb = std::max(peakKb, kb);
        if (baselineKb == 0 && done >= 0.4) baselineKb = kb;
        turnstiles.checkWaiting();
        if (next < steps.size() && done >= steps[next].at && faults.quiet()) steps[next++].run();
    }
    const qint64 endKb = residentKb(pid);

    // Time is up: no new reads; those on their way get their answers or are given up.
    turnstiles.stopAll();
    QDeadlineTimer draining(soak::Referee::kMaxWaitSeconds * 1000);
    while (!died && !turnstiles.idle() && !draining.hasExpired())
        runEvents(500);
    turnstiles.checkWaiting();

    // The close: the program must end within a few seconds of SIGTERM.
    bool lingered = false;
    int exitCode = -1;
    if (!died) {
        ending = true;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!program.waitForFinished(15000)) {
            lingered = true;
            program.kill();
            program.waitForFinished();
        }
        exitCode = program.exitStatus() == QProcess::CrashExit ? -1 : program.exitCode();
    }
    const QString logPath = QFileInfo(s.program).absolutePath() + QStringLiteral("/Log/Vortalis.LOG");
    const soak::ActivityLog log(logPath);
    const bool leaked = baselineKb > 0 && endKb - baselineKb > 20 * 1024;
    const bool faultFailed = std::any_of(faults.all().begin(), faults.all().end(),
                                         [](const soak::DatabaseFault& f) { return !f.injected; });
    const bool failed = died || lingered || exitCode != 0 || leaked || faultFailed ||
                        !log.malformed().isEmpty() || referee.wrong() > 0;

    std::printf("\nVortalis soak summary (%d minutes, %d turnstiles, faults injected)\n", s.minutes,
                kTurnstiles);
    std::printf("  %s\n", qPrintable(turnstileMix(behaviours)));
    for (const QString& line : referee.summary(Turnstile::kPatienceMs / 1000))
        std::printf("  %s\n", qPrintable(line));
    for (const QString& line : faultSummary(faults.all(), log, referee))
        std::printf("  %s\n", qPrintable(line));
    std::printf("  memory (resident)          %lld KB at start, %lld KB at 40%%, %lld KB at the end, peak "
                "%lld KB%s\n",
                startKb, baselineKb, endKb, peakKb, leaked ? "  LEAK" : "");
    std::printf(
        "  program                    %s\n",
        died ? "DIED during the run"
             : (lingered ? "LINGERED after SIGTERM"
                         : qPrintable(exitCode < 0
                                          ? QStringLiteral("CRASHED on SIGTERM")
                                          : QStringLiteral("ended with exit %1 on SIGTERM").arg(exitCode))));
    std::printf("  malformed log lines        %lld\n", static_cast<long long>(log.malformed().size()));
    for (const QString& line : log.malformed().mid(0, 10))
        std::printf("    %s\n", qPrintable(line));
    for (const QString& line : referee.wrongAnswers().mid(0, 20))
        std::printf("    %s\n", qPrintable(line));
    std::printf("  result                     %s\n", failed ? "FAILED" : "passed");
    std::printf("  activity log               %s\n", qPrintable(logPath));
    return failed ? 1 : 0;
}
