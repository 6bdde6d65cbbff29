// Files held open for writing: the activity log for one line at a time, the instance lock for a
// whole run. Share modes apply to each open, so one process shows what two processes would.
#include "platform/os.h"
#include "platform/textfile.h"
#include "side.h"

#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using platform::ExclusiveFile;
using Result = ExclusiveFile::OpenResult;
using Mode = ExclusiveFile::Mode;

namespace {
enum class Before { Nothing, Content, HeldByAnother, NoFolder, AFolder };

struct OpenCase {
    const char* name;
    Before before;
    Mode mode;
    Result result;
    // The file afterwards; the opener writes "new\r\n" when it gets in.
    const char* content;
};

const OpenCase kOpenCases[] = {
    {"new file, append", Before::Nothing, Mode::Append, Result::Ok, "new\r\n"},
    {"new file, replace", Before::Nothing, Mode::Replace, Result::Ok, "new\r\n"},
    {"existing file, append", Before::Content, Mode::Append, Result::Ok, "old\r\nnew\r\n"},
    {"existing file, replace", Before::Content, Mode::Replace, Result::Ok, "new\r\n"},
    {"held, append", Before::HeldByAnother, Mode::Append, Result::Busy, "held\r\n"},
    // A refused writer never clears the holder's line.
    {"held, replace", Before::HeldByAnother, Mode::Replace, Result::Busy, "held\r\n"},
    {"missing folder", Before::NoFolder, Mode::Append, Result::NoFolder, nullptr},
    {"a folder by that name", Before::AFolder, Mode::Replace, Result::Failed, nullptr},
};
} // namespace

TEST(ExclusiveFile, OpenOutcomes) {
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.name);
        side::WorkFolder work;
        std::string path = work.path("Vortalis.LOG");
        ExclusiveFile holder;
        switch (c.before) {
        case Before::Nothing:
            break;
        case Before::Content:
            work.write("Vortalis.LOG", "old\r\n");
            break;
        case Before::HeldByAnother:
            ASSERT_EQ(holder.open(path, Mode::Replace), Result::Ok);
            ASSERT_TRUE(holder.write("held\r\n"));
            break;
        case Before::NoFolder:
            path = work.path("Log") + side::kSeparator + "Vortalis.LOG";
            break;
        case Before::AFolder:
            work.makeFolder("Vortalis.LOG");
            break;
        }
        ExclusiveFile file;
        ASSERT_EQ(file.open(path, c.mode), c.result);
        EXPECT_EQ(file.isOpen(), c.result == Result::Ok);
        if (file.isOpen()) {
            EXPECT_TRUE(file.write("new\r\n"));
            EXPECT_TRUE(file.close());
        }
        if (c.content != nullptr)
            EXPECT_EQ(work.read("Vortalis.LOG"), c.content);
        else
            EXPECT_FALSE(platform::fileExists(path));
    }
}

TEST(ExclusiveFile, ReadersAreLetInWhileItIsHeld) {
    side::WorkFolder work;
    ExclusiveFile lock;
    ASSERT_EQ(lock.open(work.path("ATIVO_VORTALIS.001"), Mode::Replace), Result::Ok);
    ASSERT_TRUE(lock.write("VORTALIS 1 ATIVADO EM 08/12/2021 14:03:07\r\n"));
    // Written through at once: another process reads who holds the lock and since when.
    EXPECT_EQ(work.read("ATIVO_VORTALIS.001"), "VORTALIS 1 ATIVADO EM 08/12/2021 14:03:07\r\n");
    ExclusiveFile second;
    EXPECT_EQ(second.open(work.path("ATIVO_VORTALIS.001"), Mode::Replace), Result::Busy);
}

TEST(ExclusiveFile, LettingGoLetsTheNextWriterIn) {
    side::WorkFolder work;
    const std::string path = work.path("Vortalis.LOG");
    {
        ExclusiveFile first;
        ASSERT_EQ(first.open(path, Mode::Append), Result::Ok);
        ASSERT_TRUE(first.write("one\r\n"));
    } // closed on destruction
    ExclusiveFile second;
    ASSERT_EQ(second.open(path, Mode::Append), Result::Ok);
    ASSERT_TRUE(second.write("two\r\n"));
    EXPECT_TRUE(second.close());
    EXPECT_EQ(work.read("Vortalis.LOG"), "one\r\ntwo\r\n");

    // Nothing open: nothing to write, nothing to close.
    EXPECT_FALSE(second.isOpen());
    EXPECT_FALSE(second.write("three\r\n"));
    EXPECT_FALSE(second.close());
    // Opening again closes what was open before.
    ASSERT_EQ(second.open(path, Mode::Append), Result::Ok);
    ASSERT_EQ(second.open(work.path("other"), Mode::Append), Result::Ok);
    ExclusiveFile third;
    EXPECT_EQ(third.open(path, Mode::Append), Result::Ok);
}

