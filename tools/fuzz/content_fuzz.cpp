// One content file: the input is read as a scene file and as a template file, each into a fresh
// runtime. Any outcome but a crash, a sanitizer report or a hang is fine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/runtime/runtime.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzz::quietSetUp(), true);
  (void)ready;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    engine::Runtime rt;
    engine::SceneLoader::loadFromString(rt.activeScene(), text, "fuzz.json");
    engine::SceneLoader::defineTemplate("fuzz/one", text);
    engine::SceneLoader::clearTemplates();
  }
  engine::log::clear();
  return 0;
}
