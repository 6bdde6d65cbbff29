// A controller on a slow link (a GPRS gate): it counts its patience from when its read left it,
// so the read's way to the program and the reply's way back both count. A release decided just
// inside the patience, as the program counts it, is not sent where the connection's round trip
// would bring it to the gate too late; on a quick link the same release goes.
//
// The link is slow for real: the suite runs in a network namespace of its own (see
// tests/CMakeLists.txt), where the kernel's traffic control delays every packet the slow
// controller sends (its reads and its acknowledgements), and the system's own round-trip figure
// for the program's socket is what it measures.
#include "LinkRelay.h"
#include "LogFile.h"
#include "ProgramUnderTest.h"
#include "SimulatedController.h"
#include "turnstile/codec.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool run(const QString& command) {
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

// Every packet sent from the port waits its turn on a link of a few hundred bits a second.
bool slowDownPacketsFrom(quint16 port) {
    return run(QStringLiteral("tc qdisc add dev lo root handle 1: htb default 10 && "
                              "tc class add dev lo parent 1: classid 1:10 htb rate 10gbit && "
                              "tc class add dev lo parent 1: classid 1:20 htb rate 800bit ceil 800bit burst 1 "
                              "cburst 1 && "
                              "tc filter add dev lo parent 1: protocol ip u32 match ip sport %1 0xffff flowid 1:20")
                   .arg(port));
}

// True in a network namespace other than the one of the process that started this one: the
// traffic control of this suite's loopback then reaches nothing else.
bool inOwnNetwork() {
    struct stat own {}, parents {};
    const std::string parent = "/proc/" + std::to_string(getppid()) + "/ns/net";
    return ::stat("/proc/self/ns/net", &own) == 0 && ::stat(parent.c_str(), &parents) == 0 &&
           own.st_ino != parents.st_ino;
}

class RoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(inOwnNetwork()) << "run through tests/support/in-own-network";
        ASSERT_TRUE(run(QStringLiteral("ip link set lo up")));
    }
    void SetUp() override {
        TClienteGPRS::PacienciaControladorMs = 3000;
        const QString file = FirebirdServer::shared().fileFor(QStringLiteral("trip"));
        FirebirdServer::shared().createShopDatabase(file);
        ShopSession session(FirebirdServer::shared().connectionName(file));
        ASSERT_TRUE(slow.listen() && quick.listen());
        session.exec({catraca(1, QStringLiteral("Lenta"), QStringLiteral("127.0.0.1"), QString::number(slow.port())),
                      catraca(2, QStringLiteral("Rápida"), QStringLiteral("127.0.0.1"),
                              QString::number(quick.port())),
                      QStringLiteral("INSERT INTO CAIXASITUACAO VALUES (1, '2021-05-03', 'S')"),
                      QStringLiteral("INSERT INTO CADCARTAO VALUES (1, '1236', 'N', NULL, NULL, '123')")});
        ASSERT_TRUE(slowDownPacketsFrom(slow.port()));
        testlog::clear();
        program = std::make_unique<ProgramUnderTest>(QStringLiteral("127.0.0.1/%1:%2").arg(relay.port()).arg(file));
        window().ConfigurarCatracas();
        window().tmrConectarCatracas->stop();
        ASSERT_TRUE(slow.waitForConnections(1, 60000) && quick.waitForConnections(1));
        ASSERT_TRUE(eventually([&] { return connected(0) && connected(1); }, 60000));
    }
    void TearDown() override {
        program.reset();
        run(QStringLiteral("tc qdisc del dev lo root"));
        TClienteGPRS::PacienciaControladorMs = 5000;
    }
    TfrmPrincipal& window() { return program->window(); }
    bool connected(size_t i) { return window().Clients.at(i)->Socket()->Connected(); }
    int roundTripMs(size_t i) { return window().Clients.at(i)->Socket()->RoundTripMs(); }

    // A read of card 123, whose decision the database link holds for holdMs: the release is
    // decided some holdMs after the read came. The decision runs on this thread, from the event
    // loop of the wait that follows.
    void readWithDecisionHeld(sim::SimulatedController& controller, int holdMs) {
        relay.holdFromBurst(1, holdMs);
        controller.sendRead(QStringLiteral("123"));
    }

    sim::SimulatedController slow, quick;
    LinkRelay relay{FirebirdServer::shared().port()};
    std::unique_ptr<ProgramUnderTest> program;
};
} // namespace

TEST_F(RoundTrip, AReleaseThatWouldReachTheGateTooLateIsNotSent) {
    // Unknown cards until the system has measured the slow link: every answer is acknowledged late.
    int answered = 0;
    while (roundTripMs(0) < 600 && answered < 15) {
        slow.sendRead(QStringLiteral("999"));
        ASSERT_TRUE(slow.waitForReplies(++answered, 60000));
    }
    const int slowTrip = roundTripMs(0);
    ASSERT_GE(slowTrip, 600) << "the slow link was never measured as slow";
    ASSERT_LT(roundTripMs(1), 100);
    // The decision comes half a round trip (of the slow link) before the patience ends, as the
    // program counts it: too late for the slow gate, in time for the quick one.
    const int holdMs = TClienteGPRS::PacienciaControladorMs - slowTrip / 2 - TClienteGPRS::kMargemRespostaMs;

    readWithDecisionHeld(slow, holdMs);
    ASSERT_TRUE(eventually([&] {
        return !testlog::startingWith(QStringLiteral("Catraca[Lenta] Liberação da comanda 123 não enviada: a leitura "
                                                     "chegou há "))
                    .isEmpty();
    }, 60000)) << testlog::texts().join(u'\n').toStdString();
    readWithDecisionHeld(quick, holdMs);
    ASSERT_TRUE(quick.waitForReplies(1, 60000));
    EXPECT_EQ(quick.replies(), QStringList{kRespostaLiberado});
    QTest::qWait(3 * slowTrip);
    EXPECT_EQ(slow.replies(), QStringList(answered, kRespostaSemCadastro));
}
