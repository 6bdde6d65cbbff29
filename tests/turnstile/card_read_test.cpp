// Card reads answered end to end: a simulated controller, the real sockets and handlers, the
// access decision against a real database.
#include "DialogRecorder.h"
#include "FullDisk.h"
#include "LogFile.h"
#include "ModalBox.h"
#include "OddFrames.h"
#include "ProgramUnderTest.h"
#include "SimulatedController.h"
#include "shell/Application.h"
#include "turnstile/codec.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {
const QString kStamp = QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d");

// The resident memory of this process.
qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

QStringList lines(TextPane* pane) {
    return pane->text().split(u'\n');
}

// Checks pane lines against patterns in which "@" stands for the date-time text.
void expectLines(TextPane* pane, const QStringList& patterns) {
    const QStringList actual = lines(pane);
    ASSERT_EQ(actual.size(), patterns.size()) << actual.join(u'\n').toStdString();
    for (qsizetype i = 0; i < patterns.size(); ++i) {
        QStringList pieces;
        for (const QString& piece : patterns[i].split(u'@'))
            pieces << QRegularExpression::escape(piece);
        const QString pattern = u'^' + pieces.join(kStamp) + u'$';
        EXPECT_TRUE(QRegularExpression(pattern).match(actual[i]).hasMatch()) << actual[i].toStdString();
    }
}

class CardRead : public ::testing::Test {
protected:
    static inline QString database;
    static void SetUpTestSuite() {
        database = FirebirdServer::shared().shopDatabase(QStringLiteral("reads"));
    }
    void SetUp() override {
        ShopSession session(database);
        session.clear();
        session.exec({QStringLiteral("INSERT INTO CAIXASITUACAO VALUES (1, '2021-05-03', 'S')"),
                      QStringLiteral("INSERT INTO CADCARTAO VALUES (1, '1236', 'N', NULL, NULL, '123')"),
                      QStringLiteral("INSERT INTO CADCARTAO VALUES (1, '1243', 'N', NULL, NULL, '124')"),
                      QStringLiteral("INSERT INTO VENDA VALUES (1, '2021-05-03', 57, 'A')"),
                      QStringLiteral("INSERT INTO VENDACARTAO VALUES (1, 1, '2021-05-03', 57, '1243')"),
                      QStringLiteral("INSERT INTO VENDAITEM VALUES (1, '2021-05-03', 57, 1, 9.90, NULL)")});
        QDir(PastaExecutavel() + QStringLiteral("ControleCatraca")).removeRecursively();
        QDir().mkpath(PastaExecutavel() + QStringLiteral("ControleCatraca"));
        testlog::clear();
        ASSERT_TRUE(controller.listen());
        session.exec(catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"),
                             QString::number(controller.port())));
        program = std::make_unique<ProgramUnderTest>(database);
        program->window().ConfigurarCatracas();
        ASSERT_TRUE(controller.waitForConnections(1));
        ASSERT_TRUE(eventually([&] { return window().Clients[0]->Socket()->Connected(); }));
    }
    TfrmPrincipal& window() { return program->window(); }
    // A second turnstile beside the first, both connected, with the reconnect timer stopped.
    void addSecondTurnstile(sim::SimulatedController& second) {
        ASSERT_TRUE(second.listen());
        ShopSession(database).exec(
            catraca(2, QStringLiteral("Saída"), QStringLiteral("127.0.0.1"), QString::number(second.port())));
        window().ReconectarCatracas();
        ASSERT_TRUE(controller.waitForConnections(2) && second.waitForConnections(1));
        ASSERT_TRUE(eventually([&] { return window().Clients[1]->Socket()->Connected(); }));
        window().tmrConectarCatracas->stop();
    }

    sim::SimulatedController controller;
    std::unique_ptr<ProgramUnderTest> program;
};
} // namespace

