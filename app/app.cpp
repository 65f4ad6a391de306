/*
 * Turns command-line arguments into an Options value and runs what it asks for, returning the
 * process exit code. Arguments are parsed and cross-checked first; help, the content check and the
 * dump finish there, while other runs go on to the second run(), which resets the shared store,
 * event log and random seed and then picks autoplay, window or headless. The store is process-wide
 * and stays in memory until openStore names a file. The window and headless game paths do that
 * after their drawing target is ready and before their scene loads, so a failed start writes
 * nothing; drawing an icon never opens it.
 */
#include "app/app.h"

#include <SDL.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/autoplay.h"
#include "app/content_check.h"
#include "engine/audio/audio.h"
#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/platform/analytics.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/platform/random.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "game/board/tile_references.h"
#include "game/economy/coins_manager.h"

namespace app {
namespace {
// The whole string must be digits that fit 64 bits. Overflow leaves `out` untouched, but "12x"
// stores 12 and still returns false, so callers must not use `out` after a failure.
bool parseUnsigned(const std::string& s, uint64_t& out) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;  // no sign, no space
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}
}  // namespace

// The defaults quoted in this text are set elsewhere: most in the Options initialisers, the 600
// frames in runHeadless and the 512x512 icon in parseOptions. A changed default has to be changed
// here too.
std::string usage() {
  return "usage: rollmerge [--headless] [--frames N] [--scene INDEX] [--prefs PATH]\n"
         "                 [--screenshot PATH] [--size WxH] [--autoplay N] [--seed S] [--help]\n"
         "                 [--player exact|person] [--max-kind K] [--save-stores DIR]\n"
         "                 [--from-store FILE]... [--only-level L]\n"
         "                 [--level N] [--check-content] [--level-features]\n"
         "                 [--dump-content NAME]\n"
         "  --headless        run without a window (tests, autoplay, screenshots)\n"
         "  --frames N        stop after N frames (headless default: 600)\n"
         "  --scene INDEX     start on the scene at INDEX of the scene list (default 0)\n"
         "  --prefs PATH      the saved-state file; '' keeps it in memory only (default: the\n"
         "                    user's data folder in a window, memory only headless)\n"
         "  --screenshot PATH headless: write a PNG of the last frame\n"
         "  --icon PATH       headless: write the app icon, a unit on a tile, as a square PNG of\n"
         "                    --size NxN (default 512x512)\n"
         "  --maskable        with --icon: keep the unit inside the circle an icon mask leaves\n"
         "  --size WxH        the window's size in points, or the headless frame's in pixels\n"
         "                    (default 540x960)\n"
         "  --autoplay N      headless: play N level attempts and print a JSON summary\n"
         "  --seed S          seed of the random values, 0 to 2^64-1 (default 1)\n"
         "  --player MODEL    autoplay: exact (frame-exact, the default) or person (a finger's\n"
         "                    errors and delays, reads only what the screen shows)\n"
         "  --max-kind K      autoplay: merge no unit past kind K\n"
         "  --save-stores DIR autoplay: copy the store into DIR when a level is first reached\n"
         "                    (needs --prefs FILE)\n"
         "  --from-store FILE autoplay: start every attempt afresh from a copy of FILE (given\n"
         "                    more than once: in turn); the line adds the win rate, 95 % interval\n"
         "  --only-level L    with --from-store: every attempt plays level L\n"
         "  --level N         start on level N (from 1, as the screen shows it): stores its\n"
         "                    index under \"Level\" first\n"
         "  --check-content   load every level and print one line per level in play order;\n"
         "                    exit 1 naming the file and JSON pointer of any content error,\n"
         "                    or naming two levels that share their features\n"
         "  --level-features  the same check, printing each level's features (kind, track,\n"
         "                    steps, jars and props by kind, enemies by kind)\n"
         "  --dump-content NAME  print a template (\"runs/steps9\") or scene file\n"
         "                    (\"scenes/main.json\") flattened, as canonical JSON\n"
         "  --help            print this and exit\n";
}

