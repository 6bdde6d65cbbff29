#pragma once
// A folder where the calling thread may make no file while the object lives, as an operator may
// not in a terminal's log folder, which only the system writes. The folder loses its write
// permission; root would ignore that, so a root thread also leaves its right to override
// permissions behind until the object goes (rights are the thread's own). POSIX only; plain
// C++, for the platform tests too.
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

class NoNewFiles {
public:
    explicit NoNewFiles(const std::string& folder) : folder_(folder) {
        holds_ = ::chmod(folder.c_str(), 0555) == 0 && overridePermissions(false);
    }
    ~NoNewFiles() {
        overridePermissions(true);
        ::chmod(folder_.c_str(), 0755);
    }
    NoNewFiles(const NoNewFiles&) = delete;
    NoNewFiles& operator=(const NoNewFiles&) = delete;

    bool holds() const { return holds_; }

private:
    // Takes up or leaves the calling thread's right to write whatever the permissions say, as far
    // as the thread may hold it at all; an account without it has nothing to leave.
    static bool overridePermissions(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct rights[2]{};
        if (::syscall(SYS_capget, &header, rights) != 0) return false;
        constexpr unsigned kOverride = 1u << CAP_DAC_OVERRIDE;
        rights[0].effective =
            on ? rights[0].effective | (rights[0].permitted & kOverride) : rights[0].effective & ~kOverride;
        return ::syscall(SYS_capset, &header, rights) == 0;
    }

    std::string folder_;
    bool holds_ = false;
};
