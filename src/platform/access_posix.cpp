// Linux lists every lock the kernel holds in /proc/locks, with the holder's process and the
// locked file's device and inode: reading it takes no lock, so a program that starts meanwhile
// is never refused because of the question.
#include "platform/access.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {
bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a line of /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF") is a lock
// held on the file; its holder's number goes to pid. Waiters ("1: -> FLOCK ...") hold nothing.
bool holds(const std::string& line, const struct stat& file, long& pid) {
    std::istringstream in(line);
    std::string number, kind, mode, access, device;
    if (!(in >> number >> kind) || kind == "->") return false;
    if (!(in >> mode >> access >> pid >> device)) return false;
    unsigned deviceMajor = 0, deviceMinor = 0;
    unsigned long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%lu", &deviceMajor, &deviceMinor, &inode) != 3) return false;
    return deviceMajor == major(file.st_dev) && deviceMinor == minor(file.st_dev) && inode == file.st_ino;
}
} // namespace

bool canWrite(const std::string& path) {
    // A folder must also be searchable for a file to be made in it.
    const int mode = isDir(path) ? W_OK | X_OK : W_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

bool canRead(const std::string& path) {
    const int mode = isDir(path) ? R_OK | X_OK : R_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string accountName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const uid_t uid = ::geteuid();
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

LockState lockState(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return {errno == ENOENT ? LockState::Kind::Absent : LockState::Kind::Unknown};
    std::ifstream locks("/proc/locks");
    if (!locks) return {};
    for (std::string line; std::getline(locks, line);) {
        long pid = 0;
        if (holds(line, file, pid)) return {LockState::Kind::Held, pid};
    }
    return {LockState::Kind::Free};
}

} // namespace platform