// Reads the arguments left to right; a repeated flag overwrites its earlier value, except
// --from-store, which collects. Checks that involve two flags wait until after the loop, so flags
// may come in any order. Each std::nullopt return has set `error` first.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, so "--prefs --headless" uses "--headless" as
    // the path. It advances the loop's own `i`, which keeps the value from being read again as a
    // flag. An empty value passes, since --prefs gives it a meaning; flags that need text check
    // for themselves.
    auto value = [&](const char* flag) -> const std::string* {
      if (i + 1 >= args.size()) {
        error = std::string(flag) + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    // `hi` is inclusive. With a limit of 2147483647, "-5" is told to be a whole number, while
    // twenty nines, too long for 64 bits, is told the limit.
    auto number = [&](const char* flag, uint64_t hi, uint64_t& out) {
      const std::string* v = value(flag);
      if (!v) return false;
      if (!parseUnsigned(*v, out)) {
        // Digits that only overflowed are a range error, not a spelling one.
        bool digits = !v->empty() && v->find_first_not_of("0123456789") == std::string::npos;
        error = std::string(flag) +
                (digits ? " takes at most " + std::to_string(hi)
                        : std::string(" takes a whole number")) +
                ", not '" + *v + "'";
        return false;
      }
      // Catches values that fit 64 bits but not the flag, such as 3000000000 for --frames.
      if (out > hi) {
        error = std::string(flag) + " takes at most " + std::to_string(hi) + ", not '" + *v + "'";
        return false;
      }
      return true;
    };
    // Keeps the int(n) casts below lossless. --seed passes UINT64_MAX instead, so for it only the
    // parse itself can reject a large number.
    constexpr uint64_t kIntMax = uint64_t(INT32_MAX);
    uint64_t n = 0;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--level") {
      if (!number("--level", kIntMax, n)) return std::nullopt;
      // Zero in Options::level means the flag was not given, so accepting it here would silently
      // do nothing.
      if (n == 0) {
        error = "--level counts from 1, as the screen shows it";
        return std::nullopt;
      }
      o.level = int(n);
    } else if (a == "--check-content") {
      o.checkContent = true;
    } else if (a == "--level-features") {
      // Both fields are set because run() looks only at checkContent to choose this mode;
      // levelFeatures just changes what is printed.
      o.checkContent = o.levelFeatures = true;
    } else if (a == "--dump-content") {
      const std::string* v = value("--dump-content");
      if (!v) return std::nullopt;
      o.dumpContent = *v;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--frames") {
      if (!number("--frames", kIntMax, n)) return std::nullopt;
      o.frames = int(n);
    } else if (a == "--scene") {
      if (!number("--scene", kIntMax, n)) return std::nullopt;
      o.scene = int(n);
    } else if (a == "--autoplay") {
      if (!number("--autoplay", kIntMax, n)) return std::nullopt;
      o.autoplay = int(n);
    } else if (a == "--seed") {
      if (!number("--seed", UINT64_MAX, n)) return std::nullopt;
      o.seed = n;
    } else if (a == "--player") {
      const std::string* v = value("--player");
      if (!v) return std::nullopt;
      if (*v != "exact" && *v != "person") {
        error = "--player takes exact or person, not '" + *v + "'";
        return std::nullopt;
      }
      o.player = *v;
    } else if (a == "--max-kind") {
      if (!number("--max-kind", kIntMax, n)) return std::nullopt;
      o.maxKind = int(n);
    } else if (a == "--only-level") {
      if (!number("--only-level", kIntMax, n)) return std::nullopt;
      if (n == 0) {
        error = "--only-level takes a level number from 1";
        return std::nullopt;
      }
      o.onlyLevel = int(n);
    } else if (a == "--save-stores" || a == "--from-store") {
      const std::string* v = value(a.c_str());
      if (!v) return std::nullopt;
      // An empty saveStores reads as "not given" further on, so an empty path is refused rather
      // than ignored.
      if (v->empty()) {
        error = a + " needs a path";
        return std::nullopt;
      }
      // Only --from-store keeps each path given. The autoplay takes them by attempt number modulo
      // the count: with two files, attempts 1, 2 and 3 use the first, the second and the first
      // again.
      if (a == "--save-stores")
        o.saveStores = *v;
      else
        o.fromStores.push_back(*v);
    } else if (a == "--prefs") {
      const std::string* v = value("--prefs");
      if (!v) return std::nullopt;
      o.prefsPath = *v;
      // Tells an explicit --prefs '' (memory only) from no flag at all, for which a window falls
      // back to the default file.
      o.prefsGiven = true;
    } else if (a == "--screenshot") {
      const std::string* v = value("--screenshot");
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "--screenshot needs a file name";
        return std::nullopt;
      }
      o.screenshot = *v;
    } else if (a == "--icon") {
      const std::string* v = value("--icon");
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "--icon needs a file name";
        return std::nullopt;
      }
      o.icon = *v;
    } else if (a == "--maskable") {
      o.maskable = true;
    } else if (a == "--size") {
      // Recorded because 540x960 may be the default or a request, and --icon replaces only the
      // default.
      o.sizeGiven = true;
      const std::string* v = value("--size");
      if (!v) return std::nullopt;
      // Splits at the first lower-case x: "540x960" gives 540 and 960. In "5x6x7" the second part
      // is "6x7", which parseUnsigned rejects because it is not all digits.
      const size_t x = v->find('x');
      uint64_t w = 0, h = 0;
      constexpr uint64_t kSide = 8192;
      if (x == std::string::npos || !parseUnsigned(v->substr(0, x), w) ||
          !parseUnsigned(v->substr(x + 1), h) || w == 0 || h == 0 || w > kSide || h > kSide) {
        error =
            "--size takes WIDTHxHEIGHT, each 1 to " + std::to_string(kSide) + ", not '" + *v + "'";
        return std::nullopt;
      }
      o.width = int(w);
      o.height = int(h);
    } else {
      error = "unknown flag '" + a + "'";
      return std::nullopt;
    }
  }
  // Help skips the combination checks below, so "--help --maskable" prints the usage. An unknown
  // flag or bad value anywhere on the line has already failed by now.
  if (o.help) return o;
  if (!o.screenshot.empty() && !o.headless) {
    error = "--screenshot draws headless frames; add --headless";
    return std::nullopt;
  }
  if (!o.icon.empty()) {
    if (!o.headless) {
      error = "--icon draws headless; add --headless";
      return std::nullopt;
    }
    // Must come before the square test, which the 540x960 default would fail.
    if (!o.sizeGiven) o.width = o.height = 512;
    if (o.width != o.height) {
      error = "--icon is square: --size takes NxN, not " + std::to_string(o.width) + "x" +
              std::to_string(o.height);
      return std::nullopt;
    }
  } else if (o.maskable) {
    error = "--maskable is a kind of --icon; add --icon PATH";
    return std::nullopt;
  }
  if (o.autoplay > 0 && !o.headless) {
    error = "--autoplay runs headless; add --headless";
    return std::nullopt;
  }
  if (o.onlyLevel > 0 && o.fromStores.empty()) {
    error = "--only-level plays from a store; add --from-store";
    return std::nullopt;
  }
  // Tests the path as given on the command line; the window's default file is not filled in until
  // runWindow.
  if (!o.saveStores.empty() && o.prefsPath.empty()) {
    error = "--save-stores copies the store file; add --prefs FILE";
    return std::nullopt;
  }
  if (!o.saveStores.empty() && !o.fromStores.empty()) {
    error = "--save-stores and --from-store do not go together";
    return std::nullopt;
  }
  return o;
}

