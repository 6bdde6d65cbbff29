// The access decision under faults: the connection lost or shut down at any of its steps,
// hostile comanda texts, and a principal transaction that must not outlive a decision.
#include "FirebirdServer.h"
#include "FullDisk.h"
#include "LinkRelay.h"
#include "LogFile.h"
#include "database/Connection.h"
#include "database/untMD.h"
#include "platform/failure.h"
#include "shop_rows.h"

#include <QFile>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {
const QString kCartao = QStringLiteral("1236");

class DecisionFaults : public ::testing::Test {
protected:
    static inline QString file;
    static void SetUpTestSuite() {
        file = FirebirdServer::shared().fileFor(QStringLiteral("faults"));
        FirebirdServer::shared().createShopDatabase(file);
    }
    void SetUp() override {
        TMD::EsperaReconexaoMs = 20;
        ShopSession(direct()).clear();
        testlog::clear();
    }
    static QString direct() { return FirebirdServer::shared().connectionName(file); }
    static QString through(const LinkRelay& relay) {
        return QStringLiteral("localhost/%1:%2").arg(relay.port()).arg(file);
    }

    // A card whose open sale has nothing to pay: the longest path, ending in the sale update.
    void arrangeNothingToPay() {
        ShopSession(direct()).exec(QStringList{caixa("2021-05-03"), cartao(kCartao, QStringLiteral("123"))} +
                                   venda("2021-05-03", 57, kCartao, {"0"}));
    }
    QString situacao() {
        return ShopSession(direct()).scalar(
            QStringLiteral("SELECT VEN_SITUACAO FROM VENDA WHERE VEN_CONTROLE = 57"));
    }
    std::pair<bool, bool> decide(TMD& md, const QString& comanda = QStringLiteral("123")) {
        bool existe = false;
        const bool liberada = md.VeriVendEmAbert(comanda, existe);
        return {liberada, existe};
    }
    // The attachments of others than the asking session, once the server has let go of the dead.
    int otherAttachments() {
        return ShopSession(direct())
            .scalar(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                                   "CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"))
            .toInt();
    }
    void awaitAttachments(int n) {
        for (int i = 0; i < 200 && otherAttachments() != n; ++i)
            QThread::msleep(50);
        ASSERT_EQ(otherAttachments(), n);
    }

    // A decision on a connection that has read before runs what it kept; a first one also starts
    // its transaction and prepares.
    struct Kind {
        const char* name;
        bool warm; // a read of another card, on the longest path but the update, comes first
    };
    static constexpr Kind kKinds[] = {{"first decision of a connection", false},
                                      {"decision after another", true}};
    bool connectThrough(TMD& md, const LinkRelay& relay, const Kind& kind) {
        connectDataModule(md, through(relay));
        if (!kind.warm) return true;
        ShopSession(direct()).exec(QStringList{cartao(QStringLiteral("1243"), QStringLiteral("124"))} +
                                   venda("2021-05-03", 58, QStringLiteral("1243"), {"1.00"}));
        return decide(md, QStringLiteral("124")) == std::make_pair(false, true);
    }
    // A connection of its own for one turn of a test, on the shop arranged anew once the server has
    // let go of the turns before, with an empty log.
    void freshTurn(TMD& md, const LinkRelay& relay, const Kind& kind) {
        ShopSession(direct()).clear();
        arrangeNothingToPay();
        ASSERT_NO_FATAL_FAILURE(awaitAttachments(0));
        ASSERT_TRUE(connectThrough(md, relay, kind));
        testlog::clear();
    }
    // The client's bursts of a decision on the longest path.
    int turnsOfADecision(const LinkRelay& relay, const Kind& kind) {
        ShopSession(direct()).clear();
        arrangeNothingToPay();
        TMD md;
        if (!connectThrough(md, relay, kind)) return 0;
        const long before = relay.bursts();
        if (decide(md) != std::make_pair(true, true)) return 0;
        return static_cast<int>(relay.bursts() - before);
    }
};

