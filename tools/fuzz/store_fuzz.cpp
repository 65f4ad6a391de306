// The store's read path: the input is the bytes of a store file, opened, read and closed as the
// game does at start. A damaged file is moved aside; the folder is emptied after each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "quiet.h"

namespace {
std::string folder() {
  const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string dir = std::string(base) + "/rollmerge-store-fuzz-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzz::quietSetUp(), true);
  static const std::string dir = folder();
  (void)ready;
  const std::string file = dir + "/prefs.db";
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  {
    engine::PreferencesStore store;
    if (store.open(file)) {
      // What a start reads.
      int sum = 0;
      for (const char* key : {"Coin", "Level", "Manual", "spotLevel", "strengthLevel", "Tile_r0c0"})
        sum += store.hasKey(key) ? store.getInt(key) % 7 : 0;
      if (store.isReadOnly() && store.isDurable()) __builtin_trap();
      (void)sum;
    }
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
  engine::log::clear();
  return 0;
}
