/*
 * Tests the single-instance lock and the error marker files. The InstanceLock fixture runs each
 * test inside a fresh temporary working directory, so the lock file ATIVO_<name>.<number> that
 * TravarJanela makes and DestravarJanela removes lands there. The tests cover the lock line's
 * format, refusal of a second holder, takeover of a leftover file and refusal of names that are
 * links or FIFOs. Separate lock_contender processes race for the lock; closing a contender's
 * standard input is how it is told to end. The Markers fixture rebuilds the ControleCatraca folder
 * and clears the test log, then checks CriarArquivoErro's marker content, its log line, its I/O
 * error and that links at a marker's name are never followed.
 */
#include "Files.h"
#include "LogFile.h"
#include "OpenWatch.h"
#include "base/untFuncoes.h"
#include "platform/failure.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Relative lock names resolve in the temporary directory. TearDown restores the old working
// directory before dir is destroyed and removed.
class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override {
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }
    QTemporaryDir dir;
    QString previous;
};

// The unpadded number ("1"), two two-digit fields and a four-digit field for the date, then the
// time and a CRLF ending. Nothing may follow, so appended or leftover text fails the match.
const QRegularExpression
    kLockLine(QStringLiteral("^VORTALIS 1 ATIVADO EM \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n$"));
} // namespace

TEST_F(InstanceLock, HeldLockRefusesASecondHolderAndKeepsItsLine) {
    platform::ExclusiveFile first, second;
    // An empty folder argument puts the lock in the current directory; the same call with "sub"
    // puts it under that folder.
    ASSERT_TRUE(TravarJanela(1, QStringLiteral("VORTALIS"), first, QString()));
    const QByteArray line = testfiles::readAll(QStringLiteral("ATIVO_VORTALIS.001"));
    EXPECT_TRUE(kLockLine.match(QString::fromLatin1(line)).hasMatch()) << line.constData();

    // The name is still held through first, so this call fails and leaves second closed rather
    // than half-open.
    EXPECT_FALSE(TravarJanela(1, QStringLiteral("VORTALIS"), second, QString()));
    EXPECT_FALSE(second.isOpen());
    // The refused holder cleared nothing and releases nothing that is not its own.
    DestravarJanela(1, QStringLiteral("VORTALIS"), second);
    // Byte-for-byte equality proves the refused call neither truncated nor rewrote the holder's
    // line.
    EXPECT_EQ(testfiles::readAll(QStringLiteral("ATIVO_VORTALIS.001")), line);

    DestravarJanela(1, QStringLiteral("VORTALIS"), first);
    EXPECT_FALSE(QFile::exists(QStringLiteral("ATIVO_VORTALIS.001")));
}

// A file already at the lock name with no process holding it is taken, and its whole content is
// replaced by one fresh lock line, not appended to.
TEST_F(InstanceLock, LeftoverFileIsTakenOverAndReplaced) {
    testfiles::write(QStringLiteral("ATIVO_VORTALIS.001"),
                     "VORTALIS 1 ATIVADO EM 01/01/2020 00:00:00 and more text\r\n");
    platform::ExclusiveFile lock;
    ASSERT_TRUE(TravarJanela(1, QStringLiteral("VORTALIS"), lock, QString()));
    EXPECT_TRUE(kLockLine.match(QString::fromLatin1(testfiles::readAll(QStringLiteral("ATIVO_VORTALIS.001"))))
                    .hasMatch());
    DestravarJanela(1, QStringLiteral("VORTALIS"), lock);
}