// The step of the decision that was under way when its error line was written, named by the line
// written before it.
QString stepOf(const QStringList& lines, qsizetype errorLine) {
    if (errorLine == 0) return QStringLiteral("open-day range");
    const QString before = lines[errorLine - 1];
    if (before.startsWith(QStringLiteral("Comanda de numero"))) return QStringLiteral("card lookup");
    if (before.contains(QStringLiteral("SELECT CAR_CODIGO"))) return QStringLiteral("open-sale count");
    if (before == QStringLiteral("Verificar Itens abertos")) return QStringLiteral("sum of items");
    if (before.startsWith(QStringLiteral("subtotal da comanda"))) return QStringLiteral("sale query");
    if (before.startsWith(QStringLiteral("Resultado da funçãoVerificar")))
        return QStringLiteral("sale update");
    return QStringLiteral("after: ") + before;
}
} // namespace

// The link breaks at every turn of the decision's conversation with the server in turn: the
// request is lost and the link reset (335544726 or 335544727). A decision on a connection that has
// read before runs its kept statements, and a first one also starts its transaction and prepares
// them; a kept query's execution goes with its first fetch, whose failure reports it. Every
// decision answers with what the database holds, the connection comes back with nothing kept of
// the old one, and the next read is answered right.
TEST_F(DecisionFaults, LinkLostAtEveryStep) {
    LinkRelay relay(FirebirdServer::shared().port());
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const int turns = turnsOfADecision(relay, kind);
        ASSERT_GE(turns, 8);

        std::map<QString, int> failuresByStep;
        for (int turn = 1; turn <= turns; ++turn) {
            SCOPED_TRACE(testing::Message() << "link cut at turn " << turn);
            TMD md;
            ASSERT_NO_FATAL_FAILURE(freshTurn(md, relay, kind));
            relay.cutAtBurst(turn);

            const auto [liberada, existe] = decide(md);
            EXPECT_TRUE(existe);
            // Released exactly when the sale was closed in the database.
            EXPECT_EQ(liberada, situacao() == QStringLiteral("C"));
            const QStringList lines = testlog::texts();
            // The lost request fails the client's read, or its next write when it had more to send.
            const QStringList errors = testlog::startingWith(QStringLiteral("Erro = "));
            ASSERT_EQ(errors.size(), 1) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(errors.front().startsWith(QStringLiteral("Erro = 335544726, ")) ||
                        errors.front().startsWith(QStringLiteral("Erro = 335544727, ")))
                << errors.front().toStdString();
            ++failuresByStep[stepOf(lines, lines.indexOf(errors.front()))];
            EXPECT_TRUE(testlog::startingWith(QStringLiteral("Não foi possível")).isEmpty());
            EXPECT_TRUE(md.ibdConexao.Connected());
            EXPECT_FALSE(md.ibtPrincipal.InTransaction());
            EXPECT_FALSE(md.ibtLeitura.InTransaction());

            // The dropped attachment's work is undone by the server; then the next read is right.
            awaitAttachments(1);
            testlog::clear();
            EXPECT_EQ(decide(md), std::make_pair(true, true));
            EXPECT_EQ(situacao(), QStringLiteral("C"));
            EXPECT_TRUE(testlog::startingWith(QStringLiteral("Erro = ")).isEmpty())
                << testlog::texts().join(u'\n').toStdString();
        }
        for (const char* step : {"open-day range", "card lookup", "open-sale count", "sum of items",
                                 "sale query", "sale update"})
            EXPECT_GT(failuresByStep[QString::fromLatin1(step)], 0) << step;
        EXPECT_EQ(failuresByStep.size(), 6u);
    }
}

