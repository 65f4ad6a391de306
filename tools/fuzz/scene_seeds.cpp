// Writes the scene target's seeds from the shipped content, without whitespace (which the
// loader only skips and the fuzzer would spend its length on):
//   main                 the whole main scene
//   one-GROUP_NAME       a small scene that places one template, with the template as a section
// Usage: scene_seeds CONTENT_DIR OUT_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
bool compact(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  json j = json::parse(text.str(), nullptr, false);
  if (!in || j.is_discarded()) {
    std::cerr << "scene_seeds: cannot read " << file << "\n";
    return false;
  }
  out = j.dump();
  return true;
}
bool write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  return bool(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: scene_seeds CONTENT_DIR OUT_DIR\n";
    return 2;
  }
  const fs::path content = argv[1], out = argv[2];
  fs::create_directories(out);
  std::string text;
  if (!compact(content / "scenes" / "main.json", text) || !write(out / "main", text)) return 1;
  const fs::path templates = content / "templates";
  for (const auto& e : fs::recursive_directory_iterator(templates)) {
    if (!e.is_regular_file() || e.path().extension() != ".json") continue;
    const std::string name = fs::relative(e.path(), templates).replace_extension().generic_string();
    if (!compact(e.path(), text)) return 1;
    std::string file = "one-" + name;
    for (char& c : file)
      if (c == '/') c = '_';
    json scene = {{"objects", json::array({{{"template", name}, {"name", "Fuzzed"}}})}};
    if (!write(out / file, scene.dump() + '\x01' + name + '\x02' + text)) return 1;
  }
  return 0;
}