// The file name pads the number to at least three digits (7 becomes .007) but keeps wider numbers
// whole (1234 stays .1234), while the line inside uses the bare number ("OUTRO 7").
TEST_F(InstanceLock, NamesAndFolderPrefix) {
    QDir().mkpath(QStringLiteral("sub"));
    platform::ExclusiveFile wide, prefixed;
    ASSERT_TRUE(TravarJanela(1234, QStringLiteral("VORTALIS"), wide, QString()));
    EXPECT_TRUE(QFile::exists(QStringLiteral("ATIVO_VORTALIS.1234")));
    ASSERT_TRUE(TravarJanela(7, QStringLiteral("OUTRO"), prefixed, QStringLiteral("sub")));
    EXPECT_TRUE(QFile::exists(QStringLiteral("sub/ATIVO_OUTRO.007")));
    EXPECT_TRUE(testfiles::readAll(QStringLiteral("sub/ATIVO_OUTRO.007")).startsWith("OUTRO 7 ATIVADO EM "));
    DestravarJanela(1234, QStringLiteral("VORTALIS"), wide);
    EXPECT_FALSE(QFile::exists(QStringLiteral("ATIVO_VORTALIS.1234")));
}

// Another operator of the terminal put something at the lock's name in the folder they share:
// the program does not start, and writes nothing where that leads.
TEST_F(InstanceLock, ANameThatIsNotALockFileIsNeverTaken) {
    // The victim lives outside the working directory, so any write through the lock name would
    // show up there.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("privado"));
    const QString lock = QStringLiteral("ATIVO_VORTALIS.001");
    const struct {
        const char* name;
        std::function<bool()> put;
    } cases[] = {
        {"a link to another's file", [&] { return QFile::link(victim, lock); }},
        {"a second name of another's file",
         [&] { return ::link(victim.toLocal8Bit().constData(), lock.toLocal8Bit().constData()) == 0; }},
        {"a FIFO", [&] { return ::mkfifo(lock.toLocal8Bit().constData(), 0666) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each round so every case starts from the same victim content.
        testfiles::write(victim, "privado\r\n");
        ASSERT_TRUE(c.put());
        platform::ExclusiveFile arq;
        EXPECT_FALSE(TravarJanela(1, QStringLiteral("VORTALIS"), arq, QString()));
        // Releasing a refused holder must not remove what another put at the name; the check after
        // it proves this.
        DestravarJanela(1, QStringLiteral("VORTALIS"), arq);
        EXPECT_EQ(testfiles::readAll(victim), QByteArray("privado\r\n"));
        EXPECT_TRUE(QFileInfo(lock).isSymLink() || QFileInfo::exists(lock)) << "what was put there is gone";
        // Cleared so the next case can put its own kind of entry at the same name.
        ASSERT_TRUE(QFile::remove(lock));
    }
}

namespace {
// Instances racing for the lock, each a process of its own (lock_contender).
class Contenders {
public:
    // All processes are made before any starts, then all are started, then each is awaited, so
    // their attempts at the lock come as close together as the tests can make them.
    Contenders(int count, const QString& workDir) {
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setWorkingDirectory(workDir);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            processes.push_back(std::move(p));
        }
        for (auto& p : processes)
            p->start(QCoreApplication::applicationDirPath() + QStringLiteral("/lock_contender"), {});
        for (auto& p : processes)
            p->waitForStarted();
    }
    // Each contender is asked to end, gets ten seconds, is killed if it is still running, and is
    // then reaped.
    ~Contenders() {
        for (auto& p : processes) {
            p->closeWriteChannel();
            if (!p->waitForFinished(10000)) p->kill();
            p->waitForFinished();
        }
    }

    // Reading consumes standard output, so each process's output is kept in the map; once "held"
    // has appeared it stays true. The zero wait polls without blocking.
    bool held(QProcess& p) {
        p.waitForReadyRead(0);
        output[&p] += p.readAllStandardOutput();
        return output[&p].contains("held");
    }
    // The first contender that holds the lock, or none when the time is up.
    QProcess* firstHolder() {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            for (auto& p : processes) {
                if (held(*p)) return p.get();
                p->waitForReadyRead(1);
            }
        }
        return nullptr;
    }
    // Ends every contender but the holder, and counts those that held the lock beside it.
    int othersThatHeld(QProcess* holder) {
        // All the others are told to end first so they finish in parallel. A contender counts as
        // having held the lock if it printed "held" or exited with code 0.
        int count = 0;
        for (auto& p : processes)
            if (p.get() != holder) p->closeWriteChannel();
        for (auto& p : processes) {
            if (p.get() == holder) continue;
            p->waitForFinished(30000);
            if (held(*p) || p->exitCode() == 0) ++count;
        }
        return count;
    }

    std::vector<std::unique_ptr<QProcess>> processes;
    // Keyed by process pointer; the unique_ptrs keep each pointer valid for the object's life.
    std::map<QProcess*, QByteArray> output;
};
} // namespace