TEST_F(CardRead, ThreeOutcomesAnsweredAsExactFrames) {
    struct Case {
        const char* comanda;
        QString reply;
        qsizetype size;
    };
    const Case cases[] = {
        {"123", kRespostaLiberado, 37}, {"124", kRespostaNegado, 36}, {"999", kRespostaSemCadastro, 43}};
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comanda);
        window().mmRecebidosAscii->clearLines();
        window().mmEnviadosString->clearLines();
        controller.sendRead(QString::fromLatin1(c.comanda));
        ASSERT_TRUE(controller.waitForReplies(++answered));
        const QByteArray frame = controller.frames().last();
        EXPECT_EQ(frame, sim::SimulatedController::frame(c.reply));
        EXPECT_EQ(frame.size(), c.size);
        const QString comanda = QString::fromLatin1(c.comanda);
        expectLines(window().mmRecebidosAscii, {QStringLiteral("@ 01+REON+000+0]") + comanda + u']',
                                                QString(), QStringLiteral("@ Comanda = ") + comanda});
        expectLines(
            window().mmEnviadosString,
            {QStringLiteral("Inicio envio: @ ") + c.reply + QStringLiteral(" Comanda: ") + comanda, QString(),
             QStringLiteral("Fim envio: @ ") + c.reply + QStringLiteral(" Comanda: ") + comanda, QString()});
    }
    EXPECT_EQ(ShopSession(database).scalar(QStringLiteral("SELECT VEN_SITUACAO FROM VENDA")),
              QStringLiteral("A"));
}

TEST_F(CardRead, FramesAreAssembledFromTheStream) {
    using sim::SimulatedController;
    const QByteArray f123 = SimulatedController::frame(cardReadRequest(QStringLiteral("123")));
    const QByteArray f124 = SimulatedController::frame(cardReadRequest(QStringLiteral("124")));
    const QByteArray f999 = SimulatedController::frame(cardReadRequest(QStringLiteral("999")));
    struct Case {
        const char* name;
        QList<QByteArray> reads; // each sent on its own, a moment after the one before
        QStringList replies;
        QStringList receivedPane; // "@" stands for the date-time text
        QStringList log;          // lines the activity log must hold
    };
    const Case cases[] = {
        {"split over two reads",
         {f123.left(10), f123.mid(10)},
         {kRespostaLiberado},
         {"@ 01+REON+000+0]123]", "", "@ Comanda = 123"},
         {}},
        {"split over three reads",
         {f124.left(1), f124.mid(1, 2), f124.mid(3)},
         {kRespostaNegado},
         {"@ 01+REON+000+0]124]", "", "@ Comanda = 124"},
         {}},
        {"bytes before the frame are a read of their own",
         {QByteArray("xyz\r\n!") + f124},
         {kRespostaNegado},
         {"@ \\x0D", "", "@ 01+REON+000+0]124]", "", "@ Comanda = 124"},
         {}},
        {"two reads waiting: the newest is answered",
         {f123 + f124},
         {kRespostaNegado},
         {"@ 01+REON+000+0]123]", "", "@ 01+REON+000+0]124]", "", "@ Comanda = 124"},
         {"Catraca[Entrada] Leitura substituída por outra mais recente, sem resposta: 01+REON+000+0]123]"}},
        {"a broken frame does not swallow the next one",
         {QByteArray("\x02\x01\x00\x41\x03", 5), f999},
         {kRespostaSemCadastro},
         {"@ ", "", "@ 01+REON+000+0]999]", "", "@ Comanda = 999"},
         {}},
        {"a length beyond any frame is no frame",
         {QByteArray("\x02\xff\xff", 3) + f123},
         {kRespostaLiberado},
         {"@ ", "", "@ 01+REON+000+0]123]", "", "@ Comanda = 123"},
         {}},
        {"a read answered whatever frame follows it",
         {f123 + SimulatedController::frame(QStringLiteral("01+REON+00+0]4711]"))},
         {kRespostaLiberado},
         {"@ 01+REON+000+0]123]", "", "@ Comanda = 123", "@ 01+REON+00+0]4711]", ""},
         {}},
        {"a stray start byte holds no read",
         {QByteArray("\x02\x10\x01", 3) + f124},
         {kRespostaNegado},
         {"@ ", "", "@ 01+REON+000+0]124]", "", "@ Comanda = 124"},
         {}},
        {"a frame that is not a request gets no reply",
         {SimulatedController::frame(QStringLiteral("01+REON+00+0]123]"))},
         {},
         {"@ 01+REON+00+0]123]", ""},
         {}},
    };
    // A read of its own after each case's bytes, once they are shown, and answered after any
    // reply they had: whatever they were to bring has come.
    const QStringList closingLines = {"@ 01+REON+000+0]999]", "", "@ Comanda = 999"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().mmRecebidosAscii->clearLines();
        testlog::clear();
        const qsizetype before = controller.replies().size();
        for (const QByteArray& read : c.reads) {
            controller.sendRaw(read);
            QTest::qWait(100);
        }
        ASSERT_TRUE(
            eventually([&] { return window().mmRecebidosAscii->lineCount() >= c.receivedPane.size(); }));
        controller.sendRaw(f999);
        ASSERT_TRUE(controller.waitForReplies(static_cast<int>(before + c.replies.size()) + 1));
        EXPECT_EQ(controller.replies().mid(before), c.replies + QStringList{kRespostaSemCadastro});
        expectLines(window().mmRecebidosAscii, c.receivedPane + closingLines);
        for (const QString& line : c.log)
            EXPECT_TRUE(testlog::texts().contains(line)) << line.toStdString();
    }
}

