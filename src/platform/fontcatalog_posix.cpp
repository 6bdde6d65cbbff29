#include "platform/fontcatalog.h"

#include <fontconfig/fontconfig.h>
#include <memory>

namespace platform {

namespace {
struct ConfigFree {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetFree {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
} // namespace

std::vector<std::string> installedFonts(const std::vector<std::string>& families) {
    // A configuration of our own, released afterwards, rather than the library's default one that
    // would stay for the rest of the process.
    const std::unique_ptr<FcConfig, ConfigFree> config(FcInitLoadConfigAndFonts());
    std::vector<std::string> installed;
    if (!config) return installed;
    const std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    for (const std::string& family : families) {
        // The families of the installed fonts, not fontconfig's aliases: a window asks for these
        // first.
        const std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        const std::unique_ptr<FcFontSet, FontSetFree> fonts(
            FcFontList(config.get(), pattern.get(), objects.get()));
        if (fonts != nullptr && fonts->nfont > 0) installed.push_back(family);
    }
    return installed;
}

} // namespace platform
