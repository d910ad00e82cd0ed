/*
 * Answers a request for one of two Arial file names by asking fontconfig for its best match, so
 * the path may be that of a substitute when Arial is not installed. Other names and failed lookups
 * give nullopt.
 */
#include "platform/gl/system_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <memory>
#include <string>

namespace moonvale::platform {

namespace {

struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

} // namespace

std::optional<std::filesystem::path> find_system_font(std::string_view file_name) {
    const char* query = nullptr;
    if (file_name == "arial.ttf") {
        query = "Arial";
    } else if (file_name == "arialbd.ttf") {
        query = "Arial:bold";
    } else {
        return std::nullopt;
    }
    if (FcInit() == FcFalse) {
        return std::nullopt;
    }
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(query)));
    if (!pattern) {
        return std::nullopt;
    }
    // Both substitutions must precede the match: they apply the configuration's rules and fill in
    // defaults.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch) {
        return std::nullopt;
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file) {
        return std::nullopt;
    }
    // The string belongs to the match pattern, so the path copies it before that is destroyed.
    return std::filesystem::path(reinterpret_cast<const char*>(file));
}

} // namespace moonvale::platform