// Every read the frame rules answer is answered once, with its card's outcome, however the
// controller's firmware fills the start byte, the length, the checksum and the end byte, and
// however TCP cuts or joins its writes.
TEST_F(CardRead, EveryReadTheFrameRulesAnswerIsAnswered) {
    using sim::SimulatedController;
    const QString card = QStringLiteral("124");
    const uint16_t n = oddframes::standardLength(card);
    const auto odd = [&](uint8_t start, uint16_t length, bool ownChecksum, uint8_t end) {
        return oddframes::request(card, start, length, ownChecksum, end);
    };
    const QByteArray f124 = SimulatedController::frame(cardReadRequest(card));
    const QByteArray f999 = SimulatedController::frame(cardReadRequest(QStringLiteral("999")));
    QByteArray statuses;
    for (int i = 0; i < 10; ++i)
        statuses += SimulatedController::frame(QStringLiteral("01+STAT+00]%1]").arg(i));
    // A header a controller abandoned, whose length ends on the end byte of the frame after it.
    const QByteArray abandoned = QByteArray("\x02", 1) + char(f124.size() - 2) + QByteArray(1, '\0');
    struct Case {
        const char* name;
        QList<QByteArray> writes; // each on its own, a moment after the one before
        QStringList replies;
    };
    const Case cases[] = {
        {"a standard frame", {f124}, {kRespostaNegado}},
        {"a wrong checksum", {odd(0x02, n, false, 0x03)}, {kRespostaNegado}},
        {"the length counting checksum and end byte", {odd(0x02, n + 2, true, 0x03)}, {kRespostaNegado}},
        {"the same with another checksum", {odd(0x02, n + 2, false, 0x03)}, {kRespostaNegado}},
        {"a length of zero", {odd(0x02, 0, true, 0x03)}, {kRespostaNegado}},
        {"a length one short", {odd(0x02, n - 1, true, 0x03)}, {kRespostaNegado}},
        {"the length's high byte set", {odd(0x02, n + 0x100, true, 0x03)}, {kRespostaNegado}},
        {"another start byte", {odd(0x05, n, true, 0x03)}, {kRespostaNegado}},
        {"another end byte", {odd(0x02, n, true, 0x04)}, {kRespostaNegado}},
        {"a standard frame in two writes", {f124.left(9), f124.mid(9)}, {kRespostaNegado}},
        {"joined frames: the newest read", {f999 + f124}, {kRespostaNegado}},
        {"a request followed by ten status frames", {f124 + statuses}, {kRespostaNegado}},
        {"an abandoned header ending where the next frame ends", {abandoned + f124}, {kRespostaNegado}},
        {"five bytes: no request",
         {QByteArray("\x05"
                     "abc\x04")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = static_cast<int>(controller.replies().size());
        for (const QByteArray& write : c.writes) {
            controller.sendRaw(write);
            QTest::qWait(200);
        }
        ASSERT_TRUE(controller.waitForReplies(before + static_cast<int>(c.replies.size())));
        // A read of its own after the case's: answered, it shows that nothing more was to come.
        controller.sendRaw(f999);
        ASSERT_TRUE(controller.waitForReplies(before + static_cast<int>(c.replies.size()) + 1));
        EXPECT_EQ(controller.replies().mid(before), c.replies + QStringList{kRespostaSemCadastro});
    }
}

// A read followed in the same write by bytes that cannot begin a newer read (a line end, a NUL, a
// second end byte, a status frame) is answered with its own outcome, a release as well as a
// refusal. Only the first bytes of a newer request hold the answer back: that newer read, once
// whole, gets its own.
TEST_F(CardRead, BytesAfterAReadHoldItsAnswerOnlyWhenTheyBeginANewerRead) {
    using sim::SimulatedController;
    const QByteArray f999 = SimulatedController::frame(cardReadRequest(QStringLiteral("999")));
    const QByteArray status = SimulatedController::frame(QStringLiteral("01+STAT+00]0]"));
    struct Case {
        const char* name;
        QByteArray after;
        QByteArray rest; // sent once the read's answer would have gone
        QStringList replies;
    };
    const Case cases[] = {
        {"CR LF after a release", "\r\n", {}, {kRespostaLiberado}},
        {"CR LF after a refusal", "\r\n", {}, {kRespostaNegado}},
        {"a NUL", QByteArray(1, '\0'), {}, {kRespostaLiberado}},
        {"a second end byte", "\x03", {}, {kRespostaLiberado}},
        {"a status frame", status, {}, {kRespostaLiberado}},
        {"a newer request's first bytes", f999.left(9), f999.mid(9), {kRespostaSemCadastro}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testlog::clear();
        const qsizetype before = controller.replies().size();
        const QString comanda = c.replies.front() == kRespostaNegado ? QStringLiteral("124") : QStringLiteral("123");
        controller.sendRaw(SimulatedController::frame(cardReadRequest(comanda)) + c.after);
        ASSERT_TRUE(eventually([&] { return !testlog::startingWith(QStringLiteral("Comanda de numero")).isEmpty(); }));
        QTest::qWait(300);
        controller.sendRaw(c.rest);
        ASSERT_TRUE(controller.waitForReplies(static_cast<int>(before + c.replies.size())));
        // A read of its own after the case's, answered: nothing else was to come.
        controller.sendRaw(f999);
        ASSERT_TRUE(controller.waitForReplies(static_cast<int>(before + c.replies.size()) + 1));
        EXPECT_EQ(controller.replies().mid(before), c.replies + QStringList{kRespostaSemCadastro});
        EXPECT_EQ(testlog::texts().filter(QStringLiteral("não enviada")).size(), c.rest.isEmpty() ? 0 : 1)
            << testlog::texts().join(u'\n').toStdString();
    }
}

// A request whose second segment comes seconds after its first, as a GPRS link retransmits a lost
// segment: it is waited for as long as the controller waits for the answer, and the read is
// answered, a release included.
TEST_F(CardRead, ARequestInTwoPiecesSecondsApartIsAnswered) {
    const QByteArray f123 = sim::SimulatedController::frame(cardReadRequest(QStringLiteral("123")));
    int answered = 0;
    for (int gapMs : {500, 2000, 4000}) {
        SCOPED_TRACE(gapMs);
        controller.sendRaw(f123.left(6));
        QTest::qWait(gapMs);
        controller.sendRaw(f123.mid(6));
        ASSERT_TRUE(controller.waitForReplies(++answered));
        EXPECT_EQ(controller.replies().last(), kRespostaLiberado);
    }
}

// A controller whose bytes never make a frame or a card read tells the activity log so, once, after
// a rebuild period of them.
TEST_F(CardRead, ControllerSpeakingAnotherFormatIsLoggedOnce) {
    const QString line = QStringLiteral(
        "Catraca[Entrada] Recebe dados há mais de 30 segundos sem nenhum quadro nem leitura de cartão "
        "reconhecidos: o controlador pode falar outro formato.");
    QDeadlineTimer period(TClienteGPRS::kPeriodoReconexaoMs + 2000);
    while (!testlog::texts().contains(line) && !period.hasExpired()) {
        controller.sendRaw(QByteArray("AT+STATUS?\r\n"));
        QTest::qWait(500);
    }
    EXPECT_TRUE(testlog::texts().contains(line));
    controller.sendRaw(QByteArray("AT+STATUS?\r\n"));
    QTest::qWait(500);
    EXPECT_EQ(testlog::texts().count(line), 1);
}

// The length cap applies to the comanda as the decision looks it up: a zero-padded read is its
// card's number, and only a text that stays long is refused without asking the database.
TEST_F(CardRead, LengthCapAppliesToTheNormalisedComanda) {
    struct Case {
        const char* name;
        QString comanda;
        QString reply;
        QStringList log; // the first lines of the activity log
        bool asksDatabase;
    };
    const QString notANumber = QString(TClienteGPRS::kMaxComanda, u'7') + u'X';
    const QString padded123 = QString(TClienteGPRS::kMaxComanda - 2, u'0') + QStringLiteral("123");
    const Case cases[] = {
        {"a long text that is no number",
         notANumber,
         kRespostaSemCadastro,
         {QStringLiteral("Catraca[Entrada] Comanda com mais de 40 caracteres, sem consulta ao banco: ") +
          notANumber},
         false},
        {"card 123 read with leading zeros",
         padded123,
         kRespostaLiberado,
         {QStringLiteral("Comanda de numero : 123")},
         true},
    };
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.comanda.size(), TClienteGPRS::kMaxComanda + 1);
        testlog::clear();
        controller.sendRead(c.comanda);
        ASSERT_TRUE(controller.waitForReplies(++answered));
        EXPECT_EQ(controller.replies().last(), c.reply);
        EXPECT_EQ(testlog::texts().mid(0, c.log.size()), c.log);
        EXPECT_EQ(testlog::startingWith(QStringLiteral("Comanda de numero")).size(), c.asksDatabase ? 1 : 0);
    }
}

TEST_F(CardRead, EndlessBytesFromOneControllerNeitherGrowMemoryNorHoldTheOthers) {
    sim::SimulatedController second;
    ASSERT_NO_FATAL_FAILURE(addSecondTurnstile(second));

    struct Flood {
        const char* name;
        QByteArray head;
        char fill;
    };
    const Flood floods[] = {{"no frame start", {}, 'A'},
                            {"line feeds", {}, '\n'},
                            {"a frame that never ends", QByteArray("\x02\x00\x02", 3), '9'},
                            {"frame starts", {}, '\x02'}};
    [[maybe_unused]] const qint64 startKb = residentKb();
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.name);
        controller.sendRaw(f.head);
        controller.sendFlood(8 * 1024 * 1024, f.fill);
        for (int i = 0; i < 5; ++i) {
            second.sendRead(QStringLiteral("123"));
            ASSERT_TRUE(second.waitForReplies(static_cast<int>(second.replies().size()) + 1));
        }
        // The flood is taken in full and dropped as it comes.
        ASSERT_TRUE(eventually([&] { return controller.allSent(); }, 120000));
    }
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so the resident size says nothing there.
    EXPECT_LT(residentKb() - startKb, 16 * 1024);
