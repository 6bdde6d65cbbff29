#pragma once
// Counts the opens of a file from the moment the watch is set: how a test knows that the program
// has tried a file another holds, and waits for it. Linux only (inotify).
#include <QString>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : watch_(::inotify_init1(IN_CLOEXEC)) {
        if (watch_ >= 0 && ::inotify_add_watch(watch_, path.toLocal8Bit().constData(), IN_OPEN) < 0) {
            ::close(watch_);
            watch_ = -1;
        }
    }
    ~OpenWatch() {
        if (watch_ >= 0) ::close(watch_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return watch_ >= 0; }
    // Waits until the file has been opened that many times in all; false when a minute passes
    // first, which only keeps a fault from hanging the test.
    bool waitFor(int opens) {
        pollfd ready{watch_, POLLIN, 0};
        while (opens_ < opens && ::poll(&ready, 1, 60000) == 1) {
            alignas(inotify_event) char events[4096];
            const ssize_t n = ::read(watch_, events, sizeof events);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                               reinterpret_cast<const inotify_event*>(events + at)->len)
                ++opens_;
        }
        return opens_ >= opens;
    }

private:
    int watch_;
    int opens_ = 0;
};
