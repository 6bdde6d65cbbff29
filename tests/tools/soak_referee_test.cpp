// The soak's referee: a reply is judged against the newest read on the connection it came on,
// also when its guest had given that read up, and whatever trailer or status frame the turnstile
// sent besides; while the database is away only the fail-closed refusal passes for another
// card's answer; a release that comes after the gate gave its read up is wrong; a turnstile that
// reads on the slow link is answered within the bound; and the activity log tells how long the
// window's thread was held and which replies it withheld. The turnstile tests play the program's
// side with sockets on 127.0.0.1.
#include "ActivityLog.h"
#include "Gate.h"
#include "ProgramConnection.h"
#include "QtPrinters.h"
#include "Referee.h"
#include "SimulatedController.h"
#include "Turnstile.h"
#include "Venue.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using sim::waitUntil;
using soak::Card;
using soak::Outcome;
using soak::replyText;

TEST(SoakReferee, AReplyOtherThanTheCardsOwnOrALateReleaseIsWrongSaveTheFailClosedRefusalDuringAFault) {
    const Card released{QStringLiteral("1000001"), Outcome::Liberado};
    const Card refused{QStringLiteral("1060001"), Outcome::Negado};
    const Card unknown{QStringLiteral("9000001"), Outcome::SemCadastro};
    const struct {
        const char* name;
        Card card;
        Outcome reply;
        bool databaseAway;
        bool afterPatience; // the gate had given the read up when the reply came
        bool wrong;
    } cases[] = {
        {"the card's own answer", refused, Outcome::Negado, false, false, false},
        {"the card's own release in time", released, Outcome::Liberado, false, false, false},
        {"a refusal for a card that may pass", released, Outcome::Negado, false, false, true},
        {"the fail-closed refusal while the database is away", released, Outcome::Negado, true, false, false},
        {"a release while the database is away", refused, Outcome::Liberado, true, false, true},
        {"an unregistered card's answer while the database is away", released, Outcome::SemCadastro, true,
         false, true},
        {"the card's own release after the gate gave the read up", released, Outcome::Liberado, false, true,
         true},
        {"the card's own refusal after the gate gave the read up", refused, Outcome::Negado, false, true,
         false},
        {"an unregistered card's answer after the gate gave the read up", unknown, Outcome::SemCadastro,
         false, true, false},
        {"the fail-closed refusal after the gate gave the read up", released, Outcome::Negado, true, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        soak::Referee referee;
        if (c.databaseAway) referee.faultBegins();
        const QDateTime now = QDateTime::currentDateTime();
        referee.judge(QStringLiteral("Catraca 1"), c.card, replyText(c.reply), now.addSecs(-6),
                      c.afterPatience, c.afterPatience ? now.addMSecs(-5) : now.addSecs(5));
        EXPECT_EQ(referee.wrong(), c.wrong ? 1 : 0) << referee.wrongAnswers().join(u'\n').toStdString();
    }
}

// On the slow link a turnstile that reads must be answered within the bound; before and after
// it, only the general bound holds.
TEST(SoakReferee, AWaitThatBeganOnTheSlowLinkIsBoundedByItsBound) {
    const struct {
        const char* name;
        int begunSecondsAgo;
        int endedSecondsAgo; // 0: still slow
        int waitedSeconds;
        bool wrong;
    } cases[] = {
        {"a reply within the bound", 60, 0, 5, false},
        {"a reply past the bound", 60, 0, 12, true},
        {"a wait that began before the slow link", 60, 0, 70, false},
        {"a wait that began after it", 60, 30, 20, false},
        {"a wait that began on it and ended after it", 60, 30, 40, true},
        {"a wait past the general bound", 200, 0, soak::Referee::kMaxWaitSeconds + 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        soak::Referee referee;
        const QDateTime now = QDateTime::currentDateTime();
        referee.slowLinkBegins(8000, now.addSecs(-c.begunSecondsAgo));
        if (c.endedSecondsAgo > 0) referee.slowLinkEnds(now.addSecs(-c.endedSecondsAgo));
        // Found overdue while it runs, as when it ends.
        EXPECT_EQ(referee.overdue(now.addSecs(-c.waitedSeconds), now), c.wrong);
        referee.waited(QStringLiteral("Catraca 2"), now.addSecs(-c.waitedSeconds), false);
        EXPECT_EQ(referee.wrong(), c.wrong ? 1 : 0) << referee.wrongAnswers().join(u'\n').toStdString();
    }
}

TEST(SoakReferee, AFaultsLongestWaitIsTheLongestOfTheWaitsThatOverlapIt) {
    soak::Referee referee;
    const QDateTime now = QDateTime::currentDateTime();
    referee.waited(QStringLiteral("Catraca 1"), now.addSecs(-40), false);
    referee.waited(QStringLiteral("Catraca 2"), now.addSecs(-3), false);
    EXPECT_EQ(referee.longestWaitMs(now.addSecs(-2), now) / 1000, 40);
    EXPECT_EQ(referee.longestWaitMs(now.addSecs(-100), now.addSecs(-50)), 0);
    EXPECT_EQ(referee.longestWaitMs(now.addSecs(-100), now.addSecs(-20)) / 1000, 40);
}

TEST(SoakReferee, ATurnstileWithoutAnyReplyForLongerThanTheBoundIsLateOnce) {
    soak::Referee referee;
    const QDateTime now = QDateTime::currentDateTime();
    referee.waited(QStringLiteral("Catraca 1"), now.addSecs(-soak::Referee::kMaxWaitSeconds + 5), false);
    EXPECT_EQ(referee.wrong(), 0);
    referee.unanswered(QStringLiteral("Catraca 1"), now.addSecs(-soak::Referee::kMaxWaitSeconds - 1));
    referee.waited(QStringLiteral("Catraca 1"), now.addSecs(-soak::Referee::kMaxWaitSeconds - 5), true);
    EXPECT_EQ(referee.wrong(), 1);
    referee.waited(QStringLiteral("Catraca 2"), now.addSecs(-soak::Referee::kMaxWaitSeconds - 5), false);
    EXPECT_EQ(referee.wrong(), 2);
}

// A turnstile whose guests give up after 3 s, longer than any reply on the loopback takes
// however loaded the machine, and the program's connection to it.
class SoakTurnstile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(turnstile.listen());
        program = std::make_unique<ProgramConnection>(turnstile.port());
        ASSERT_TRUE(program->connected());
        turnstile.start();
    }
    bool readsReach(int count) {
        return waitUntil([&] { return program->reads.size() >= count; }, 10000);
    }
    static QString answerTo(const QString& chip) { return replyText(soak::outcomeOf(chip)); }

    soak::Venue venue{7};
    soak::Referee referee;
    soak::Turnstile turnstile{
        QStringLiteral("Catraca 1"), soak::Turnstile::Behaviour::Plain, venue, referee, 1, 3000};
    std::unique_ptr<ProgramConnection> program;
};

