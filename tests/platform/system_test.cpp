// The executable's path and drive, drive C:, the version and the sleep.
#include "platform/os.h"
#include "side.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {
const std::string kBinary = side::kWindows ? "platform_test.exe" : "platform_test";
} // namespace

TEST(System, ExecutablePathFolderAndDrive) {
    const std::string path = platform::executablePath();
    const std::string dir = platform::executableDir();
    EXPECT_TRUE(platform::fileExists(path)) << path;
    EXPECT_EQ(path, dir + kBinary);
    EXPECT_TRUE(platform::dirExists(dir)) << dir;
    EXPECT_EQ(dir.back(), side::kSeparator);
    // Windows takes the drive from the executable's path; elsewhere there is one tree, and the
    // drive is the folder that stands for drive C:.
    const struct {
        const char* variable;
        side::PerSide<std::string> drive;
    } cases[] = {
        {nullptr, {"/", path.substr(0, 3)}},
        {"/tmp/site", {"/tmp/site/", path.substr(0, 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable == nullptr ? "no variable" : c.variable);
        side::setEnv("VORTALIS_DRIVE_C", c.variable);
        EXPECT_EQ(platform::executableDrive(), c.drive.here());
    }
    side::setEnv("VORTALIS_DRIVE_C", nullptr);
}

TEST(System, DriveOfAPath) {
    const struct {
        const char* path;
        const char* drive;
    } cases[] = {
        {"C:\\Vortalis\\Vortalis.exe", "C:\\"},
        {"c:\\Vortalis\\Vortalis.exe", "c:\\"},
        {"D:/Vortalis/Vortalis.exe", "D:\\"},
        {"D:", "D:\\"},
        {"\\\\SRV01\\Nutrava\\Vortalis\\Vortalis.exe", "\\\\SRV01\\Nutrava\\"},
        {"\\\\SRV01\\Nutrava", "\\\\SRV01\\Nutrava\\"},
        {"//SRV01/Nutrava/Vortalis.exe", "\\\\SRV01\\Nutrava\\"},
        {"\\\\SRV01", ""},
        {"\\\\SRV01\\", ""},
        {"\\\\\\Nutrava", ""},
        {"\\Vortalis\\Vortalis.exe", ""},
        {"/usr/lib/vortalis/vortalis", ""},
        {"Vortalis.exe", ""},
        {"1:\\x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::driveOf(c.path), c.drive);
    }
}

TEST(System, DriveC) {
    const struct {
        const char* name;
        const char* variable;
        side::PerSide<std::string> drive;
    } cases[] = {
        {"no variable", nullptr, {"/", "C:\\"}},
        {"an empty variable", "", {"/", "C:\\"}},
        {"a folder", "/tmp/site", {"/tmp/site/", "C:\\"}},
        {"a folder with its separator", "/tmp/site/", {"/tmp/site/", "C:\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        side::setEnv("VORTALIS_DRIVE_C", c.variable);
        EXPECT_EQ(platform::driveC(), c.drive.here());
    }
    side::setEnv("VORTALIS_DRIVE_C", nullptr);
}

// Without a manifest that names newer versions, Windows reports 6.2 from 8 on; Wine reports 6.1,
// which the program's version label reads as "7". Elsewhere there is no version at all.
TEST(System, Version) {
    const platform::OsVersion v = platform::osVersion();
    if (!side::kWindows) {
        EXPECT_EQ(v.platformId, 0);
        EXPECT_EQ(v.major, 0);
        EXPECT_EQ(v.minor, 0);
    } else if (side::underWine()) {
        EXPECT_EQ(v.platformId, 2);
        EXPECT_EQ(v.major, 6);
        EXPECT_EQ(v.minor, 1);
    } else {
        EXPECT_EQ(v.platformId, 2);
        EXPECT_GE(v.major, 6);
    }
}

// A count of no time returns; a negative one must not turn into a wait of weeks: each is back
// long before a minute is up. A count of time sleeps at least about that long (Windows may wake
// a clock tick early).
TEST(System, SleepReturns) {
    for (int ms : {0, -1, -1000}) {
        SCOPED_TRACE(ms);
        // Whether the sleeping thread ran at all, and whether its sleep came back.
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto back = std::make_shared<std::atomic<bool>>(false);
        std::thread sleeper([ms, started, back] {
            *started = true;
            platform::sleepMs(ms);
            *back = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!*back && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(*started);
        EXPECT_TRUE(*back);
        // A thread that is back is joined before the next starts: under Wine, a detached thread
        // still ending has been seen to keep the next one from coming back at all. One that is not
        // back is left to itself: a sleep of weeks must not hold the suite.
        if (*back)
            sleeper.join();
        else
            sleeper.detach();
    }
    const auto start = std::chrono::steady_clock::now();
    platform::sleepMs(100);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
}