// The link falls silent at every turn of the decision's conversation in turn, for longer than a
// call may take: the call is given up and the failure is handled once, one error line and one
// wait, wherever it came (at the sale-closing commit too, where the transaction guard used to meet
// it a second time on its way out, and at a kept statement, which a failure of its own would run
// once more).
TEST_F(DecisionFaults, LinkSilentAtEveryStepIsHandledOnce) {
    struct CallBound {
        CallBound() { db::Connection::LimiteChamadaMs = 1000; }
        ~CallBound() { db::Connection::LimiteChamadaMs = 10000; }
    } bound;
    LinkRelay relay(FirebirdServer::shared().port());
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const int turns = turnsOfADecision(relay, kind);
        ASSERT_GE(turns, 8);
        for (int turn = 1; turn <= turns; ++turn) {
            SCOPED_TRACE(testing::Message() << "link silent from turn " << turn);
            TMD md;
            ASSERT_NO_FATAL_FAILURE(freshTurn(md, relay, kind));
            relay.holdFromBurst(turn, 1500);

            const auto [liberada, existe] = decide(md);
            relay.release();
            EXPECT_TRUE(existe);
            // Never released without the sale closed (a held commit may still reach the server
            // after the program gave it up: the read is then refused and the sale closed all the
            // same).
            if (liberada) {
                EXPECT_EQ(situacao(), QStringLiteral("C"));
            }
            const QStringList errors = testlog::startingWith(QStringLiteral("Erro = "));
            EXPECT_EQ(errors.size(), 1) << testlog::texts().join(u'\n').toStdString();
            EXPECT_EQ(md.Reconexoes(), 1u);
            EXPECT_TRUE(md.ibdConexao.Connected());
            EXPECT_FALSE(md.ibtPrincipal.InTransaction());
            EXPECT_FALSE(md.ibtAuxiliar.InTransaction());
        }
    }
}

