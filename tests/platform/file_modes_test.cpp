// The modes of the files the program makes where there are modes: the operators of a terminal
// share the log, marker and working folders through a group, so every file made there must be
// writable by the group whatever the umask of the operator whose program made it.
#include "../support/NoNewFiles.h"
#include "platform/textfile.h"
#include "side.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::ExclusiveFile;
using Result = ExclusiveFile::OpenResult;
using Mode = ExclusiveFile::Mode;

namespace {
// Sets the process's umask for as long as it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The three ways the program makes a file: a log line, the instance lock, a marker.
struct Maker {
    const char* name;
    bool (*make)(const std::string& path);
};

bool openAndWrite(const std::string& path, Mode mode) {
    ExclusiveFile file;
    return file.open(path, mode) == Result::Ok && file.write("x\r\n") && file.close();
}

const Maker kMakers[] = {
    {"log line", [](const std::string& path) { return openAndWrite(path, Mode::Append); }},
    {"instance lock", [](const std::string& path) { return openAndWrite(path, Mode::Replace); }},
    {"marker",
     [](const std::string& path) {
         return platform::createFile(path, "x\r\n") != platform::CreateResult::Failed;
     }},
};
} // namespace

TEST(FileModes, AFileMadeIsGroupWritableWhateverTheUmask) {
    const struct {
        mode_t umask;
        mode_t expected;
    } kUmasks[] = {{022, 0664}, {077, 0660}, {027, 0660}, {002, 0664}};
    for (const Maker& maker : kMakers) {
        for (const auto& u : kUmasks) {
            SCOPED_TRACE(std::string(maker.name) + ", umask 0" + std::to_string(u.umask));
            side::WorkFolder work;
            const std::string path = work.path("made");
            {
                Umask umask(u.umask);
                ASSERT_TRUE(maker.make(path));
            }
            EXPECT_EQ(modeOf(path), u.expected);
        }
    }
}

// A file that is there already is written as it is, or not at all (a marker): the site's mode
// stays.
TEST(FileModes, AnExistingFileKeepsItsMode) {
    for (const Maker& maker : kMakers) {
        for (mode_t mode : {0600, 0644, 0660}) {
            SCOPED_TRACE(std::string(maker.name) + ", mode 0" + std::to_string(mode));
            side::WorkFolder work;
            const std::string path = work.path("there");
            work.write("there", "old\r\n");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            Umask umask(022);
            ASSERT_TRUE(maker.make(path));
            EXPECT_EQ(modeOf(path), mode);
        }
    }
}

// The activity log on a terminal is made only by the system: a program that finds it missing
// there is told so, apart from any other failure, and a marker is not made.
TEST(FileModes, AMissingFileThatMayNotBeMadeIsMissing) {
    side::WorkFolder work;
    work.makeFolder("Log");
    const std::string path = work.path("Log") + side::kSeparator + "Vortalis.LOG";
    {
        NoNewFiles noNewFiles(work.path("Log"));
        ASSERT_TRUE(noNewFiles.holds());
        for (Mode mode : {Mode::Append, Mode::Replace}) {
            ExclusiveFile file;
            EXPECT_EQ(file.open(path, mode), Result::Missing);
        }
        EXPECT_EQ(platform::createFile(path, "x"), platform::CreateResult::Failed);
    }
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}
