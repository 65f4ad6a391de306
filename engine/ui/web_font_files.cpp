// The browser has no fontconfig: the page bundles the regular and bold faces of the default
// family and of the display family under /fonts, and family names map onto them. Under node
// (tests, headless runs on the real file system) the same files are read where Debian installs
// them.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/ui/font.h"

namespace engine::ui_detail {

namespace {
struct BundledFace {
  const char* family;  // lower case
  const char* regular;
  const char* bold;
};
constexpr BundledFace kBundled[] = {
    {"dejavu sans", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    {"sans", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    {"sans-serif", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    {"comfortaa", "Comfortaa-Regular.ttf", "Comfortaa-Bold.ttf"},
};
constexpr const char* kFolders[] = {"/fonts/", "/usr/share/fonts/truetype/dejavu/",
                                    "/usr/share/fonts/truetype/comfortaa/"};

std::string locate(const char* file) {
  for (const char* dir : kFolders) {
    std::string path = std::string(dir) + file;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}
}  // namespace

std::string findFontFile(const std::string& family, bool bold, int& index, bool exact) {
  (void)exact;  // only bundled families are known here
  index = 0;
  // A fontconfig pattern may carry properties after ':' ("DejaVu Sans:bold").
  std::string name = family.substr(0, family.find(':'));
  if (family.find(":bold") != std::string::npos) bold = true;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const auto& f : kBundled)
    if (name == f.family) return locate(bold ? f.bold : f.regular);
  return {};  // the caller falls back to the default face
}

const char* fallbackFontFile() {
  static const std::string path = locate("DejaVuSans.ttf");
  return path.c_str();
}

void releaseFontFinder() {}

}  // namespace engine::ui_detail