// A bad command line returns 2 with the message and usage on stderr, apart from the 1 used for
// failed runs. Requested help goes to stdout and returns 0.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = parseOptions(args, error);
  if (!options) {
    std::cerr << "rollmerge: " << error << "\n" << usage();
    return 2;
  }
  if (options->help) {
    std::cout << usage();
    return 0;
  }
  // The check and the dump return before the store is set up or the random values are seeded. If
  // both are asked for, the check wins.
  if (options->checkContent) return checkContent(std::cout, options->levelFeatures);
  if (!options->dumpContent.empty()) return dumpContent(options->dumpContent, std::cout);
  return run(*options);
}

namespace {
// Seconds of real time between two calls (the window backend is the only wall-clock reader).
class FrameClock {
 public:
  FrameClock() : last_(SDL_GetPerformanceCounter()) {}
  // Each call measures from the previous one, and the same reading serves as end and new start, so
  // no time is lost between frames. The raw seconds go through Runtime::frameSeconds before the
  // game sees them.
  float tick() {
    uint64_t now = SDL_GetPerformanceCounter();
    double dt = double(now - last_) / double(SDL_GetPerformanceFrequency());
    last_ = now;
    return engine::Runtime::frameSeconds(dt);
  }

 private:
  uint64_t last_;
};

// The list has to be loaded before the index can be checked against it. With three scenes, 0 to 2
// are accepted and 3 is refused with a message.
bool startScene(engine::Runtime& rt, int scene) {
  if (!rt.loadSceneList()) return false;
  if (scene >= int(rt.sceneList().size())) {
    std::fprintf(stderr, "rollmerge: no scene %d (the scene list has %zu)\n", scene,
                 rt.sceneList().size());
    return false;
  }
  return rt.loadSceneNow(scene);
}

constexpr const char* kAlreadyRunning = "Rollmerge is already running on this save";

// Opens the saved state and the event log beside it, once the backend has started: a start that
// fails before (no display) leaves no file behind. False when another copy of the game holds the
// store; it is told on stderr.
bool openStore(const Options& o) {
  engine::setCurrentPrefsPath(o.prefsPath, true);
  // Tested before the level is written below, so a store held by another copy is not changed.
  if (engine::prefs().lockedByAnother()) {
    std::fprintf(stderr, "rollmerge: %s (%s)\n", kAlreadyRunning, o.prefsPath.c_str());
    return false;
  }
  // The store counts levels from 0: --level 1 writes 0. Callers load their scene only after this
  // function returns.
  if (o.level > 0) engine::prefs().setInt("Level", o.level - 1);
  // The event log follows the store: beside its file, or nowhere for a store in memory.
  if (o.prefsPath.empty()) {
    engine::Analytics::setBackend(nullptr);
  } else {
    // For a bare file name such as "save.db" the parent path is empty, which puts the log in the
    // current directory.
    std::filesystem::path dir = std::filesystem::path(o.prefsPath).parent_path();
    engine::Analytics::setBackend(
        std::make_unique<engine::FileEventLog>((dir / "analytics-events.jsonl").string()));
  }
  return true;
}

int runWindow(const Options& o) {
  engine::WindowOptions wo;
  wo.width = o.width;
  wo.height = o.height;
  auto window = engine::Window::create(wo);
  if (!window) {
    std::fprintf(stderr,
                 "rollmerge: no display to open a window on.\n"
                 "  Play on a virtual display (sudo apt-get install xvfb):\n"
                 "    xvfb-run -a -s \"-screen 0 540x960x24\" build/rollmerge --frames 600\n"
                 "  or run it headless, for example:\n"
                 "    build/rollmerge --headless --frames 600 --screenshot shot.png\n"
                 "    build/rollmerge --headless --autoplay 10\n");
    return 1;
  }
  // Declared after the window so that it is destroyed before it on every return, as its renderer
  // is given that window.
  engine::Runtime rt;
  auto& render = rt.system<engine::RenderSystem>();
  if (!render.useWindow(*window)) return 1;
  // The options are const here, so the default path goes into a copy. It is looked up only once
  // the window exists and the renderer has accepted it.
  Options withStore = o;
  if (!withStore.prefsGiven) withStore.prefsPath = engine::PreferencesStore::defaultPath();
  if (!openStore(withStore)) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Rollmerge", kAlreadyRunning,
                             window->sdlWindow());
    return 1;
  }
  engine::Audio::setDevice(std::make_unique<engine::SdlAudioDevice>());
  rt.system<engine::InputSystem>();
  engine::SdlInputSource source(window->sdlWindow());
  if (!startScene(rt, o.scene)) return 1;
  // Started after the scene has loaded, so the first frame's time does not include the loading.
  FrameClock clock;
  int64_t frames = 0;
  while (!rt.quitRequested() && !rt.system<engine::InputSystem>().quitRequested()) {
    uint64_t frameStart = SDL_GetPerformanceCounter();
    SDL_Event e;
    // Empties the event queue before the step, so a frame sees all input that arrived before it.
    // The quit event is also passed on to the input source.
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) rt.requestQuit();
      source.handle(e);
    }
    rt.step(clock.tick());
    // A limit of -1 fails the first test and frames are never counted. The test follows the step,
    // so --frames 0 still runs one frame in a window.
    if (o.frames >= 0 && ++frames >= o.frames) break;
    // Honour the target frame rate where vsync does not already hold the loop back.
    int fps = rt.targetFrameRate();
    // A rate of zero or less means no pacing here.
    if (fps > 0) {
      double budget = 1.0 / fps;
      double spent =
          double(SDL_GetPerformanceCounter() - frameStart) / double(SDL_GetPerformanceFrequency());
      // At 60 frames a second the budget is about 16.67 ms; after 10 ms of work the 6.67 ms left
      // are cut to a 6 ms delay. The comparison also keeps a negative remainder out of the
      // unsigned cast.
      if (spent < budget) SDL_Delay(uint32_t((budget - spent) * 1000.0));
    }
  }
  // A board save still waiting when the window closes runs now, before the scene goes.
  game::TileReferences::SavePendingTiles(rt);
  // Lets go of the window while it still exists. The audio device is set through a static call and
  // does not belong to `rt`, so it is released by hand.
  render.useNull();
  engine::Audio::setDevice(nullptr);
  return 0;
}