TEST_F(SoakTurnstile, ALateAnswerThatMeetsTheNextGuestsReadIsWrong) {
    ASSERT_TRUE(readsReach(1));
    program->reply(answerTo(program->reads[0]));
    ASSERT_TRUE(readsReach(2));
    EXPECT_EQ(referee.wrong(), 0) << referee.wrongAnswers().join(u'\n').toStdString();

    // The guest of the second read gives up and the third reads; the second read's answer then
    // comes, and is the third read's on that connection. Each guest's card is of another kind
    // than the one before.
    ASSERT_TRUE(readsReach(3));
    program->reply(answerTo(program->reads[1]));
    ASSERT_TRUE(waitUntil([&] { return referee.wrong() == 1; }, 10000));
}

TEST_F(SoakTurnstile, ALateAnswerWithNoNewerReadIsJudgedAgainstTheReadGivenUp) {
    ASSERT_TRUE(readsReach(1));
    turnstile.stop();
    ASSERT_TRUE(waitUntil([&] { return turnstile.idle(); }, 10000));

    // A refusal may come late; a release may not, even the card's own.
    const struct {
        const char* name;
        Card card;
        bool wrong;
    } cases[] = {
        {"its refusal", {QStringLiteral("1060001"), Outcome::Negado}, false},
        {"an unregistered card's answer", {QStringLiteral("9000001"), Outcome::SemCadastro}, false},
        {"its release", {QStringLiteral("1000001"), Outcome::Liberado}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int wrong = referee.wrong();
        const auto reads = program->reads.size();
        ASSERT_TRUE(turnstile.readCard(c.card));
        ASSERT_TRUE(waitUntil([&] { return program->reads.size() > reads; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return turnstile.idle(); }, 10000));
        // Past the millisecond in which the gate gave the read up.
        const QDateTime gaveUp = QDateTime::currentDateTime();
        ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTime() > gaveUp.addMSecs(2); }, 1000));
        const long replies = referee.replies();
        program->reply(answerTo(c.card.chip));
        ASSERT_TRUE(waitUntil([&] { return referee.replies() > replies; }, 10000));
        EXPECT_EQ(referee.wrong(), wrong + (c.wrong ? 1 : 0))
            << referee.wrongAnswers().join(u'\n').toStdString();
    }
    const int wrong = referee.wrong();
    const QString other = answerTo(program->reads.back()) == replyText(Outcome::Negado)
                              ? replyText(Outcome::Liberado)
                              : replyText(Outcome::Negado);
    program->reply(other);
    ASSERT_TRUE(waitUntil([&] { return referee.wrong() == wrong + 1; }, 10000));
    EXPECT_TRUE(referee.wrongAnswers().back().contains(QStringLiteral("\"%1\", expected").arg(other)))
        << referee.wrongAnswers().back().toStdString();

    // A reply on a connection that never carried a read answers nothing that was asked.
    ProgramConnection rebuilt(turnstile.port());
    ASSERT_TRUE(rebuilt.connected());
    rebuilt.reply(answerTo(program->reads[0]));
    ASSERT_TRUE(waitUntil([&] { return referee.wrong() == wrong + 2; }, 10000));
}