// Two cases of five rounds each: six contenders start together, and in the "one closing" case a
// single earlier holder is told to end just after they start, so they race with its release.
TEST_F(InstanceLock, ExactlyOneOfManyInstancesStartedAtOnceHoldsTheLock) {
    constexpr int kRounds = 5;
    constexpr int kInstances = 6;
    struct Case {
        const char* name;
        bool whileOneCloses;
    };
    for (const Case& c : {Case{"none running", false}, Case{"one closing", true}}) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            std::unique_ptr<Contenders> closing;
            if (c.whileOneCloses) {
                closing = std::make_unique<Contenders>(1, dir.path());
                ASSERT_NE(closing->firstHolder(), nullptr);
            }
            Contenders racing(kInstances, dir.path());
            if (closing) closing->processes.front()->closeWriteChannel(); // releases while they try
            QProcess* holder = racing.firstHolder();
            ASSERT_NE(holder, nullptr);
            // Zero means no second process held the lock while the first did.
            EXPECT_EQ(racing.othersThatHeld(holder), 0);
            // The holder's file is the lock file of the working directory.
            EXPECT_TRUE(QFile::exists(QStringLiteral("ATIVO_VORTALIS.001")));
            holder->closeWriteChannel();
            ASSERT_TRUE(holder->waitForFinished(30000));
            // The holder's ending removed its lock file.
            EXPECT_FALSE(QFile::exists(QStringLiteral("ATIVO_VORTALIS.001")));
        }
    }
}

// Four contenders run in relay mode with the argument 500; success is judged only by each one's
// exit code within two minutes, and no lock file may remain afterwards.
TEST_F(InstanceLock, HandedOnThousandsOfTimesNeverHasTwoHolders) {
    std::vector<std::unique_ptr<QProcess>> relays;
    for (int i = 0; i < 4; ++i) {
        relays.push_back(std::make_unique<QProcess>());
        relays.back()->setWorkingDirectory(dir.path());
        relays.back()->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    for (auto& p : relays)
        p->start(QCoreApplication::applicationDirPath() + QStringLiteral("/lock_contender"),
                 {QStringLiteral("relay"), QStringLiteral("500")});
    for (auto& p : relays) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("ATIVO_VORTALIS.001")));
}

namespace {
// The folder path is built on PastaExecutavel, so markers are made where the program would make
// them and not in the test's working directory.
class Markers : public ::testing::Test {
protected:
    QString folder() const { return PastaExecutavel() + QStringLiteral("ControleCatraca"); }
    void SetUp() override {
        // A plain file or link at the folder's name is removed first; removeRecursively then
        // handles a directory. Clearing the log lets each test see only its own lines.
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        testlog::clear();
    }
    void TearDown() override {
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
    }
};
} // namespace

TEST_F(Markers, CreatedOnceWithItsLogLine) {
    CriarArquivoErro(QStringLiteral("10061.error"), QStringLiteral("10061"));
    const QString path = folder() + QStringLiteral("/10061.error");
    const QByteArray content = testfiles::readAll(path);
    // The short date, a blank and the long time, as the regional settings write them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n$"))
                    .match(QString::fromLatin1(content))
                    .hasMatch())
        << content.constData();
    // The log line carries the second argument, the error code, not the marker's file name.
    EXPECT_EQ(testlog::texts(), QStringList{QStringLiteral("Arquivo de erro criado Código do erro: 10061")});

    // A second call for an existing marker logs nothing and leaves its content as it was.
    CriarArquivoErro(QStringLiteral("10061.error"), QStringLiteral("10061"));
    EXPECT_EQ(testlog::texts().size(), 1);
    EXPECT_EQ(testfiles::readAll(path), content);
}

