// A whole scene with its templates. The input is sections split by a 0x01 byte: the scene file
// first, then templates as NAME 0x02 JSON. Templates the sections do not define come from the
// shipped content, as in the game.
//
// Parsing and building the shipped templates cost far more than most inputs, so one runtime
// keeps them for many inputs. After each input everything it made goes: the objects of every
// scene and each template it built (shipped ones included, which may have been built against
// its templates); a shipped template left without its prototype is read again from its file.
// So every input starts from the same state: each shipped template built from the shipped files
// alone, no object in any scene, no template of an earlier input. The runtime is made afresh
// now and then, which bounds what a runtime never stepped keeps (delayed calls, dead names).
//
// What a kept runtime holds makes most inputs allocate more than they free, which sends libFuzzer
// into a leak search after nearly every input; run with -detect_leaks=0 (tools/fuzz/run does).
// Leaks are looked for here instead, each time the runtime is renewed: all it held is freed by
// then, so whatever the heap still has unreachable was lost by one of the inputs since the last
// renewal.
//
// FUZZ_CHECK=1 also plays each input on a runtime of its own and stops when the two outcomes
// (log lines, objects loaded) differ: the check that nothing leaks from one input to the next.
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/runtime.h"
#include "quiet.h"

namespace {

class Harness {
 public:
  void run(std::string_view input) {
    if (!runtime_ || inputs_ >= kInputsPerRuntime ||
        runtime_->templateStore().roots().size() > kStoreGrowth * shipped_.size())
      fresh();
    ++inputs_;
    std::string outcome = play(*runtime_, input, check_);
    // Shipped templates the input replaced (or built anew) are read again from their files.
    preload();
    engine::log::clear();
    if (check_) compareWithFresh(input, outcome);
  }

 private:
  static constexpr int kInputsPerRuntime = 5000;
  static constexpr size_t kStoreGrowth = 4;

  // Loads the input into `rt`, then frees all it made. Returns what the load left to see when
  // asked to `describe` it.
  static std::string play(engine::Runtime& rt, std::string_view input, bool describe) {
    engine::Scene& store = rt.templateStore();
    const size_t storeBefore = store.roots().size();
    std::vector<std::string_view> sections;
    for (size_t at = 0;;) {
      size_t end = input.find('\x01', at);
      sections.push_back(input.substr(at, end == input.npos ? input.npos : end - at));
      if (end == input.npos) break;
      at = end + 1;
    }
    for (size_t i = 1; i < sections.size(); ++i) {
      size_t split = sections[i].find('\x02');
      if (split == std::string_view::npos) continue;
      engine::SceneLoader::defineTemplate(std::string(sections[i].substr(0, split)),
                                          sections[i].substr(split + 1));
    }
    engine::SceneLoader::loadFromString(rt.activeScene(), sections[0], "fuzz-scene.json");

    std::string outcome;
    if (describe) {
      for (const engine::LogEntry& e : engine::log::entries()) outcome += e.text + "\n";
      size_t objects = 0;
      rt.activeScene().forEachObject([&](engine::SceneObject*) { ++objects; }, true);
      outcome += std::to_string(objects) + " objects, " + std::to_string(rt.sceneCount()) +
                 " scenes, " + std::to_string(store.roots().size() - storeBefore) + " templates\n";
    }

    // Scenes the input's components made (prediction worlds) go as the runtime would free them.
    std::vector<engine::Scene*> extra;
    for (size_t i = 1; i < rt.sceneCount(); ++i) extra.push_back(&rt.sceneAt(i));
    for (engine::Scene* s : extra) rt.unloadScene(*s);
    // The active scene's objects and the input's templates leave through a scene of their own,
    // freed the way an unloaded scene is.
    std::vector<engine::SceneObject*> doomed(rt.activeScene().roots());
    doomed.insert(doomed.end(), store.roots().begin() + std::ptrdiff_t(storeBefore),
                  store.roots().end());
    engine::Scene& bin = rt.createScene("fuzz-teardown");
    for (engine::SceneObject* o : doomed) o->scene()->moveObjectTo(o, bin);
    rt.unloadScene(bin);
    return outcome;
  }

  void preload() {
    for (const std::string& name : shipped_) engine::SceneLoader::getTemplate(name);
  }

  void fresh() {
    runtime_.reset();
    if (inputs_ > 0 && __lsan_do_recoverable_leak_check()) {
      std::fprintf(stderr, "scene_fuzz: memory lost by one of the last %d inputs\n", inputs_);
      std::abort();
    }
    runtime_ = std::make_unique<engine::Runtime>();
    inputs_ = 0;
    if (shipped_.empty()) {
      namespace fs = std::filesystem;
      const fs::path root = fs::path(engine::SceneLoader::contentRoot()) / "templates";
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".json") continue;
        shipped_.push_back(fs::relative(e.path(), root).replace_extension().generic_string());
      }
      check_ = std::getenv("FUZZ_CHECK") != nullptr;
    }
    preload();
    engine::log::clear();
  }

  void compareWithFresh(std::string_view input, const std::string& outcome) {
    std::string alone;
    {
      engine::Runtime rt;
      preload();
      engine::log::clear();
      alone = play(rt, input, true);
    }
    engine::log::clear();
    if (alone == outcome) return;
    std::fprintf(stderr, "scene_fuzz: the kept runtime gave\n%s\na fresh one gave\n%s\n",
                 outcome.c_str(), alone.c_str());
    std::abort();
  }

  std::unique_ptr<engine::Runtime> runtime_;
  std::vector<std::string> shipped_;
  int inputs_ = 0;
  bool check_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzz::quietSetUp(), true);
  (void)ready;
  // Never freed: its runtime must not outlive what the engine's statics hold.
  static Harness* harness = new Harness;
  harness->run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