TEST(ExclusiveFile, HoldsOnlyTheFileItHasOpen) {
    side::WorkFolder work;
    work.write("other", "x");
    ExclusiveFile lock;
    EXPECT_FALSE(lock.holds(work.path("ATIVO_VORTALIS.001")));
    ASSERT_EQ(lock.open(work.path("ATIVO_VORTALIS.001"), Mode::Replace), Result::Ok);
    EXPECT_TRUE(lock.holds(work.path("ATIVO_VORTALIS.001")));
    EXPECT_FALSE(lock.holds(work.path("other")));
    EXPECT_FALSE(lock.holds(work.path("missing")));
    // A link to the held file is another name's entry, never followed.
    if (side::makeLink(work.path("ATIVO_VORTALIS.001"), work.path("link"))) {
        EXPECT_FALSE(lock.holds(work.path("link")));
    }
    EXPECT_TRUE(lock.close());
    EXPECT_FALSE(lock.holds(work.path("ATIVO_VORTALIS.001")));
}

// The instance lock is removed by its holder before it lets go, so that no other instance's
// file is ever removed in its place.
TEST(ExclusiveFile, TheHolderMayRemoveItsFileBeforeLettingGo) {
    side::WorkFolder work;
    const std::string path = work.path("ATIVO_VORTALIS.001");
    ExclusiveFile lock;
    ASSERT_EQ(lock.open(path, Mode::Replace), Result::Ok);
    EXPECT_TRUE(platform::deleteFile(path));
    EXPECT_TRUE(lock.close());
    EXPECT_FALSE(platform::fileExists(path));
    ExclusiveFile next;
    EXPECT_EQ(next.open(path, Mode::Replace), Result::Ok);
}

TEST(CreateFile, MakesANewFileInOneGo) {
    side::WorkFolder work;
    EXPECT_EQ(platform::createFile(work.path("00001.error"), "08/12/2021 14:03:07\r\n"),
              platform::CreateResult::Created);
    EXPECT_EQ(work.read("00001.error"), "08/12/2021 14:03:07\r\n");
    EXPECT_EQ(platform::createFile(work.path("missing") + side::kSeparator + "00001.error", "x"),
              platform::CreateResult::Failed);
}

// The folders that hold the lock and the markers are shared by the operators of a terminal, who
// clear one another's markers: whatever one of them put at a name, another's program writes
// nothing but its own file. The case's victim is a file elsewhere that the thing at the name may
// lead to; it must stay as it was.
namespace {
enum class There {
    Nothing,
    File,
    LinkToVictim,
    LinkToMissing,
    HardLinkOfVictim,
    Fifo,
    FifoWithReader,
    FileOfOtherGroup,
    HeldFile,
    Folder
};

// What one way of writing the name does: the result, and the content of the victim (or of the
// file at the name when the case has no victim) afterwards; nullptr where the open leaves it
// missing.
struct Outcome {
    Result result;
    const char* content;
};
struct Created {
    platform::CreateResult result;
    const char* content;
};

struct NameCase {
    const char* name;
    There there;
    Outcome append;  // the activity log
    Outcome replace; // the instance lock
    Created create;  // a marker
};

constexpr const char* kVictim = "victim\r\n";
constexpr auto kMade = platform::CreateResult::Created;
constexpr auto kThere = platform::CreateResult::Exists;
constexpr auto kNotMade = platform::CreateResult::Failed;

const NameCase kNameCases[] = {
    {"nothing", There::Nothing, {Result::Ok, "new\r\n"}, {Result::Ok, "new\r\n"}, {kMade, "new\r\n"}},
    {"a file", There::File, {Result::Ok, "old\r\nnew\r\n"}, {Result::Ok, "new\r\n"}, {kThere, "old\r\n"}},
    {"a link to another's file",
     There::LinkToVictim,
     {Result::Failed, kVictim},
     {Result::Failed, kVictim},
     {kThere, kVictim}},
    // Nothing is made where the link leads.
    {"a link to a missing file",
     There::LinkToMissing,
     {Result::Failed, nullptr},
     {Result::Failed, nullptr},
     {kThere, nullptr}},
    // A second name of the log is still the log, which another operator could write anyway; the
    // lock is emptied, so it must have no other name.
    {"a second name of another's file",
     There::HardLinkOfVictim,
     {Result::Ok, "victim\r\nnew\r\n"},
     {Result::Failed, kVictim},
     {kThere, kVictim}},
    // Neither written nor waited on, with or without a reader at the other end.
    {"a FIFO", There::Fifo, {Result::Failed, nullptr}, {Result::Failed, nullptr}, {kThere, nullptr}},
    {"a FIFO that is read",
     There::FifoWithReader,
     {Result::Failed, nullptr},
     {Result::Failed, nullptr},
     {kThere, nullptr}},
    // Not the lock of the folder's programs: moved there from elsewhere.
    {"a file of another group",
     There::FileOfOtherGroup,
     {Result::Ok, "old\r\nnew\r\n"},
     {Result::Failed, "old\r\n"},
     {kThere, "old\r\n"}},
    {"a file held by another writer",
     There::HeldFile,
     {Result::Busy, "held\r\n"},
     {Result::Busy, "held\r\n"},
     {kThere, "held\r\n"}},
    {"a folder", There::Folder, {Result::Failed, nullptr}, {Result::Failed, nullptr}, {kNotMade, nullptr}},
};

// Puts the case's thing at the name; false where the side cannot make it.
bool put(There there, const side::WorkFolder& work, const std::string& name, ExclusiveFile& holder,
         std::unique_ptr<side::FifoReader>& reader) {
    const std::string at = work.path(name);
    switch (there) {
    case There::Nothing:
        return true;
    case There::File:
        work.write(name, "old\r\n");
        return true;
    case There::LinkToVictim:
        return side::makeLink(work.path("victim"), at);
    case There::LinkToMissing:
        return side::makeLink(work.path("missing"), at);
    case There::HardLinkOfVictim:
        return side::makeHardLink(work.path("victim"), at);
    case There::Fifo:
        return side::makeFifo(at);
    case There::FifoWithReader:
        if (!side::makeFifo(at)) return false;
        reader = std::make_unique<side::FifoReader>(at);
        return reader->reading();
    case There::FileOfOtherGroup:
        work.write(name, "old\r\n");
        return side::giveOtherGroup(at);
    case There::HeldFile:
        return holder.open(at, Mode::Replace) == Result::Ok && holder.write("held\r\n");
    case There::Folder:
        work.makeFolder(name);
        return true;
    }
    return false;
}

// What the case looks at afterwards: the victim where there is one, else the name itself.
std::string watched(There there) {
    switch (there) {
    case There::LinkToVictim:
    case There::HardLinkOfVictim:
        return "victim";
    case There::LinkToMissing:
        return "missing";
    default:
        return "name";
    }
}

bool isFileThere(const side::WorkFolder& work, const std::string& name) {
    return platform::fileExists(work.path(name));
}
} // namespace

