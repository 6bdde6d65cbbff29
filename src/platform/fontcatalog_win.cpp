#include "platform/fontcatalog.h"

#include "platform/widepath_win.h"

#include <windows.h>

namespace platform {

namespace {
int CALLBACK found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM any) {
    *reinterpret_cast<bool*>(any) = true;
    return 0;
}
} // namespace

bool fontInstalled(const std::string& family) {
    const std::wstring name = widen(family);
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    if (name.size() >= LF_FACESIZE) return false;
    name.copy(font.lfFaceName, name.size());
    HDC screen = GetDC(nullptr);
    bool any = false;
    EnumFontFamiliesExW(screen, &font, found, reinterpret_cast<LPARAM>(&any), 0);
    ReleaseDC(nullptr, screen);
    return any;
}

} // namespace platform
