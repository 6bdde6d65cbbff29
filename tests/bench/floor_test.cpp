// The benchmark's floor does a read's required work as the program does it: on every path its
// reply is the program's for the same card, it writes the program's activity-log lines,
// statement texts included, in the program's line format, into a file of its own, and it makes
// the program's round trips to the server; and it rebuilds its controller connections as the
// program does, loading the turnstile rows each time. Otherwise the benchmark would compare the
// program with other work.
#include "../rules/shop_rows.h"
#include "Gate.h"
#include "LinkRelay.h"
#include "LogFile.h"
#include "ProgramUnderTest.h"
#include "QtPrinters.h"
#include "QuietLink.h"
#include "SimulatedController.h"
#include "turnstile/codec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char* path; // as the floor reports it
    const char* chip;
    QString reply;
    long trips; // the round trips of the read, once a read has prepared what reads keep
};

const Case kCases[] = {
    {"short", "11", kRespostaLiberado, 3},
    {"refuse", "12", kRespostaNegado, 4},
    {"close", "13", kRespostaLiberado, 8},
    {"unregistered", "99", kRespostaSemCadastro, 2},
};
// A card whose read comes first, on the longest path but the update.
const char* const kFirstRead = "14";

// What one read got: the reply, the activity-log lines without their time stamps, and the
// client's round trips to the server counted at a relay in front of it, until the link was quiet.
struct Answer {
    QString reply;
    QStringList lines;
    long trips;
};

// The client's bursts since before, once the link has been quiet for a while.
long tripsSince(const LinkRelay& relay, long before) {
    waitForQuietLink(relay, 300);
    return relay.bursts() - before;
}

// The floor's log lines, each checked for the program's line format.
QStringList floorLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("the floor's log cannot be read")};
    static const QRegularExpression line(
        QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} ([^\\r\\n]*)\\r\\n"));
    QStringList texts;
    QString rest = QString::fromLatin1(file.readAll());
    while (!rest.isEmpty()) {
        const QRegularExpressionMatch m = line.match(rest);
        if (!m.hasMatch()) return texts << QStringLiteral("malformed: ") + rest;
        texts << m.captured(1);
        rest.remove(0, m.capturedLength());
    }
    return texts;
}

class Floor : public ::testing::Test {
protected:
    static inline QString database;
    static void SetUpTestSuite() {
        database = FirebirdServer::shared().shopDatabase(QStringLiteral("floor"));
    }

    // A card of each path; both the program and the floor start from these rows.
    void arrange() {
        ShopSession session(database);
        session.clear();
        session.exec({caixa("2021-05-03"), caixa("2021-05-04"),
                      cartao(QStringLiteral("116"), QStringLiteral("11")),
                      cartao(QStringLiteral("124"), QStringLiteral("12")),
                      cartao(QStringLiteral("132"), QStringLiteral("13")),
                      cartao(QStringLiteral("140"), QStringLiteral("14"))});
        session.exec(venda("2021-05-03", 57, QStringLiteral("124"), {"9.90"}));
        session.exec(venda("2021-05-04", 58, QStringLiteral("132"), {"5.00", "-5.00"}));
        session.exec(venda("2021-05-04", 59, QStringLiteral("140"), {"1.00"}));
    }
    // The database through a relay of its own.
    static QString through(const LinkRelay& relay) {
        return QStringLiteral("localhost/%1:%2")
            .arg(relay.port())
            .arg(FirebirdServer::shared().fileFor(QStringLiteral("floor")));
    }

    std::vector<Answer> programAnswers() {
        arrange();
        sim::SimulatedController controller;
        EXPECT_TRUE(controller.listen());
        ShopSession(database).exec(catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"),
                                           QString::number(controller.port())));
        QDir().mkpath(PastaExecutavel() + QStringLiteral("ControleCatraca"));
        LinkRelay relay(FirebirdServer::shared().port());
        relay.setDelayMs(2);
        ProgramUnderTest program(through(relay));
        program.window().ConfigurarCatracas();
        program.window().tmrConectarCatracas->stop();
        EXPECT_TRUE(controller.waitForConnections(1));
        EXPECT_TRUE(eventually([&] { return program.window().Clients[0]->Socket()->Connected(); }));
        controller.sendRead(QString::fromLatin1(kFirstRead));
        EXPECT_TRUE(controller.waitForReplies(1));
        std::vector<Answer> answers;
        for (const Case& c : kCases) {
            testlog::clear();
            const long before = relay.bursts();
            controller.sendRead(QString::fromLatin1(c.chip));
            EXPECT_TRUE(controller.waitForReplies(static_cast<int>(answers.size()) + 2)) << c.path;
            answers.push_back({controller.replies().value(static_cast<qsizetype>(answers.size()) + 1),
                               testlog::texts(), tripsSince(relay, before)});
        }
        return answers;
    }

    static QString floorLog() { return PastaExecutavel() + QStringLiteral("floor.LOG"); }

    // The floor serving the controllers, with its options before the database.
    static void startFloor(QProcess& floor, const std::vector<const sim::SimulatedController*>& controllers,
                           const QStringList& options = {}, const QString& name = database) {
        // The regional settings of the venues' terminals, as the program has them here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pt_BR.UTF-8"));
        floor.setProcessEnvironment(env);
        QStringList args = QStringList{QStringLiteral("serve")} + options + QStringList{name, floorLog()};
        for (const sim::SimulatedController* controller : controllers)
            args << QString::number(controller->port());
        floor.start(QStringLiteral(BENCH_FLOOR), args);
    }

    // Ends the floor as the benchmark does, and returns the lines it printed.
    static QList<QByteArray> endFloor(QProcess& floor) {
        floor.closeWriteChannel();
        EXPECT_TRUE(floor.waitForFinished(10000));
        EXPECT_EQ(floor.exitCode(), 0) << floor.readAllStandardError().toStdString();
        return floor.readAllStandardOutput().split('\n');
    }

    // The floor's answers, and the paths it reported.
    std::vector<Answer> floorAnswers(QStringList& reported) {
        arrange();
        sim::SimulatedController controller;
        EXPECT_TRUE(controller.listen());
        const QString log = floorLog();
        LinkRelay relay(FirebirdServer::shared().port());
        relay.setDelayMs(2);
        QProcess floor;
        startFloor(floor, {&controller}, {}, through(relay));
        EXPECT_TRUE(controller.waitForConnections(1)) << floor.readAllStandardError().toStdString();
        controller.sendRead(QString::fromLatin1(kFirstRead));
        EXPECT_TRUE(controller.waitForReplies(1));
        std::vector<Answer> answers;
        for (const Case& c : kCases) {
            QFile::remove(log);
            const long before = relay.bursts();
            controller.sendRead(QString::fromLatin1(c.chip));
            EXPECT_TRUE(controller.waitForReplies(static_cast<int>(answers.size()) + 2)) << c.path;
            answers.push_back({controller.replies().value(static_cast<qsizetype>(answers.size()) + 1),
                               floorLines(log), tripsSince(relay, before)});
        }
        for (const QByteArray& line : endFloor(floor))
            if (!line.isEmpty() && !line.startsWith("rebuild ") && !line.startsWith(kFirstRead))
                reported << QString::fromLatin1(line.split(' ').mid(0, 2).join(' '));
        return answers;
    }
};