#endif
    EXPECT_EQ(second.replies(), QStringList(20, kRespostaLiberado));
    for (const QString& line : lines(window().mmRecebidosAscii)) {
        EXPECT_LE(line.size(), kDisplayLength + 60);
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1F]"))));
    }
    EXPECT_TRUE(controller.replies().isEmpty());
}

TEST_F(CardRead, ReadsArrivingDuringABoxAreAnsweredWithTheirOwnCard) {
    // A failing log makes the first read's decision fail: its error box stays open while the
    // next guest's read arrives.
    fulldisk::InThisProcess full(testlog::path());
    ASSERT_TRUE(full.full());
    int boxes = 0;
    const auto previous = dialogs::setPresenter([&](dialogs::Kind, const QString&) {
        ++boxes;
        full.free();
        controller.sendRead(QStringLiteral("124"));
        showModalBoxUntil([&] { return controller.replies().size() == 1; }, 5000);
    });
    controller.sendRead(QStringLiteral("999"));
    ASSERT_TRUE(eventually([&] { return boxes == 1 && controller.replies().size() == 1; }));
    dialogs::setPresenter(previous);
    controller.sendRead(QStringLiteral("123"));
    ASSERT_TRUE(controller.waitForReplies(2));
    // A last read answered: any further reply to the earlier reads would have come before it.
    controller.sendRead(QStringLiteral("999"));
    ASSERT_TRUE(controller.waitForReplies(3));
    EXPECT_EQ(controller.replies(), (QStringList{kRespostaNegado, kRespostaLiberado, kRespostaSemCadastro}));
    const QStringList sent = lines(window().mmEnviadosString);
    ASSERT_EQ(sent.size(), 12);
    EXPECT_TRUE(sent[0].endsWith(kRespostaNegado + QStringLiteral(" Comanda: 124")));
    EXPECT_TRUE(sent[4].endsWith(kRespostaLiberado + QStringLiteral(" Comanda: 123")));
}

