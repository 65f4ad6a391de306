// The executable's front: flags, backend choice (window or headless), the run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
  bool headless = false;
  int frames = -1;        // headless: frames to run (-1: until quit)
  int scene = 0;          // index in the scene list
  std::string prefsPath;  // the saved-state file; empty: kept in memory only
  bool prefsGiven =
      false;  // --prefs was given (otherwise: data folder in a window, memory headless)
  std::string screenshot;         // headless: PNG of the last frame
  std::string icon;               // headless: the app icon (a unit on a tile) as a square PNG
  bool maskable = false;          // the icon's subject inside the centre circle a mask keeps
  int width = 540, height = 960;  // the window's size in points, the headless frame's in pixels
  bool sizeGiven = false;
  int autoplay = 0;  // level attempts played by the autoplay player
  uint64_t seed = 1;
  std::string player = "exact";  // the autoplay's model: "exact" or "person"
  int maxKind = 0;               // autoplay: the highest kind it merges up to (0: no cap)
  std::string saveStores;  // autoplay: folder for a copy of the store at each level's first arrival
  std::vector<std::string> fromStores;  // autoplay: each attempt starts afresh from one of these
  int onlyLevel = 0;  // with fromStores: the level (from 1) every attempt plays (0: the store's)
  bool help = false;
  int level = 0;               // start on this level (from 1): its index goes into the store first
  bool checkContent = false;   // print one line per level and exit (1 on a content error)
  bool levelFeatures = false;  // the same, each level's features in its line
  std::string dumpContent;     // print the canonical dump of this template or scene file and exit
};

// Parses flags; std::nullopt (after printing `error` and usage) when they are wrong.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);
std::string usage();
// Runs the game; returns the process exit code.
int run(int argc, char** argv);
int run(const Options& options);

}  // namespace app