// The icon is drawn by the game's renderer from content/icon.json, so it follows the models.
int runIcon(const Options& o) {
  engine::Runtime rt;
  auto& render = rt.system<engine::RenderSystem>();
  if (!render.useOffscreen(o.width, o.height)) return 1;
  engine::Scene& scene = rt.createScene("icon");
  if (!engine::SceneLoader::loadInto(scene, "icon.json")) return 1;
  // Scaling the local position keeps the camera's direction from its parent's origin and moves it
  // 35% farther out: (0, 4, -6) becomes (0, 5.4, -8.1).
  if (o.maskable) {
    // A mask keeps the centre circle of 80% of the side: the camera backs off to fit in it.
    if (engine::Camera* cam = engine::Camera::main(rt))
      cam->object()->setLocalPosition(cam->object()->localPosition() * 1.35f);
  }
  // The power number floats above the unit: at a launcher's size it would be a smudge.
  scene.forEachObject([](engine::SceneObject* obj) {
    if (obj->name() == "Power") obj->setActive(false);
  });
  // Fixed steps instead of the clock, so the picture shows the same moment however fast the
  // machine is.
  for (int i = 0; i < 3; ++i) rt.step(1.f / 60.f);
  if (!render.writePng(o.icon)) return 1;
  std::printf("rollmerge: icon %dx%d%s written to %s\n", o.width, o.height,
              o.maskable ? " (maskable)" : "", o.icon.c_str());
  // Errors logged during loading or drawing make the exit code 1 even though the PNG was written.
  return engine::log::count(engine::LogLevel::Error) > 0 ? 1 : 0;
}