TEST_F(Floor, AnswersEveryPathAsTheProgramDoesWithItsLogLinesAndRoundTrips) {
    const std::vector<Answer> program = programAnswers();
    QStringList reported;
    const std::vector<Answer> floor = floorAnswers(reported);
    ASSERT_EQ(program.size(), std::size(kCases));
    ASSERT_EQ(floor.size(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.path);
        EXPECT_EQ(program[i].reply, c.reply);
        EXPECT_EQ(floor[i].reply, program[i].reply);
        EXPECT_FALSE(program[i].lines.isEmpty());
        EXPECT_EQ(floor[i].lines, program[i].lines);
        EXPECT_EQ(reported.value(static_cast<qsizetype>(i)), QStringLiteral("%1 %2").arg(c.chip, c.path));
        EXPECT_EQ(program[i].trips, c.trips);
        EXPECT_EQ(floor[i].trips, program[i].trips);
    }
    // The floor closed the sale that adds up to nothing, as the program does.
    EXPECT_EQ(ShopSession(database).scalar(
                  QStringLiteral("SELECT VEN_SITUACAO FROM VENDA WHERE VEN_CONTROLE = 58")),
              QStringLiteral("C"));
}

// The program drops every turnstile connection every 30 seconds and builds it anew, loading the
// active turnstile rows and refreshing each one's; the floor does so in the rhythm it is given,
// and a read lost with a dropped connection is answered once the controller sends it again on
// the new one.
TEST_F(Floor, RebuildsItsConnectionsInItsRhythmAndAnswersOnTheNewOnes) {
    arrange();
    sim::SimulatedController first, second;
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(second.listen());
    ShopSession(database).exec(
        {catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"), QString::number(first.port())),
         catraca(2, QStringLiteral("Fechada"), QStringLiteral("127.0.0.1"), QStringLiteral("1"),
                 QStringLiteral("N")),
         catraca(3, QStringLiteral("Saída"), QStringLiteral("127.0.0.1"), QString::number(second.port()))});
    QProcess floor;
    startFloor(floor, {&first, &second}, {QStringLiteral("--rebuild-ms"), QStringLiteral("300")});
    // The first pass at the start, then two rebuilds; every older connection is closed.
    for (sim::SimulatedController* controller : {&first, &second}) {
        EXPECT_TRUE(sim::waitUntil([&] { return controller->connectionsAccepted() >= 3; }, 10000))
            << floor.readAllStandardError().toStdString();
        EXPECT_TRUE(sim::waitUntil([&] { return controller->openConnections() == 1; }, 10000));
    }

    // Reads go on, one after the other, across three more rebuilds: a read whose connection is
    // dropped is sent again on the new one, and every read gets its answer.
    sim::Gate gate(second);
    QStringList replies;
    QObject::connect(&gate, &sim::Gate::replied,
                     [&](const QString&, const QString& reply) { replies << reply; });
    const int until = second.connectionsAccepted() + 3;
    for (int read = 0; second.connectionsAccepted() < until; ++read) {
        gate.read(QStringLiteral("12"));
        ASSERT_TRUE(sim::waitUntil([&] { return replies.size() == read + 1; }, 10000));
        EXPECT_EQ(replies.back(), kRespostaNegado);
    }

    // Each pass loaded the two active rows.
    int passes = 0;
    for (const QByteArray& line : endFloor(floor)) {
        if (!line.startsWith("rebuild ")) continue;
        ++passes;
        EXPECT_EQ(line.split(' ').value(1), "2") << line.toStdString();
    }
    EXPECT_GE(passes, 3);
}

} // namespace
