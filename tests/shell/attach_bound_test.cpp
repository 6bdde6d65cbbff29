// The whole program meets a database server that answers the start of a connection and then
// says nothing more (a paused server, a host that froze in that moment): the attach is given up at
// its bound, and a termination request ends the program from inside it, with no false alarm for
// the outside agent.
#include "LinkRelay.h"
#include "ProgramUnderTest.h"
#include "SimulatedController.h"
#include "Site.h"
#include "turnstile/codec.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
QString shop() {
    return FirebirdServer::shared().connectionName(FirebirdServer::shared().aliasedFile());
}

const QString kNotReopened = QStringLiteral("Não foi possível restabelecer a conexão com o banco.");

class AttachBound : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FirebirdServer::shared().createShopDatabase(FirebirdServer::shared().aliasedFile());
    }
    void SetUp() override {
        ASSERT_TRUE(controller.listen());
        ShopSession session(shop());
        session.clear();
        session.exec({catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"),
                              QString::number(controller.port())),
                      QStringLiteral("INSERT INTO CADCARTAO VALUES (1, '1236', 'N', NULL, NULL, '123')")});
    }
    bool logHas(const QString& text) const { return site.logTexts().contains(text); }
    // Ends the program's attachment on the server, as an administrator or the server may.
    static void endTheProgramsAttachment() {
        ShopSession(shop()).exec(
            QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                           "AND MON$SYSTEM_FLAG = 0"));
    }
    void expectClosedInOrder(QProcess& program) {
        ASSERT_TRUE(program.waitForFinished(15000)) << "the termination request did not end the program";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QStringList texts = site.logTexts();
        EXPECT_EQ(texts.mid(texts.size() - 2),
                  (QStringList{QStringLiteral("<<< Finalizou a Catraca"), QStringLiteral("Sistema Encerrado.")}))
            << texts.join(u'\n').toStdString();
        EXPECT_FALSE(texts.contains(kNotReopened));
        EXPECT_FALSE(QFile::exists(site.markers() + QStringLiteral("/335544721.error")));
        EXPECT_FALSE(QFile::exists(site.lockFile()));
    }

    sim::SimulatedController controller;
    LinkRelay relay{FirebirdServer::shared().port()};
    Site site{QStringLiteral("127.0.0.1/%1").arg(relay.port())};
};
} // namespace

// At start-up: the attach is given up at its bound, the window starts, and the first pass's
// query finds that attach still waiting on the silent server: a lost connection, with no second
// attach started beside it.
TEST_F(AttachBound, SilentAttachAtStartUpIsGivenUp) {
    relay.holdNewLinksFromBurst(2);
    auto program = site.start();
    ASSERT_TRUE(eventually(
        [&] {
            return logHas(QStringLiteral("Erro = 335544721, Mensagem = Uma conexão anterior com o servidor do "
                                         "banco de dados ainda não terminou: o servidor não a respondeu. Nenhuma "
                                         "outra é aberta enquanto ela durar."));
        },
        90000))
        << site.logTexts().join(u'\n').toStdString();
    Site::signal(*program, SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expectClosedInOrder(*program));
}

// A termination request while an attach waits on the silent server ends the program: at start-up,
// and in the reopen after a lost connection's wait, where a reopen cut short by the request is no
// failure of the database (no line, no marker for the outside agent).
TEST_F(AttachBound, TerminationRequestEndsASilentAttach) {
    struct Case {
        const char* name;
        bool atStartUp;
    };
    for (const Case& c : {Case{"at start-up", true}, Case{"in the reopen", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(site.logPath());
        relay.holdNewLinksFromBurst(0);
        relay.release();
        if (c.atStartUp) relay.holdNewLinksFromBurst(2);
        const int connections = controller.connectionsAccepted();
        auto program = site.start();
        if (!c.atStartUp) {
            ASSERT_TRUE(controller.waitForConnections(connections + 1));
            relay.holdNewLinksFromBurst(2);
            endTheProgramsAttachment();
            controller.sendRead(QStringLiteral("123"));
            ASSERT_TRUE(eventually(
                [&] { return !site.logTexts().filter(QStringLiteral("Erro = 335544856")).isEmpty(); }));
        }
        // A held link is an attach under way.
        ASSERT_TRUE(eventually([&] { return relay.holding(); }, 60000));
        Site::signal(*program, SIGTERM);
        ASSERT_NO_FATAL_FAILURE(expectClosedInOrder(*program));
    }
}
