/*
 * Provides the POSIX side of the test helpers. Hidden and system marks do not apply here and
 * return false, while links, FIFOs and group changes go straight to the system calls. Holder forks
 * and execs `platform_holder` from the executable's folder, keeping the child's pid in both
 * `process_` and `id_`. `wait` reaps the child and clears `process_`, so the destructor's kill and
 * reap then do nothing. The termination requests are signals sent to that pid.
 */
#include "side.h"

#include "platform/os.h"
#include "platform/textfile.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace side {

// Hidden is a name that begins with "."; there are no attributes to set.
bool markHidden(const std::string&) {
    return false;
}

bool markSystem(const std::string&) {
    return false;
}

bool makeLink(const std::string& target, const std::string& at) {
    return ::symlink(target.c_str(), at.c_str()) == 0;
}

bool makeHardLink(const std::string& existing, const std::string& at) {
    return ::link(existing.c_str(), at.c_str()) == 0;
}

bool makeFifo(const std::string& at) {
    return ::mkfifo(at.c_str(), 0666) == 0;
}

// Root gives it any other number; another account one of its other groups.
bool giveOtherGroup(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return false;
    // Root may pick any group, so the file's group plus one is used. Passing a uid of -1 to
    // `chown` leaves the owner as it is.
    if (::geteuid() == 0) return ::chown(path.c_str(), static_cast<uid_t>(-1), file.st_gid + 1) == 0;
    gid_t groups[64];
    // With more than 64 groups, `getgroups` returns -1, the loop does not run, and the result is
    // false.
    const int count = ::getgroups(64, groups);
    for (int i = 0; i < count; ++i)
        if (groups[i] != file.st_gid && ::chown(path.c_str(), static_cast<uid_t>(-1), groups[i]) == 0)
            return true;
    return false;
}

FifoReader::FifoReader(const std::string& path)
    : handle_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

FifoReader::~FifoReader() {
    if (handle_ >= 0) ::close(handle_);
}

// Told by the bytes the platform writes for the euro sign and a Latin-1 letter, which the code
// pages a text conversion could fall back on place apart.
unsigned ansiCodePage() {
    const std::string bytes = platform::toCp1252(u"\u20AC\u00E7");
    if (bytes == "\x80\xE7") return 1252;
    if (bytes == "\xA4\xE7") return 28605;             // ISO 8859-15
    if (bytes == "\xE2\x82\xAC\xC3\xA7") return 65001; // UTF-8
    return 0;
}

bool underWine() {
    return false;
}

Holder::Holder(const std::string& what, const std::string& argument) {
    const std::string program = platform::executableDir() + "platform_holder";
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), what.c_str(), argument.c_str(), nullptr);
        ::_exit(127);
    }
    process_ = child;
    id_ = static_cast<unsigned long>(child);
}

Holder::~Holder() {
    if (process_ < 0) return;
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    ::waitpid(static_cast<pid_t>(process_), nullptr, 0);
}

bool Holder::started() const {
    return process_ >= 0;
}

int Holder::wait() {
    if (process_ < 0) return -1;
    const auto pid = static_cast<pid_t>(process_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    pid_t ended = 0;
    // Polls every 10 ms; `waitpid` returns -1 on error, which ends the loop too.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) return -1; // killed by the destructor
    // Cleared once reaped, so the destructor sends no kill to that pid.
    process_ = -1;
    // A child ended by a signal gives -1, not an exit code.
    return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
template <int Signal> bool sendSignal(const Holder& holder) {
    return ::kill(static_cast<pid_t>(holder.id()), Signal) == 0;
}
} // namespace

std::vector<TerminationRequest> terminationRequests() {
    return {{"SIGTERM", sendSignal<SIGTERM>, true},
            {"SIGINT", sendSignal<SIGINT>, true},
            {"SIGHUP", sendSignal<SIGHUP>, true}};
}

void setEnv(const char* name, const char* value) {
    if (value == nullptr)
        ::unsetenv(name);
    else
        ::setenv(name, value, 1);
}

} // namespace side