TEST_F(CardRead, UncaughtFailureInTheDecisionShowsTheErrorBoxAndTheConnectionLivesOn) {
    // A log that cannot be written makes the decision fail with an I/O error.
    fulldisk::InThisProcess full(testlog::path());
    ASSERT_TRUE(full.full());
    DialogRecorder dialogs;
    controller.sendRead(QStringLiteral("123"));
    ASSERT_TRUE(eventually([&] { return !dialogs.shown.empty(); }));
    EXPECT_EQ(dialogs.shown.front().kind, dialogs::Kind::StandardError);

    // The next read is answered, and its reply is the first thing the controller gets: nothing
    // went out for the failed one (an unregistered card, unlike whatever that one could get).
    full.free();
    controller.sendRead(QStringLiteral("999"));
    ASSERT_TRUE(controller.waitForReplies(1));
    QByteArray received;
    for (const auto& chunk : controller.received())
        received += chunk.bytes;
    EXPECT_EQ(received, sim::SimulatedController::frame(kRespostaSemCadastro));
}

// The log's disk is full: every read's decision fails with a failure nobody catches. While the
// first one's box is open, the other turnstile's read fails too; it opens no box of its own, and
// neither read is answered.
TEST_F(CardRead, ErrorBoxesNeverPileUp) {
    sim::SimulatedController second;
    ASSERT_NO_FATAL_FAILURE(addSecondTurnstile(second));
    fulldisk::InThisProcess full(testlog::path());
    ASSERT_TRUE(full.full());
    const auto previous = dialogs::setPresenter({});
    showMessageBoxes(); // the program's real boxes, on the offscreen screen
    const auto openBoxes = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) boxes << box;
        return boxes;
    };
    const auto readsTaken = [&] {
        return window().mmRecebidosAscii->text().count(QStringLiteral(" Comanda = "));
    };
    qsizetype most = 0;
    bool secondSent = false;
    QDeadlineTimer settled;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QList<QMessageBox*> boxes = openBoxes();
        most = std::max(most, boxes.size());
        if (!boxes.isEmpty() && !secondSent) {
            secondSent = true;
            second.sendRead(QStringLiteral("124"));
        }
        if (readsTaken() < 2) settled.setRemainingTime(300);
        if (readsTaken() >= 2 && settled.hasExpired())
            for (QMessageBox* box : boxes)
                box->done(0);
    });
    watch.start(10);
    controller.sendRead(QStringLiteral("123"));
    EXPECT_TRUE(eventually([&] { return readsTaken() >= 2 && openBoxes().isEmpty() && most > 0; }));
    watch.stop();
    dialogs::setPresenter(previous);
    EXPECT_EQ(most, 1);
    // With the log back, a read on each turnstile is answered first of all: neither failed read
    // got a reply.
    full.free();
    controller.sendRead(QStringLiteral("999"));
    second.sendRead(QStringLiteral("999"));
    ASSERT_TRUE(controller.waitForReplies(1) && second.waitForReplies(1));
    EXPECT_EQ(controller.replies(), QStringList{kRespostaSemCadastro});
    EXPECT_EQ(second.replies(), QStringList{kRespostaSemCadastro});
}

