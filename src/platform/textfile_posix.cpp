#include "platform/textfile.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {
// Code points of the bytes 0x80..0x9F in Windows-1252; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr int kOpenAttempts = 100;

// Every open here: no link followed at the name, no wait on a FIFO, no controlling terminal.
constexpr int kSafeOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A descriptor owned for one scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The folder part of a path ("." for a bare name) and the name in it.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Makes a file that no name held, group-writable whatever the umask: the activity log, the
// markers and the instance lock live in folders that the operators' group shares, and every
// operator's program must write them. -1 with errno set on failure.
int createNew(int folder, const std::string& name, int flags) {
    const int fd = ::openat(folder, name.c_str(), flags | kSafeOpen | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return -1;
    struct stat made {};
    if (::fstat(fd, &made) != 0 || ::fchmod(fd, (made.st_mode & 07777) | S_IRGRP | S_IWGRP) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Whether the name in the folder, not followed, is the open file.
bool sameFile(int fd, int folder, const std::string& name) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Whether an open file that was there already may be written as the mode's: a plain file and,
// for the instance lock, the folder's own (one name, the folder's group).
bool mayWrite(int fd, int folder, ExclusiveFile::Mode mode) {
    struct stat file {
    }, dir{};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
    if (mode == ExclusiveFile::Mode::Append) return true;
    return file.st_nlink == 1 && ::fstat(folder, &dir) == 0 && file.st_gid == dir.st_gid;
}

bool writeAll(int fd, std::string_view bytes, std::size_t* written = nullptr) {
    std::size_t done = 0;
    bool complete = true;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr) *written = done;
    return complete;
}
} // namespace

std::string toCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // The five bytes the code page leaves undefined stand for the control characters of
        // the same number, both ways, as on Windows.
        const bool undefinedByte = c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] == 0;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || undefinedByte) {
            out += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        for (size_t i = 0; i < kHigh.size(); ++i)
            if (kHigh[i] != 0 && kHigh[i] == c) byte = static_cast<char>(0x80 + i);
        out += byte;
    }
    return out;
}

std::u16string fromCp1252(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        auto u = static_cast<unsigned char>(b);
        char16_t high = (u >= 0x80 && u < 0xA0) ? kHigh[u - 0x80] : 0;
        out += high != 0 ? high : static_cast<char16_t>(u);
    }
    return out;
}

ExclusiveFile::~ExclusiveFile() {
    close();
}

ExclusiveFile::OpenResult ExclusiveFile::open(const std::string& path, Mode mode) {
    close();
    const auto [folderPath, name] = splitPath(path);
    Descriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return errno == ENOENT ? OpenResult::NoFolder : OpenResult::Failed;
    const int flags = O_WRONLY | (mode == Mode::Append ? O_APPEND : 0);
    // Made by another writer between a failed open and a failed create, or removed by a holder
    // between the open and the lock: the name is opened again.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        Descriptor file(::openat(folder.get(), name.c_str(), flags | kSafeOpen));
        if (file.get() < 0) {
            if (errno != ENOENT) return OpenResult::Failed;
            file.reset(createNew(folder.get(), name, flags));
            if (file.get() < 0) {
                if (errno == EEXIST) continue;
                if (errno == EACCES || errno == EPERM || errno == EROFS) return OpenResult::Missing;
                return errno == ENOENT ? OpenResult::NoFolder : OpenResult::Failed;
            }
        } else if (!mayWrite(file.get(), folder.get(), mode)) {
            return OpenResult::Failed;
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? OpenResult::Busy : OpenResult::Failed;
        if (!sameFile(file.get(), folder.get(), name)) continue;
        if (mode == Mode::Replace && ::ftruncate(file.get(), 0) != 0) return OpenResult::Failed;
        handle_ = file.release();
        return OpenResult::Ok;
    }
    return OpenResult::Failed;
}

bool ExclusiveFile::holds(const std::string& path) const {
    if (!isOpen()) return false;
    const auto [folderPath, name] = splitPath(path);
    Descriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.get() >= 0 && sameFile(static_cast<int>(handle_), folder.get(), name);
}

bool ExclusiveFile::write(std::string_view bytes, std::size_t* written) {
    if (written != nullptr) *written = 0;
    return isOpen() && writeAll(static_cast<int>(handle_), bytes, written);
}

bool ExclusiveFile::close() {
    if (!isOpen()) return false;
    const int fd = static_cast<int>(handle_);
    handle_ = kNoHandle;
    return ::close(fd) == 0;
}

CreateResult createFile(const std::string& path, std::string_view bytes) {
    const auto [folderPath, name] = splitPath(path);
    Descriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return CreateResult::Failed;
    Descriptor file(createNew(folder.get(), name, O_WRONLY));
    if (file.get() < 0) {
        struct stat there {};
        const bool taken = errno == EEXIST &&
                           ::fstatat(folder.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                           !S_ISDIR(there.st_mode);
        return taken ? CreateResult::Exists : CreateResult::Failed;
    }
    const bool written = writeAll(file.get(), bytes);
    return ::close(file.release()) == 0 && written ? CreateResult::Created : CreateResult::Failed;
}

} // namespace platform
