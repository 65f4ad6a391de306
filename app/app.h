// The executable's front: flags, backend choice (window or headless), the run.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
  bool headless = false;
  int frames = -1;         // headless: frames to run (-1: until quit)
  int scene = 0;           // index in the scene list
  std::string prefsPath;   // empty: the user's data folder
  std::string screenshot;  // headless: PNG of the last frame
  int autoplay = 0;        // level attempts played by the autoplay player
  uint64_t seed = 1;
};

// Parses flags; std::nullopt (after printing `error` and usage) when they are wrong.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);
std::string usage();
// Runs the game; returns the process exit code.
int run(int argc, char** argv);
int run(const Options& options);

}  // namespace app