TEST_F(CardRead, RefusedConnectionMarkerIsCreatedOnce) {
    sim::SimulatedController refusing(sim::SimulatedController::Mode::Refuse);
    ASSERT_TRUE(refusing.listen());
    ShopSession(database).exec(
        catraca(2, QStringLiteral("Recusa"), QStringLiteral("127.0.0.1"), QString::number(refusing.port())));
    for (int pass = 0; pass < 2; ++pass) {
        window().mmLog->clearLines();
        window().ReconectarCatracas();
        ASSERT_TRUE(eventually(
            [&] { return window().mmLog->text().contains(QStringLiteral("Código do erro: 10061")); }));
    }
    EXPECT_TRUE(QFile::exists(PastaExecutavel() + QStringLiteral("ControleCatraca/10061.error")));
    EXPECT_EQ(testlog::texts(), (QStringList{QStringLiteral("Catraca[Recusa] Código do erro: 10061"),
                                             QStringLiteral("Criar Arquivo para reinciar"),
                                             QStringLiteral("Arquivo de erro criado Código do erro: 10061"),
                                             QStringLiteral("Catraca[Recusa] Código do erro: 10061"),
                                             QStringLiteral("Criar Arquivo para reinciar")}));
}

TEST_F(CardRead, ThousandReadsOnTwoTurnstilesEachAnsweredOnce) {
    sim::SimulatedController second;
    ASSERT_NO_FATAL_FAILURE(addSecondTurnstile(second));

    const QString comandas[] = {QStringLiteral("123"), QStringLiteral("124"), QStringLiteral("999")};
    const QString expected[] = {kRespostaLiberado, kRespostaNegado, kRespostaSemCadastro};
    constexpr int kReads = 1000;
    for (int i = 0; i < kReads; ++i) {
        sim::SimulatedController& target = i % 2 == 0 ? controller : second;
        const qsizetype before = target.replies().size();
        target.sendRead(comandas[i % 3]);
        ASSERT_TRUE(target.waitForReplies(static_cast<int>(before) + 1)) << i;
        ASSERT_EQ(target.replies().last(), expected[i % 3]) << i;
    }
    // One more read on each, answered after any second reply to the last reads.
    for (sim::SimulatedController* target : {&controller, &second}) {
        target->sendRead(QStringLiteral("999"));
        ASSERT_TRUE(target->waitForReplies(kReads / 2 + 1));
        EXPECT_EQ(target->replies().last(), kRespostaSemCadastro);
    }
    EXPECT_EQ(controller.replies().size() + second.replies().size(), kReads + 2);
    EXPECT_EQ(testlog::startingWith(QStringLiteral("Comanda de numero : ")).size(), kReads + 2);
    EXPECT_TRUE(testlog::startingWith(QStringLiteral("Erro = ")).isEmpty());
}