int runHeadless(const Options& o) {
  if (!o.icon.empty()) return runIcon(o);
  engine::Runtime rt;
  // Set even when nothing is drawn, so code that asks for the screen size gets the requested one.
  // The offscreen target is made only for a screenshot.
  engine::Screen::setSize(o.width, o.height);
  if (!o.screenshot.empty() && !rt.system<engine::RenderSystem>().useOffscreen(o.width, o.height))
    return 1;
  if (!openStore(o)) return 1;
  rt.system<engine::InputSystem>();
  if (!startScene(rt, o.scene)) return 1;
  // Only a negative count means the default; --frames 0 runs no step at all. 600 steps of 1/60 s
  // come to 10 seconds.
  int frames = o.frames < 0 ? 600 : o.frames;
  for (int i = 0; i < frames && !rt.quitRequested(); ++i) rt.step(1.f / 60.f);
  // Runs a board save that is still waiting, while the runtime and its scene exist.
  game::TileReferences::SavePendingTiles(rt);
  if (!o.screenshot.empty() && !rt.system<engine::RenderSystem>().writePng(o.screenshot)) return 1;
  size_t objects = 0;
  rt.activeScene().forEachObject([&](engine::SceneObject*) { ++objects; }, true);
  // The scene name can be looked up by index because startScene has already refused an index past
  // the end.
  std::printf(
      "rollmerge: ran %d frames headless on scene %d (%s): %zu objects, %.2f s of game time%s%s\n",
      frames, o.scene, rt.sceneList()[size_t(o.scene)].c_str(), objects, rt.time(),
      o.screenshot.empty() ? "" : ", screenshot ", o.screenshot.c_str());
  return engine::log::count(engine::LogLevel::Error) > 0 ? 1 : 0;
}
}  // namespace

int run(const Options& given) {
  Options o = given;
  // Headless runs (tests, autoplay, screenshots) never touch the player's own save unless told;
  // the window's default store is chosen once the window stands.
  if (!o.prefsGiven && o.headless) o.prefsPath = "";
  // Until a backend opens the store it is in memory: nothing reaches a file before then.
  engine::setCurrentPrefsPath("");
  engine::Analytics::setBackend(nullptr);
  // Comes before any scene loads, so the same seed gives the same random values from the start.
  // Autoplay seeds again for itself.
  engine::seedRandom(o.seed);
  game::CoinsManager::decimalSeparator = game::CoinsManager::CultureDecimalSeparator();
  int code = 0;
  // Autoplay is tested first, so it takes precedence over --icon and --screenshot.
  if (o.autoplay > 0) {
    if (!openStore(o)) return 1;
    // An empty path means a store in memory, which is fine. A named file that did not open stops
    // the autoplay; the window and headless paths make no such test.
    if (!o.prefsPath.empty() && !engine::prefs().isOpen()) {
      std::fprintf(stderr, "rollmerge: the store %s cannot be used; the autoplay does not run\n",
                   o.prefsPath.c_str());
      return 1;
    }
    // playAutoplay compares this path with the open store's and keeps that store when they match,
    // so `o` must carry the same path openStore was given.
    code = runAutoplay(o);
  } else {
    code = o.headless ? runHeadless(o) : runWindow(o);
  }
  // Changes a failed write left in memory get a last try; what still fails is named.
  if (!engine::prefs().flush() && code == 0 && o.autoplay > 0) code = 1;
  // The flush stands first in the condition above so that it runs in every mode. Its failure turns
  // a 0 into 1 for autoplay only.
  return code;
}

}  // namespace app