TEST_F(Markers, UnwritableMarkerIsAnIoErrorAfterItsLogLine) {
    QDir(folder()).removeRecursively();
    // The folder is gone, so making the marker fails with EInOutError, yet the log line is already
    // written, since the line comes before the attempt.
    EXPECT_THROW(CriarArquivoErro(QStringLiteral("00001.error"), QStringLiteral("00001.error")), EInOutError);
    EXPECT_EQ(testlog::texts(),
              QStringList{QStringLiteral("Arquivo de erro criado Código do erro: 00001.error")});
}

// Operators clear one another's markers: one of them may put a link at a marker's name, before
// the program looks or between its look and its create. The link counts as the marker, and the
// program never writes or makes anything where it leads.
TEST_F(Markers, ALinkAtAMarkersNameIsNeverFollowed) {
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("privado"));
    testfiles::write(victim, "privado\r\n");
    const QString missing = elsewhere.filePath(QStringLiteral("missing"));
    const QString marker = folder() + QStringLiteral("/10061.error");
    // Both an existing target and a missing one are tried: the link counts as the marker either
    // way, so nothing is logged, the victim is untouched and the missing target is never created.
    for (const QString& target : {victim, missing}) {
        SCOPED_TRACE(target.toStdString());
        testlog::clear();
        ASSERT_TRUE(QFile::link(target, marker));
        CriarArquivoErro(QStringLiteral("10061.error"), QStringLiteral("10061"));
        EXPECT_TRUE(testlog::texts().isEmpty());
        EXPECT_EQ(testfiles::readAll(victim), QByteArray("privado\r\n"));
        EXPECT_FALSE(QFileInfo::exists(missing));
        ASSERT_TRUE(QFile::remove(marker));
    }
}

TEST_F(Markers, ALinkPutThereAfterTheLookIsNeverFollowed) {
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("privado"));
    testfiles::write(victim, "privado\r\n");
    const QString marker = folder() + QStringLiteral("/10061.error");
    // The program looks, then writes its log line, then makes the marker: the log is held so that
    // the link comes between the look and the make.
    GravarLogTXT(QStringLiteral("o log existe"));
    platform::ExclusiveFile log;
    ASSERT_EQ(log.open(testlog::path().toStdString(), platform::ExclusiveFile::Mode::Append),
              platform::ExclusiveFile::OpenResult::Ok);
    OpenWatch opens(testlog::path());
    ASSERT_TRUE(opens.watching());
    // The failure is captured in the thread and checked on the test's thread.
    std::exception_ptr failure;
    std::thread program([&] {
        try {
            CriarArquivoErro(QStringLiteral("10061.error"), QStringLiteral("10061"));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const bool waiting = opens.waitFor(2);
    // The link is put at the marker's name while the program waits on the held log, then the log
    // is released so the program can go on and make the marker.
    const bool linked = QFile::link(victim, marker);
    log.close();
    program.join();
    // Asserted only after join: returning early with a joinable std::thread would call
    // std::terminate.
    ASSERT_TRUE(waiting && linked);
    EXPECT_FALSE(failure) << "made meanwhile: the marker is there";
    EXPECT_EQ(testfiles::readAll(victim), QByteArray("privado\r\n"));
    EXPECT_TRUE(QFileInfo(marker).isSymLink());
    // Exactly one line: the program logged once even though the marker appeared between its look
    // and its make.
    EXPECT_EQ(testlog::startingWith(QStringLiteral("Arquivo de erro criado")).size(), 1);
}