// A card left on the reader: the same card read again and again, each read superseding the one
// before; an answer for the card is right, and the turnstile reports no waits meanwhile.
TEST_F(SoakTurnstile, ACardLeftOnTheReaderIsReadAgainAndAgainAndReportsNoWait) {
    // The card is left there while the guest before still waits for a reply.
    ASSERT_TRUE(readsReach(1));
    turnstile.stop();

    const Card card{QStringLiteral("1000002"), Outcome::Liberado};
    const QDateTime repeating = QDateTime::currentDateTime();
    const auto reads = program->reads.size();
    turnstile.repeat(card, 50);
    ASSERT_TRUE(readsReach(reads + 5));
    for (auto i = reads; i < program->reads.size(); ++i)
        EXPECT_EQ(program->reads[i], card.chip);
    program->reply(answerTo(card.chip));
    ASSERT_TRUE(waitUntil([&] { return referee.replies() == 1; }, 10000));
    turnstile.stopRepeating();
    EXPECT_EQ(referee.wrong(), 0) << referee.wrongAnswers().join(u'\n').toStdString();
    EXPECT_EQ(referee.longestWaitMs(repeating, QDateTime::currentDateTime()), 0);
}

// A trailer after the read's frame, or a status frame while the read is outstanding, is no read:
// the reply is judged against the read all the same.
TEST(SoakTurnstileTraffic, ATrailerOrAStatusFrameDuringAReadChangesNoJudgement) {
    using B = soak::Turnstile::Behaviour;
    const Card card{QStringLiteral("1060001"), Outcome::Negado};
    const struct {
        const char* name;
        B behaviour;
        Outcome reply;
        bool wrong;
    } cases[] = {
        {"a plain read, its card's answer", B::Plain, Outcome::Negado, false},
        {"a plain read, another card's answer", B::Plain, Outcome::Liberado, true},
        {"a read ended by CR LF, its card's answer", B::Trailer, Outcome::Negado, false},
        {"a read ended by CR LF, another card's answer", B::Trailer, Outcome::SemCadastro, true},
        {"a status frame during the read, its card's answer", B::Status, Outcome::Negado, false},
        {"a status frame during the read, another card's answer", B::Status, Outcome::Liberado, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        soak::Venue venue{7};
        soak::Referee referee;
        // A patience that no reply on the loopback outlasts.
        soak::Turnstile turnstile{QStringLiteral("Catraca 1"), c.behaviour, venue, referee, 1, 60000};
        ASSERT_TRUE(turnstile.listen());
        ProgramConnection program(turnstile.port());
        ASSERT_TRUE(program.connected());
        ASSERT_TRUE(waitUntil([&] { return turnstile.readCard(card); }, 10000));
        ASSERT_TRUE(waitUntil([&] { return program.reads.size() == 1; }, 10000));
        if (c.behaviour == B::Trailer) {
            ASSERT_TRUE(waitUntil(
                [&] { return program.received.endsWith(sim::Gate::frameOf(card.chip) + "\r\n"); }, 10000));
        }
        if (c.behaviour == B::Status) {
            ASSERT_TRUE(waitUntil([&] { return program.others.size() == 1; }, 10000));
        }
        EXPECT_FALSE(turnstile.idle());

        program.reply(replyText(c.reply));
        ASSERT_TRUE(waitUntil([&] { return referee.replies() == 1; }, 10000));
        EXPECT_TRUE(turnstile.idle());
        EXPECT_EQ(referee.wrong(), c.wrong ? 1 : 0) << referee.wrongAnswers().join(u'\n').toStdString();
        EXPECT_TRUE(referee.summary(5).first().startsWith(QStringLiteral("reads sent                 1 ")));
    }
}

// The lines that the program writes around a stall: a read's work, the statement that meets the
// paused server, its error after the call bound, the failed reopen and its marker forty seconds
// later, the late decision withheld, and the next read held until the server goes on.
const char* const kStallLog[] = {
    "10/12/2026 14:00:00:000 Comanda de numero : 1000001",
    "10/12/2026 14:00:00:004 Resultado VerificarTodosItensAbertos0",
    "10/12/2026 14:00:10:010 Erro = 335544726, Mensagem = O servidor do banco de dados n\xe3o respondeu em "
    "10 "
    "segundos; a opera\xe7\xe3o foi cancelada.",
    "a second line of the client's message",
    "10/12/2026 14:00:50:020 N\xe3o foi poss\xedvel restabelecer a conex\xe3o com o banco.",
    "10/12/2026 14:00:50:021 Arquivo de erro criado C\xf3"
    "digo do erro: 335544721",
    "10/12/2026 14:00:50:030 Catraca[Catraca 3] Resposta da comanda 1000001 n\xe3o enviada: chegou uma "
    "leitura "
    "mais recente durante a consulta.",
    "10/12/2026 14:00:55:040 Comanda de numero : 1060002",
    "10/12/2026 14:00:55:045 Catraca[Catraca 4] Resposta da comanda 9000001 n\xe3o enviada: chegou uma "
    "leitura "
    "mais recente durante a consulta.",
    "10/12/2026 14:00:55:050 Comanda de numero : 1000003",
};

QDateTime at(const char* time) {
    return QDateTime(QDate(2026, 12, 10),
                     QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")));
}

QString writeLog(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("Vortalis.LOG"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

TEST(SoakActivityLog, AHoldRunsFromTheLastWorkLineBeforeItToTheFirstAfterIt) {
    QTemporaryDir dir;
    QByteArray bytes;
    for (const char* line : kStallLog)
        bytes += QByteArray(line) + "\r\n";
    const soak::ActivityLog log(writeLog(dir, bytes));
    EXPECT_TRUE(log.malformed().isEmpty()) << log.malformed().join(u'\n').toStdString();

    // The error lines are written by the held thread and do not end the hold.
    const soak::ActivityLog::Holds whole = log.holds(at("14:00:00"), at("14:01:00"));
    EXPECT_EQ(whole.longestMs, 50026);
    EXPECT_EQ(whole.totalMs, 50026 + 5010);
    EXPECT_EQ(log.holds(at("14:00:51"), at("14:01:00")).longestMs, 5010);
    EXPECT_EQ(log.countEndingWith(soak::ActivityLog::kWithheld), 2);
    EXPECT_EQ(log.countEndingWith(soak::ActivityLog::kWithheld, at("14:00:00"), at("14:00:52")), 1);
}

TEST(SoakActivityLog, MalformedLinesAreFound) {
    const QByteArray stamped = "10/12/2026 14:00:00:000 Comanda de numero : 1";
    const QByteArray error = "10/12/2026 14:00:10:000 Erro = 335544726, Mensagem = first line";
    const struct {
        const char* name;
        QByteArray bytes;
        int malformed;
    } cases[] = {
        {"stamped lines ended by CR LF", stamped + "\r\n" + stamped + "\r\n", 0},
        {"a message's further line after its error line", error + "\r\nsecond line\r\n" + stamped + "\r\n",
         0},
        {"an unstamped line after any other line", stamped + "\r\nsecond line\r\n", 1},
        {"a line ended by LF alone", stamped + "\n" + stamped + "\r\n", 1},
        {"a CR inside a line", stamped + "\r" + stamped + "\r\n", 1},
        {"a last line without its end", stamped + "\r\n" + stamped, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const soak::ActivityLog log(writeLog(dir, c.bytes));
        EXPECT_EQ(log.malformed().size(), c.malformed) << log.malformed().join(u'\n').toStdString();
    }
}

} // namespace