TEST_F(CardRead, RebuildByTheTimerInsideABoxOpenedByTheClientsOwnRead) {
    // The box of a failed read runs its own message loop; the reconnect timer ticks in it and
    // rebuilds the connections while the read's handler still waits below the box.
    fulldisk::InThisProcess full(testlog::path());
    ASSERT_TRUE(full.full());
    window().tmrConectarCatracas->setInterval(50);
    bool shown = false;
    const auto previous = dialogs::setPresenter([&](dialogs::Kind, const QString&) {
        shown = true;
        full.free();
        EXPECT_TRUE(showModalBoxUntil([&] { return controller.connectionsAccepted() >= 3; }));
    });
    controller.sendRead(QStringLiteral("123"));
    ASSERT_TRUE(eventually([&] { return shown; }));
    dialogs::setPresenter(previous);
    window().tmrConectarCatracas->stop();

    ASSERT_TRUE(eventually([&] { return window().Clients[0]->Socket()->Connected(); }));
    const int accepted = controller.connectionsAccepted();
    ASSERT_TRUE(controller.waitForConnections(accepted));
    controller.sendRead(QStringLiteral("123"));
    ASSERT_TRUE(controller.waitForReplies(1));
    EXPECT_EQ(controller.replies(), QStringList{kRespostaLiberado});
}
