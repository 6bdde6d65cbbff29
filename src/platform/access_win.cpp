#include "platform/access.h"

#include "platform/widepath_win.h"

#include <windows.h>

namespace platform {

namespace {
DWORD attributes(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str());
}
} // namespace

// The read-only attribute is what Windows itself looks at before an account's rights.
bool canWrite(const std::string& path) {
    const DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES &&
           ((a & FILE_ATTRIBUTE_DIRECTORY) != 0 || (a & FILE_ATTRIBUTE_READONLY) == 0);
}

bool canRead(const std::string& path) {
    return attributes(path) != INVALID_FILE_ATTRIBUTES;
}

std::string accountName() {
    wchar_t buffer[257];
    DWORD size = sizeof buffer / sizeof buffer[0];
    if (!GetUserNameW(buffer, &size) || size == 0) return {};
    return narrow(std::wstring(buffer, size - 1));
}

// The holder has the file open for writing, sharing it for reading only: an open that does not
// share writing fails while it does. That open is held for a moment only and writes nothing.
LockState lockState(const std::string& path) {
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return {LockState::Kind::Free};
    }
    switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
        return {LockState::Kind::Held};
    case ERROR_FILE_NOT_FOUND:
        return {LockState::Kind::Absent};
    default:
        return {};
    }
}

} // namespace platform
