#include "platform/fontcatalog.h"

#include <fontconfig/fontconfig.h>
#include <memory>

namespace platform {

namespace {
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

bool fontInstalled(const std::string& family) {
    // The families of the installed fonts, not fontconfig's aliases: a window asks for these first.
    if (!FcInit()) return false;
    const std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    const std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    const std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    return fonts != nullptr && fonts->nfont > 0;
}

} // namespace platform
