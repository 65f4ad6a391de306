// A whole scene with its templates. The input is sections split by a 0x01 byte: the scene file
// first, then templates as NAME 0x02 JSON. Templates the sections do not define come from the
// shipped content, as in the game.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/runtime/runtime.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzz::quietSetUp(), true);
  (void)ready;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> sections;
  for (size_t at = 0;;) {
    size_t end = input.find('\x01', at);
    sections.push_back(input.substr(at, end == input.npos ? input.npos : end - at));
    if (end == input.npos) break;
    at = end + 1;
  }
  {
    engine::Runtime rt;
    for (size_t i = 1; i < sections.size(); ++i) {
      size_t split = sections[i].find('\x02');
      if (split == std::string_view::npos) continue;
      engine::SceneLoader::defineTemplate(std::string(sections[i].substr(0, split)),
                                          sections[i].substr(split + 1));
    }
    engine::SceneLoader::loadFromString(rt.activeScene(), sections[0], "fuzz-scene.json");
    engine::SceneLoader::clearTemplates();
  }
  engine::log::clear();
  return 0;
}
