#include "app/app.h"

#include <charconv>
#include <cstdio>
#include <iostream>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/runtime/runtime.h"

namespace app {
namespace {
bool parseInt(const std::string& s, long long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}
}  // namespace

std::string usage() {
  return "usage: rollmerge [--headless] [--frames N] [--scene INDEX] [--prefs PATH]\n"
         "                 [--screenshot PATH] [--autoplay N] [--seed S]\n"
         "  --headless        run without a window (tests, autoplay, screenshots)\n"
         "  --frames N        stop after N frames\n"
         "  --scene INDEX     start on the scene at INDEX of the scene list (default 0)\n"
         "  --prefs PATH      the saved-state file (default: the user's data folder)\n"
         "  --screenshot PATH headless: write a PNG of the last frame\n"
         "  --autoplay N      headless: play N level attempts and print a JSON summary\n"
         "  --seed S          seed of the random values (default 1)\n";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* flag) -> const std::string* {
      if (i + 1 >= args.size()) {
        error = std::string(flag) + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    auto number = [&](const char* flag, long long lo, long long& out) {
      const std::string* v = value(flag);
      if (!v) return false;
      if (!parseInt(*v, out) || out < lo) {
        error = std::string(flag) + " takes a whole number, not '" + *v + "'";
        return false;
      }
      return true;
    };
    long long n = 0;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--frames") {
      if (!number("--frames", 0, n)) return std::nullopt;
      o.frames = int(n);
    } else if (a == "--scene") {
      if (!number("--scene", 0, n)) return std::nullopt;
      o.scene = int(n);
    } else if (a == "--autoplay") {
      if (!number("--autoplay", 0, n)) return std::nullopt;
      o.autoplay = int(n);
    } else if (a == "--seed") {
      if (!number("--seed", 0, n)) return std::nullopt;
      o.seed = uint64_t(n);
    } else if (a == "--prefs") {
      const std::string* v = value("--prefs");
      if (!v) return std::nullopt;
      o.prefsPath = *v;
    } else if (a == "--screenshot") {
      const std::string* v = value("--screenshot");
      if (!v) return std::nullopt;
      o.screenshot = *v;
    } else {
      error = "unknown flag '" + a + "'";
      return std::nullopt;
    }
  }
  return o;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = parseOptions(args, error);
  if (!options) {
    std::cerr << "rollmerge: " << error << "\n" << usage();
    return 2;
  }
  return run(*options);
}

int run(const Options& o) {
  engine::Runtime rt;
  if (!engine::SceneLoader::loadSceneList(rt)) return 1;
  if (!rt.loadSceneNow(o.scene)) return 1;
  int frames = o.frames < 0 ? 600 : o.frames;
  for (int i = 0; i < frames && !rt.quitRequested(); ++i) rt.step(1.f / 60.f);
  size_t objects = 0;
  rt.activeScene().forEachObject([&](engine::SceneObject*) { ++objects; }, true);
  std::printf("rollmerge: ran %d frames headless on scene %d (%s): %zu objects, %.2f s of game time\n",
              frames, o.scene, rt.sceneList()[size_t(o.scene)].c_str(), objects, rt.time());
  return engine::log::count(engine::LogLevel::Error) > 0 ? 1 : 0;
}

}  // namespace app