// Connections that end between two reads: a link reset while idle fails the next write
// (335544727), an attachment shut down by an administrator fails the next request (335544856).
// Both are lost connections: a shortened wait, the reopen, and the next read answered right.
TEST_F(DecisionFaults, ConnectionEndedBetweenReads) {
    struct Case {
        const char* name;
        const char* code;
        std::function<void(LinkRelay&)> end;
    };
    const Case cases[] = {
        {"link reset while idle", "335544727", [](LinkRelay& relay) { relay.resetAll(); }},
        {"attachment shut down", "335544856",
         [](LinkRelay&) {
             ShopSession(direct()).exec(
                 QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRelay relay(FirebirdServer::shared().port());
        ShopSession(direct()).clear();
        arrangeNothingToPay();
        TMD md;
        connectDataModule(md, through(relay));
        ShopSession(direct()).exec(QStringLiteral("UPDATE VENDA SET VEN_SITUACAO = 'X'"));
        ASSERT_EQ(decide(md), std::make_pair(true, true));
        ShopSession(direct()).exec(QStringLiteral("UPDATE VENDA SET VEN_SITUACAO = 'A'"));

        c.end(relay);
        testlog::clear();
        EXPECT_EQ(decide(md), std::make_pair(false, true));
        const QStringList lines = testlog::texts();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Erro = %1, Mensagem = ").arg(QLatin1String(c.code))))
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(testlog::startingWith(QStringLiteral("Não foi possível")).isEmpty());
        EXPECT_TRUE(md.ibdConexao.Connected());
        EXPECT_EQ(situacao(), QStringLiteral("A"));

        testlog::clear();
        EXPECT_EQ(decide(md), std::make_pair(true, true));
        EXPECT_EQ(situacao(), QStringLiteral("C"));
        EXPECT_TRUE(testlog::startingWith(QStringLiteral("Erro = ")).isEmpty());
    }
}

// Statement texts travel whole: a NUL, quotes, bytes above 0x7F or a very long read each get the
// answer their text implies, and nothing but the decision's own update is written.
TEST_F(DecisionFaults, HostileComandas) {
    // Chips written with their bytes spelled out, so that the rows do not depend on the text path
    // under test.
    ShopSession(direct()).exec(QStringList{
        caixa("2021-05-03"),
        cartao(QStringLiteral("11"), QStringLiteral("7")),
        QStringLiteral("UPDATE CADCARTAO SET CAR_CHIP = '7' || ASCII_CHAR(0) || '7' WHERE CAR_CODIGO = '11'"),
        cartao(QStringLiteral("12"), QStringLiteral("8")),
        QStringLiteral(
            "UPDATE CADCARTAO SET CAR_CHIP = ASCII_CHAR(128) || ASCII_CHAR(129) || ASCII_CHAR(255) "
            "WHERE CAR_CODIGO = '12'"),
        cartao(QStringLiteral("13"), QStringLiteral("?")),
        cartao(QStringLiteral("14"), QStringLiteral("O'Brien")),
        cartao(QStringLiteral("15"), QStringLiteral("123")),
    });
    const auto snapshot = [] {
        ShopSession s(direct());
        std::vector<QStringList> all;
        for (const char* table : {"CADCARTAO ORDER BY CAR_CODIGO", "VENDA ORDER BY VEN_CONTROLE",
                                  "VENDACARTAO ORDER BY VCA_CONTROLE", "CAIXASITUACAO ORDER BY CAI_DATA",
                                  "CONFIGGERAL ORDER BY CFG_HABILITACAO"})
            for (const QStringList& row : s.rows(QStringLiteral("SELECT * FROM ") + QLatin1String(table)))
                all.push_back(row);
        return all;
    };
    const auto before = snapshot();

    struct Case {
        const char* name;
        QString comanda;
        bool liberada;
        bool existe;
    };
    const QString nul(QChar(0));
    const Case cases[] = {
        {"NUL inside, no such chip", QStringLiteral("12") + nul + QStringLiteral("3"), false, false},
        {"NUL inside, a chip with it", QStringLiteral("7") + nul + QStringLiteral("7"), true, true},
        {"NUL at the end", QStringLiteral("123") + nul, false, false},
        {"bytes 0x80 0x81 0xFF", QString::fromLatin1("\x80\x81\xff"), true, true},
        {"byte 0x81 is not a question mark", QString::fromLatin1("\x81"), false, false},
        {"question mark", QStringLiteral("?"), true, true},
        {"quote inside", QStringLiteral("O'Brien"), true, true},
        {"lone quote", QStringLiteral("'"), false, false},
        {"statement after a quote", QStringLiteral("'; DELETE FROM CADCARTAO; --"), false, false},
        {"quote and OR", QStringLiteral("1' OR '1'='1"), false, false},
        {"200 digits", QString(200, u'1'), false, false},
        {"200 digits and a letter", QString(200, u'1') + u'x', false, false},
        {"plain", QStringLiteral("123"), true, true},
    };
    TMD md;
    connectDataModule(md, direct());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testlog::clear();
        EXPECT_EQ(decide(md, c.comanda), std::make_pair(c.liberada, c.existe));
        EXPECT_TRUE(testlog::startingWith(QStringLiteral("Erro = ")).isEmpty())
            << testlog::texts().join(u'\n').toStdString();
    }
    EXPECT_EQ(snapshot(), before);
}

// A decision that fails for a reason of its own, not the database's (here the activity log on a
// full disk, after the first query has run): the failure goes on to the caller, no transaction of
// the decision that could hold back the clean-up of old row versions in the whole database is left
// open on the server (the reads' own, read-only, holds nothing back and ends before the next
// read), and nothing the reads kept stays prepared there.
TEST_F(DecisionFaults, FailureOutsideTheDatabaseLeavesNoTransactionOpen) {
    arrangeNothingToPay();
    TMD md;
    connectDataModule(md, direct());
    bool existe = false;
    {
        fulldisk::InThisProcess full(testlog::path());
        ASSERT_TRUE(full.full());
        EXPECT_THROW(md.VeriVendEmAbert(QStringLiteral("123"), existe), EInOutError);
    }

    EXPECT_FALSE(md.ibtPrincipal.InTransaction());
    EXPECT_FALSE(md.ibtAuxiliar.InTransaction());
    const auto count = [](const char* table, const char* where) {
        return ShopSession(direct())
            .scalar(
                QStringLiteral("SELECT COUNT(*) FROM %1 t JOIN MON$ATTACHMENTS a ON a.MON$ATTACHMENT_ID = "
                               "t.MON$ATTACHMENT_ID WHERE a.MON$SYSTEM_FLAG = 0 AND t.MON$ATTACHMENT_ID <> "
                               "CURRENT_CONNECTION%2")
                    .arg(QLatin1String(table), QLatin1String(where)))
            .toInt();
    };
    EXPECT_EQ(count("MON$TRANSACTIONS", " AND t.MON$READ_ONLY = 0"), 0);
    // The client sends the drops without waiting for the server.
    for (int i = 0; i < 50 && count("MON$STATEMENTS", "") > 0; ++i)
        QThread::msleep(20);
    EXPECT_EQ(count("MON$STATEMENTS", ""), 0);
    // The sale was not touched: the decision stopped before its update.
    EXPECT_EQ(situacao(), QStringLiteral("A"));
}
