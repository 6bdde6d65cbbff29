// Another program of the shop changes a table's index while the turnstiles read: the card reads'
// kept statements hold the index in use, and the change waits for them, until the next rebuild
// pass lets them go. The change is made, and the reads go on.
#include "Gate.h"
#include "LogFile.h"
#include "ProgramUnderTest.h"
#include "SimulatedController.h"
#include "turnstile/codec.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

TEST(ShopChange, AnIndexInUseByTheReadsIsDroppedWhileReadsGoOn) {
    const QString database = FirebirdServer::shared().shopDatabase(QStringLiteral("change"));
    sim::SimulatedController controller;
    ASSERT_TRUE(controller.listen());
    // An index that the open-day range query uses, as the shop's own may.
    ShopSession(database).exec(
        {QStringLiteral("CREATE INDEX IX_CAIXA_ABERTO ON CAIXASITUACAO (CAI_ABERTO)"),
         QStringLiteral("INSERT INTO CAIXASITUACAO VALUES (1, '2021-05-03', 'S')"),
         QStringLiteral("INSERT INTO CADCARTAO VALUES (1, '1236', 'N', NULL, NULL, '123')"),
         catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"),
                 QString::number(controller.port()))});
    QDir().mkpath(PastaExecutavel() + QStringLiteral("ControleCatraca"));
    ProgramUnderTest program(database);
    program.window().ConfigurarCatracas();
    ASSERT_TRUE(controller.waitForConnections(1));

    sim::Gate gate(controller);
    QStringList replies;
    QObject::connect(&gate, &sim::Gate::replied,
                     [&](const QString&, const QString& reply, qint64) { replies << reply; });
    const auto readOnce = [&] {
        const qsizetype before = replies.size();
        gate.read(QStringLiteral("123"));
        return eventually([&] { return replies.size() > before; }, 30000) &&
               replies.back() == kRespostaLiberado;
    };
    ASSERT_TRUE(readOnce());

    // The other program waits for the index as long as it is in use, as a shop's programs do.
    QProcess other;
    other.start(QStringLiteral("isql-fb"),
                {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"),
                 QStringLiteral("SYSDBA"), QStringLiteral("-password"), QStringLiteral("kestrelio"),
                 database});
    other.write("DROP INDEX IX_CAIXA_ABERTO;\nCOMMIT;\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForStarted());
    int reads = 0;
    while (other.state() != QProcess::NotRunning && reads < 200) {
        ASSERT_TRUE(readOnce()) << replies.join(u'|').toStdString();
        ++reads;
        eventually([&] { return other.state() == QProcess::NotRunning; }, 300);
    }
    ASSERT_EQ(other.state(), QProcess::NotRunning) << "the index was never let go";
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_EQ(ShopSession(database).scalar(QStringLiteral(
                  "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_CAIXA_ABERTO'")),
              QStringLiteral("0"));
    // The reads went on while the other program waited, and go on after.
    EXPECT_GT(reads, 1);
    EXPECT_TRUE(readOnce());
}
