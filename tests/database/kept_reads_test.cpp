// What the data module keeps for the card-read decision's reads belongs to one attachment and
// outlives no failure: a kept statement that no longer fits is prepared anew and run once more,
// silently, and a failure that stays is logged once, as any other.
#include "FirebirdServer.h"
#include "LogFile.h"
#include "database/Statement.h"
#include "database/untMD.h"

#include <gtest/gtest.h>

namespace {
class KeptReads : public ::testing::Test {
protected:
    static inline QString database;
    static void SetUpTestSuite() {
        database = FirebirdServer::shared().shopDatabase(QStringLiteral("kept"));
        // A wrong wait after an ordinary error would hang the suite into its time limit.
        TMD::EsperaReconexaoMs = 3600 * 1000;
    }
    void SetUp() override {
        connectDataModule(md, database);
        testlog::clear();
    }
    // The statements of the data module's attachment that the server holds prepared.
    int preparedOnTheServer() {
        return ShopSession(database)
            .scalar(
                QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS s JOIN MON$ATTACHMENTS a ON "
                               "a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID WHERE a.MON$SYSTEM_FLAG = 0 AND "
                               "s.MON$ATTACHMENT_ID <> CURRENT_CONNECTION"))
            .toInt();
    }

    // The transaction the reads run on.
    QString readsTransaction() {
        std::unique_ptr<db::TDataSet> q;
        EXPECT_EQ(md.ConsultarLeitura(QStringLiteral("SELECT CURRENT_TRANSACTION AS T FROM RDB$DATABASE"), q),
                  1);
        return q ? q->FieldByName(QStringLiteral("T")).AsString() : QString();
    }

    TMD md;
};
} // namespace

// A connection's close lets go of the statements kept for its attachment: the reopened one
// prepares its own.
TEST_F(KeptReads, KeptStatementsBelongToOneAttachment) {
    db::StatementCache cache(md.ibdConexao);
    db::TDataSet q(md.ibdConexao, md.ibtLeitura);
    q.SQL = QStringLiteral("SELECT CFG_VALOR FROM CONFIGGERAL");
    q.OpenPrepared(cache);
    q.OpenPrepared(cache);
    EXPECT_EQ(preparedOnTheServer(), 1);
    EXPECT_TRUE(cache.prepared(q.SQL));

    md.ibdConexao.Close();
    EXPECT_TRUE(cache.empty());
    md.ibdConexao.Open();
    q.OpenPrepared(cache);
    EXPECT_EQ(preparedOnTheServer(), 1);
}

// A row learned for one statement does not fit another that runs under the same name (as a row
// that the database changed meanwhile would not): the server refuses it, the row is learned
// again and the read answered, with nothing logged. A failure that stays is logged once; what
// the reads kept is let go at once, and their transaction before the next read.
TEST_F(KeptReads, AKeptStatementThatNoLongerFitsIsPreparedAnewOnce) {
    std::unique_ptr<db::TDataSet> q;
    db::Rows linhas = db::Rows::None;
    const db::RowForm forma = db::RowForm::learned(QStringLiteral("ROW"));
    ASSERT_EQ(md.ConsultarUmaLinha(QStringLiteral("SELECT 1 AS A FROM RDB$DATABASE"), forma, q, linhas), 1);
    ASSERT_EQ(
        md.ConsultarUmaLinha(QStringLiteral("SELECT 2 AS A, 3 AS B FROM RDB$DATABASE"), forma, q, linhas), 1);
    EXPECT_EQ(linhas, db::Rows::One);
    EXPECT_EQ(q->FieldByName(QStringLiteral("B")).AsInteger(), 3);
    EXPECT_TRUE(testlog::texts().isEmpty()) << testlog::texts().join(u'\n').toStdString();
    const QString transaction = readsTransaction();

    // Learned with one column; the next statement fails with a row that fits it and without.
    ASSERT_EQ(md.ConsultarUmaLinha(QStringLiteral("SELECT 1 AS A FROM RDB$DATABASE"), forma, q, linhas), 1);
    EXPECT_EQ(
        md.ConsultarUmaLinha(QStringLiteral("SELECT 1 AS A, 2 AS B FROM NO_SUCH_TABLE"), forma, q, linhas),
        0);
    EXPECT_FALSE(q);
    const QStringList log = testlog::texts();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.front().startsWith(QStringLiteral("Erro = 335544569, "))) << log.front().toStdString();
    EXPECT_EQ(testlog::startingWith(QStringLiteral("Erro = ")).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(preparedOnTheServer(), 0);
    EXPECT_NE(readsTransaction(), transaction);
}
