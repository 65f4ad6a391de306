// Font files found through fontconfig (the desktop).
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include "engine/ui/font.h"

namespace engine::ui_detail {

// The family goes through fontconfig's pattern parser, so characters such as ':' have a meaning in
// it. Without `exact`, the closest installed font is returned, whatever its family.
std::string findFontFile(const std::string& family, bool bold, int& index, bool exact) {
  index = 0;
  if (!FcInit()) return {};
  TextEngine::get().noteFontconfigUsed();
  std::string name = family + (bold ? ":bold" : "");
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
  if (!pat) return {};
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  std::string file;
  if (match) {
    FcChar8* f = nullptr;
    // The string belongs to the matched pattern, so it is copied before that pattern is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f)
      file = reinterpret_cast<const char*>(f);
    int idx = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) == FcResultMatch) index = idx;
    FcChar8* fam = nullptr;
    if (exact && (FcPatternGetString(match, FC_FAMILY, 0, &fam) != FcResultMatch || !fam ||
                  strcasecmp(reinterpret_cast<const char*>(fam), family.c_str()) != 0))
      file.clear();
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return file;
}

const char* fallbackFontFile() {
  return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// Runs from the TextEngine destructor, and only if a lookup had started fontconfig.
void releaseFontFinder() {
  FcFini();
}

}  // namespace engine::ui_detail
