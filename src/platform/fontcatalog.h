#pragma once
// Which font families the system offers, as the font configuration that the windows' text is drawn
// with sees them. Plain C++ with no Qt, one implementation per platform behind this header
// (fontcatalog_posix.cpp on fontconfig, fontcatalog_win.cpp on GDI).
#include <string>
#include <vector>

namespace platform {

// The families of the list that are installed (names compared without regard to case), in the
// list's order.
std::vector<std::string> installedFonts(const std::vector<std::string>& families);

} // namespace platform
