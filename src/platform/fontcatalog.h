#pragma once
// Which font families the system offers, as the font configuration that the windows' text is drawn
// with sees them. Plain C++ with no Qt, one implementation per platform behind this header
// (fontcatalog_posix.cpp on fontconfig, fontcatalog_win.cpp on GDI).
#include <string>

namespace platform {

// Whether a family of that name (compared without regard to case) is installed.
bool fontInstalled(const std::string& family);

} // namespace platform
