#pragma once
// A full disk under the activity log: the log stays the plain file it was, and from the moment
// the disk fills every line written to it fails, as on a full disk. A limit on the size of the
// files a process writes, at the log's size, stands in for the full disk; its signal is ignored,
// so a write that meets the limit fails instead of ending the process. The log is first filled
// up to a few kilobytes, so that the small files the program makes meanwhile (a marker, the
// instance lock) still fit under the limit.
#include <QFile>
#include <QString>
#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

namespace fulldisk {

constexpr qint64 kRoomForSmallFiles = 4096;

// Fills the log up to the small files' room, with one line; returns its size.
inline qint64 fill(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::Append)) return 0;
    if (file.size() < kRoomForSmallFiles)
        file.write(QByteArray(kRoomForSmallFiles - file.size() - 2, '.') + "\r\n");
    return file.size();
}

// Limits the size of the files a process writes (0: this one); false when the system refuses.
inline bool limit(pid_t process, qint64 bytes) {
    rlimit now{};
    if (bytes <= 0 || ::prlimit(process, RLIMIT_FSIZE, nullptr, &now) != 0) return false;
    now.rlim_cur = static_cast<rlim_t>(bytes);
    return ::prlimit(process, RLIMIT_FSIZE, &now, nullptr) == 0;
}

// What a program to be started on a disk that fills needs first: a write that meets the limit
// fails rather than ending it. For a child process, before it runs the program.
inline void surviveTheLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

// The disk under this process's activity log fills for as long as the object lives, or until
// it is freed.
class InThisProcess {
public:
    explicit InThisProcess(const QString& log) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        full_ = limit(0, fill(log));
    }
    ~InThisProcess() { free(); }
    InThisProcess(const InThisProcess&) = delete;
    InThisProcess& operator=(const InThisProcess&) = delete;

    bool full() const { return full_; }
    void free() {
        if (previousHandler_ == SIG_ERR) return;
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previousHandler_);
        previousHandler_ = SIG_ERR;
        full_ = false;
    }

private:
    rlimit before_{};
    void (*previousHandler_)(int);
    bool full_ = false;
};

} // namespace fulldisk
