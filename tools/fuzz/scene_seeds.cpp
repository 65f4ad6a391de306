// Writes the scene target's seeds from the shipped content, without whitespace (which the
// loader only skips and the fuzzer would spend its length on):
//   main                 the whole main scene
//   managers             the main scene without its UI
//   ui-NAME              the main scene's UI root with one of its panels
//   one-GROUP_NAME       a small scene that places one template, with the template as a section
//                        under a name of its own (a shipped name would be read again from its
//                        file after every input, as the target restores what an input replaced)
// The parts of the main scene are what the fuzzer mutates cheaply (a tenth of the whole scene's
// time each); references to objects a part leaves out are set to null, as the loader takes them.
// Usage: scene_seeds CONTENT_DIR OUT_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/runtime.h"
#include "quiet.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
bool readJson(const fs::path& file, json& out) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  out = json::parse(text.str(), nullptr, false);
  if (in && !out.is_discarded()) return true;
  std::cerr << "scene_seeds: cannot read " << file << "\n";
  return false;
}
bool write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (out) return true;
  std::cerr << "scene_seeds: cannot write " << file << "\n";
  return false;
}

// Loads `scene` with the real loader and sets each dangling reference it reports to null, until
// the scene loads. False when it fails for another reason.
bool closeReferences(json& scene, const std::string& name) {
  const std::string marker = "content: seed.json: ";
  for (int tries = 0; tries < 1000; ++tries) {
    engine::log::clear();
    std::vector<std::unique_ptr<engine::SceneObject>> roots;
    if (engine::SceneLoader::readString(scene.dump(), "seed.json", roots)) return true;
    std::string error;
    for (const engine::LogEntry& e : engine::log::entries())
      if (e.level == engine::LogLevel::Error) error = e.text;
    size_t at = error.find(marker);
    size_t end = at == std::string::npos ? at : error.find(": ", at + marker.size());
    if (end == std::string::npos || error.find("dangling reference", end) == std::string::npos) {
      std::cerr << "scene_seeds: " << name << ": " << error << "\n";
      return false;
    }
    scene[json::json_pointer(error.substr(at + marker.size(), end - at - marker.size()))] = nullptr;
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: scene_seeds CONTENT_DIR OUT_DIR\n";
    return 2;
  }
  const fs::path content = argv[1], out = argv[2];
  fuzz::quietSetUp();
  engine::SceneLoader::setContentRoot(content.string());
  engine::Runtime runtime;
  fs::create_directories(out);

  json main;
  if (!readJson(content / "scenes" / "main.json", main) || !write(out / "main", main.dump()))
    return 1;
  json managers = main;
  json ui = json::array();
  managers["objects"] = json::array();
  for (const json& o : main["objects"])
    (o.contains("children") && o.value("name", "") == "Canvas" ? ui : managers["objects"])
        .push_back(o);
  if (!closeReferences(managers, "managers") || !write(out / "managers", managers.dump())) return 1;
  for (const json& root : ui)
    for (const json& panel : root["children"]) {
      json part = root;
      part["children"] = json::array({panel});
      json scene = {{"objects", json::array({part})}};
      if (main.contains("templates")) scene["templates"] = main["templates"];
      std::string name = "ui-" + panel.value("name", "panel");
      if (!closeReferences(scene, name) || !write(out / name, scene.dump())) return 1;
    }

  const fs::path templates = content / "templates";
  for (const auto& e : fs::recursive_directory_iterator(templates)) {
    if (!e.is_regular_file() || e.path().extension() != ".json") continue;
    const std::string name = fs::relative(e.path(), templates).replace_extension().generic_string();
    json t;
    if (!readJson(e.path(), t)) return 1;
    std::string file = "one-" + name;
    for (char& c : file)
      if (c == '/') c = '_';
    const std::string own = "fuzzed/" + name;
    json scene = {{"objects", json::array({{{"template", own}, {"name", "Fuzzed"}}})}};
    if (!write(out / file, scene.dump() + '\x01' + own + '\x02' + t.dump())) return 1;
  }
  return 0;
}
