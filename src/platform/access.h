#pragma once
// Questions about files and this account that change nothing: whether this account may write or
// read a path, by the system's own rules, without making or opening anything for writing; who
// holds the exclusive lock of an ExclusiveFile, without taking it. Plain C++ with no Qt, one
// implementation per platform behind this header (access_posix.cpp, access_win.cpp).
#include <string>

namespace platform {

// For a folder: whether this account may make files in it; for a file: whether it may write it.
bool canWrite(const std::string& path);
bool canRead(const std::string& path);

// The name of the account the process runs as.
std::string accountName();

struct LockState {
    enum class Kind {
        Absent,  // no file of that name
        Free,    // the file is there and nobody holds it
        Held,    // a process holds it; pid is its number, 0 where the system does not tell
        Unknown, // the system did not say
    };
    Kind kind = Kind::Unknown;
    long pid = 0;
};
LockState lockState(const std::string& path);

} // namespace platform
