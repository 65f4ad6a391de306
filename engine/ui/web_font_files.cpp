// The browser has no fontconfig: the page bundles the regular and bold faces of the default
// family under /fonts, and family names map onto them.
#include <algorithm>
#include <cctype>

#include "engine/ui/font.h"

namespace engine::ui_detail {

namespace {
struct BundledFace {
  const char* family;  // lower case
  const char* regular;
  const char* bold;
};
constexpr BundledFace kBundled[] = {
    {"dejavu sans", "/fonts/DejaVuSans.ttf", "/fonts/DejaVuSans-Bold.ttf"},
    {"sans", "/fonts/DejaVuSans.ttf", "/fonts/DejaVuSans-Bold.ttf"},
    {"sans-serif", "/fonts/DejaVuSans.ttf", "/fonts/DejaVuSans-Bold.ttf"},
};
}  // namespace

std::string findFontFile(const std::string& family, bool bold, int& index) {
  index = 0;
  // A fontconfig pattern may carry properties after ':' ("DejaVu Sans:bold").
  std::string name = family.substr(0, family.find(':'));
  if (family.find(":bold") != std::string::npos) bold = true;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const auto& f : kBundled)
    if (name == f.family) return bold ? f.bold : f.regular;
  return {};  // the caller falls back to the default face
}

const char* fallbackFontFile() {
  return "/fonts/DejaVuSans.ttf";
}

void releaseFontFinder() {}

}  // namespace engine::ui_detail
