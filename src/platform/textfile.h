#pragma once
// Text files as the program writes them: Windows-1252 bytes, CR LF line ends, and an open that
// excludes other writers while leaving readers free.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Windows-1252 encoding of UTF-16 text; a character the code page lacks becomes "?". On Windows
// the ANSI code page, which is 1252 on the venues' terminals.
std::string toCp1252(std::u16string_view text);
std::u16string fromCp1252(std::string_view bytes);

// A file held open for writing so that a second writer's open fails while it is held and readers
// are never blocked; the system lets go when the holder ends in any way. On Windows the share
// mode does it: read sharing, and delete sharing so that the holder may remove the file before
// it lets go; elsewhere an exclusive advisory lock (flock). Closed on destruction.
//
// The program's folders may be shared by the operators of a terminal, so the open never lets a
// name that another account put there lead elsewhere: a link at the name is not followed (the
// open fails), only a plain file is opened (a FIFO or a device is neither written nor waited on),
// and a file that is missing is made anew, never through a link and never over what another
// process made meanwhile. A file made here is group-writable whatever the umask, for the
// operators' group that shares the folder; an existing file keeps its mode.
class ExclusiveFile {
public:
    // Missing: the file is not there, and its folder lets this process make no file (on a
    // terminal the activity log is made by the system only; logrotate makes it anew just after
    // it renames the old one).
    enum class OpenResult { Ok, Busy, NoFolder, Missing, Failed };
    // Append: the activity log, written at its end; a file with other names elsewhere is still
    // the log. Replace: the instance lock, emptied only once the lock is held, so a refused writer
    // never clears the holder's content; it must be the folder's own file: one name only and,
    // where files have groups, of the folder's group (a file that another account linked or moved
    // there is not the lock, and is never emptied).
    enum class Mode { Append, Replace };

    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    OpenResult open(const std::string& path, Mode mode);
    bool isOpen() const { return handle_ != kNoHandle; }
    // Whether the name (not followed when it is a link) is the file held open here.
    bool holds(const std::string& path) const;
    // True when every byte was written; how many were is told when asked for.
    bool write(std::string_view bytes, std::size_t* written = nullptr);
    // False when nothing was open or the close failed.
    bool close();

private:
    // The system's handle of the open file: a descriptor, or a Windows HANDLE.
    using Handle = std::intptr_t;
    static constexpr Handle kNoHandle = -1;
    Handle handle_ = kNoHandle;
};

// Makes a new file with the given content in one go, group-writable as ExclusiveFile's: only
// where nothing is, never through a link and never over a file. Exists when a file or a link of
// that name is there (made before or meanwhile); Failed on any other failure, a folder of that
// name included.
enum class CreateResult { Created, Exists, Failed };
CreateResult createFile(const std::string& path, std::string_view bytes);

} // namespace platform