TEST(SharedFolder, WhateverIsAtTheNameOnlyTheProgramsOwnFileIsWritten) {
    enum class Way { Append, Replace, Create };
    for (const NameCase& c : kNameCases) {
        for (Way way : {Way::Append, Way::Replace, Way::Create}) {
            const char* wayName = way == Way::Append ? "append" : way == Way::Replace ? "replace" : "create";
            SCOPED_TRACE(std::string(c.name) + ", " + wayName);
            side::WorkFolder work;
            work.write("victim", kVictim);
            ExclusiveFile holder;
            std::unique_ptr<side::FifoReader> reader;
            if (!put(c.there, work, "name", holder, reader)) {
                std::cout << "[ skipped  ] " << c.name << ": not made on this side\n";
                break;
            }
            const std::string path = work.path("name");
            const char* expected = nullptr;
            if (way == Way::Create) {
                EXPECT_EQ(platform::createFile(path, "new\r\n"), c.create.result);
                expected = c.create.content;
            } else {
                const Outcome& o = way == Way::Append ? c.append : c.replace;
                ExclusiveFile file;
                ASSERT_EQ(file.open(path, way == Way::Append ? Mode::Append : Mode::Replace), o.result);
                EXPECT_EQ(file.isOpen(), o.result == Result::Ok);
                if (file.isOpen()) {
                    EXPECT_TRUE(file.write("new\r\n"));
                    EXPECT_TRUE(file.close());
                }
                expected = o.content;
            }
            const std::string target = watched(c.there);
            if (expected != nullptr) {
                EXPECT_EQ(work.read(target), expected);
            } else if (target != "name") { // a FIFO or a folder is left as it is
                EXPECT_FALSE(isFileThere(work, target)) << target << " was made";
            }
            if (target != "victim") {
                EXPECT_EQ(work.read("victim"), kVictim);
            }
        }
    }
}

// Another process, as a second instance of the program is: it is kept out while the file is
// held, and a holder that ends without closing leaves the file free.
TEST(ExclusiveFile, BetweenProcesses) {
    side::WorkFolder work;
    const std::string held = work.path("held"), left = work.path("left");
    ExclusiveFile holder;
    ASSERT_EQ(holder.open(held, Mode::Replace), Result::Ok);
    EXPECT_EQ(side::runHolder("try", held), 0);
    ASSERT_EQ(side::runHolder("leave", left), 0);
    ExclusiveFile next;
    EXPECT_EQ(next.open(left, Mode::Append), Result::Ok);
    EXPECT_EQ(work.read("left"), "left\r\n");
}
