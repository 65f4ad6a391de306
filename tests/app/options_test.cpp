/*
 * Tests the game's command line from two sides: the option parser called directly, and the built
 * binary run as a separate process. The parser tests compare the parsed fields, or look for a
 * reason in the error text. The binary tests judge a run by its exit code, its captured output and
 * the files it leaves; the codes they expect are 0 for a good run, 1 for a run that fails and 2
 * for a flag the parser refuses. Helpers build shell command lines, with environment settings put
 * in front, so a run can be pointed at a scratch data or content folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/app.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"

namespace {

// Three separate parses, because the flags cannot share one line: --save-stores and --from-store
// are refused together, as the table of bad flags below shows.
TEST(OptionsTest, ParsesEveryFlag) {
  std::string error;
  auto o = app::parseOptions(
      {"--headless", "--frames", "120", "--scene", "0", "--prefs", "/tmp/p.db", "--screenshot",
       "s.png", "--size", "1080x2340", "--autoplay", "3", "--seed", "9", "--level", "5"},
      error);
  // An ASSERT, not an EXPECT: the lines below dereference the result, which holds no options when
  // parsing failed.
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->frames, 120);
  EXPECT_EQ(o->prefsPath, "/tmp/p.db");
  EXPECT_EQ(o->screenshot, "s.png");
  EXPECT_EQ(o->width, 1080);
  EXPECT_EQ(o->height, 2340);
  EXPECT_EQ(o->autoplay, 3);
  EXPECT_EQ(o->seed, 9u);
  EXPECT_EQ(o->level, 5);
  // No --player was passed above, so this is the default.
  EXPECT_EQ(o->player, "exact");

  auto p =
      app::parseOptions({"--headless", "--autoplay", "100", "--player", "person", "--max-kind", "6",
                         "--from-store", "a.db", "--from-store", "b.db", "--only-level", "7"},
                        error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->player, "person");
  EXPECT_EQ(p->maxKind, 6);
  // --from-store may be repeated; the paths add up in the order given instead of the last one
  // winning.
  EXPECT_EQ(p->fromStores, (std::vector<std::string>{"a.db", "b.db"}));
  EXPECT_EQ(p->onlyLevel, 7);
  auto s = app::parseOptions(
      {"--headless", "--autoplay", "9", "--prefs", "w.db", "--save-stores", "/tmp/st"}, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->saveStores, "/tmp/st");
}

// Each row must fail to parse and give an error that contains its reason. The match is by
// substring, so a row may spell out just the start of a long message. Rows about one rule carry
// whatever other flags are needed to get past the rest, such as --headless beside an --icon whose
// size is not square.
TEST(OptionsTest, RejectsBadFlagsWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--fly"}, "unknown flag '--fly'"},
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "ten"}, "--frames takes a whole number, not 'ten'"},
      {{"--frames", "-3"}, "--frames takes a whole number, not '-3'"},
      {{"--scene", "1x"}, "--scene takes a whole number"},
      // Past 32 bits a number is refused, never cut to its low bits.
      {{"--frames", "4294967296"}, "--frames takes at most 2147483647, not '4294967296'"},
      {{"--autoplay", "2147483648", "--headless"}, "--autoplay takes at most 2147483647"},
      {{"--scene", "4294967296"}, "--scene takes at most 2147483647"},
      {{"--seed", "18446744073709551616"}, "--seed takes at most 18446744073709551615"},
      {{"--seed", "-1"}, "--seed takes a whole number"},
      {{"--frames", "+5"}, "--frames takes a whole number"},
      {{"--frames", " 5"}, "--frames takes a whole number"},
      {{"--screenshot", "s.png"}, "--screenshot draws headless frames; add --headless"},
      {{"--headless", "--screenshot", ""}, "--screenshot needs a file name"},
      {{"--autoplay", "3"}, "--autoplay runs headless; add --headless"},
      {{"--size", "540"}, "--size takes WIDTHxHEIGHT, each 1 to 8192, not '540'"},
      {{"--size", "0x960"}, "--size takes WIDTHxHEIGHT"},
      {{"--size", "540x-960"}, "--size takes WIDTHxHEIGHT"},
      {{"--size", "540x960x2"}, "--size takes WIDTHxHEIGHT"},
      {{"--size", "99999x960"}, "--size takes WIDTHxHEIGHT"},
      {{"--size"}, "--size needs a value"},
      {{"--icon", "i.png"}, "--icon draws headless; add --headless"},
      {{"--headless", "--icon", "i.png", "--size", "192x190"}, "--icon is square"},
      {{"--headless", "--maskable"}, "--maskable is a kind of --icon"},
      {{"--player", "robot"}, "--player takes exact or person, not 'robot'"},
      {{"--max-kind", "x"}, "--max-kind takes a whole number"},
      {{"--only-level", "0", "--from-store", "a.db"}, "--only-level takes a level number from 1"},
      {{"--only-level", "3"}, "--only-level plays from a store; add --from-store"},
      {{"--from-store", ""}, "--from-store needs a path"},
      {{"--save-stores", "d"}, "--save-stores copies the store file; add --prefs FILE"},
      {{"--save-stores", "d", "--prefs", "w.db", "--from-store", "a.db"},
       "--save-stores and --from-store do not go together"},
      {{"--level", "0"}, "--level counts from 1"},
      {{"--dump-content"}, "--dump-content needs a value"},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a message left by an earlier row cannot satisfy this one.
    std::string error;
    EXPECT_FALSE(app::parseOptions(c.args, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// The largest accepted values, one below those refused in the table above: 2^64 - 1 for the seed
// and 2^31 - 1 for the frames. Zero autoplay attempts also parse.
TEST(OptionsTest, TakesTheWholeRangeOfEachNumber) {
  std::string error;
  auto o = app::parseOptions(
      {"--headless", "--seed", "18446744073709551615", "--frames", "2147483647", "--autoplay", "0"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->seed, UINT64_MAX);
  EXPECT_EQ(o->frames, 2147483647);
  // 2^63 is the first value that does not fit a signed 64-bit integer, so a seed read through a
  // signed type would fail here.
  o = app::parseOptions({"--seed", "9223372036854775808"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->seed, uint64_t(1) << 63);
}

TEST(OptionsTest, AnEmptyStorePathIsGivenNotMissing) {
  std::string error;
  auto o = app::parseOptions({"--headless", "--prefs", ""}, error);
  ASSERT_TRUE(o) << error;
  // The path alone cannot tell an empty --prefs from an absent one, so prefsGiven carries the
  // difference.
  EXPECT_TRUE(o->prefsGiven);
  EXPECT_EQ(o->prefsPath, "");
  o = app::parseOptions({"--headless"}, error);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->prefsGiven);
}

}  // namespace

namespace {
// Runs the binary through the shell with its output thrown away, and returns its exit code. `env`
// is pasted directly before the program path, so it must end in a space. The shell splits `args`,
// which is why an empty value is written as ''.
int runGame(const std::string& args, const std::string& env = "") {
  std::string cmd =
      env + std::string(ROLLMERGE_BINARY_DIR) + "/rollmerge " + args + " >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  // system() returns a wait status, not the exit code, so the code has to be unpacked. A command
  // that did not exit normally gives -1, which matches none of the expected codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GameBinaryTest, RunsHeadlessAndRejectsUnknownFlags) {
  std::string prefs = testing::TempDir() + "/rollmerge-binary-test.db";
  EXPECT_EQ(runGame("--headless --frames 120 --prefs " + prefs), 0);
  EXPECT_EQ(runGame("--headless --frobnicate"), 2);
  // The flag is well formed, so this gets past the parser and fails in the run: 1, not the 2 of
  // the line above.
  EXPECT_EQ(runGame("--headless --scene 99 --frames 1 --prefs " + prefs), 1);
  EXPECT_EQ(runGame("--help"), 0);
  // Without a display SDL falls back on drivers that show nothing: the window run says so, and
  // leaves no saved state behind in the data folder.
  EXPECT_EQ(
      runGame("--frames 3 --prefs ''", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "), 1);
  // A writable array, because mkdtemp replaces the X's in place. The fresh folder stands in for
  // the data home, so the checks below cannot be confused by files already in a real one.
  char tmpl[] = "/tmp/rollmerge-nodisplay-XXXXXX";
  const std::string data = ::mkdtemp(tmpl);
  EXPECT_EQ(runGame("--frames 3",
                    "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
                    "XDG_DATA_HOME=" +
                        data + " "),
            1);
  EXPECT_FALSE(std::filesystem::exists(data + "/rollmerge/prefs.db"));
  EXPECT_FALSE(std::filesystem::exists(data + "/rollmerge/analytics-events.jsonl"));
  std::filesystem::remove_all(data);
}

// A second copy on a store that a running copy holds says so, exits 1 and changes nothing.
TEST(GameBinaryTest, ASecondCopyOnTheSameSaveSaysSoAndLeavesItAlone) {
  char tmpl[] = "/tmp/rollmerge-twice-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string store = dir + "/prefs.db";
  const std::string game = std::string(ROLLMERGE_BINARY_DIR) + "/rollmerge";
  // Forked by hand instead of going through runGame, which would block until the game ended: this
  // copy has to keep running beside the second one, and its pid is needed to kill it.
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    ::execl(game.c_str(), game.c_str(), "--headless", "--frames", "100000000", "--prefs",
            store.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The first copy has started once its first start wrote the level and the balance (apart:
  // the balance comes a moment after the level).
  auto stored = [&](const char* key) {
    // Gives -1 both while the store cannot be opened yet and while the key is not written yet, so
    // the loop below can treat the two alike.
    engine::PreferencesStore look;
    return look.open(store) ? look.getInt(key, -1) : -1;
  };
  // Polls up to 400 times with 50 ms pauses, about 20 seconds, and stops as soon as both values
  // are there. The assertion after it catches a first copy that never got that far.
  for (int i = 0; i < 400 && (stored("Level") != 0 || stored("Coin") < 0); ++i) ::usleep(50 * 1000);
  ASSERT_EQ(stored("Level"), 0);
  const int coins = stored("Coin");

  // An autoplay would buy and win: as a second copy it must do neither.
  const std::string err = dir + "/second.err";
  // Only stderr is kept, since that is where the refusal is expected.
  const std::string cmd =
      game + " --headless --autoplay 2 --prefs " + store + " >/dev/null 2>" + err;
  // Must finish before the first copy is killed below, or nothing would be holding the store.
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::ifstream in(err);
  const std::string said{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(said.find("Rollmerge is already running on this save"), std::string::npos) << said;
  EXPECT_EQ(stored("Coin"), coins);
  EXPECT_EQ(stored("Level"), 0);

  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  // Read after SIGKILL, which gives the process no chance to save on its way out, and after
  // waitpid, so it is surely gone: the balance must already have been in the store.
  EXPECT_EQ(stored("Coin"), coins) << "the first copy's state is whole";
  std::filesystem::remove_all(dir);
}

// The app icon is drawn by the game: a square of the size asked for, the unit in its centre, the
// background at its corners; the maskable one keeps the unit inside the centre circle.
TEST(GameBinaryTest, DrawsTheAppIconsAtTheirSizes) {
  std::string dir = testing::TempDir();
  for (int size : {192, 512}) {
    for (bool maskable : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (maskable ? " maskable" : ""));
      // Both variants of a size share this name. The file is removed at the end of each pass, so a
      // run that writes nothing cannot pass on the image of the one before.
      std::string path = dir + "/rollmerge-icon-" + std::to_string(size) + ".png";
      ASSERT_EQ(runGame("--headless --icon " + path + " --size " + std::to_string(size) + "x" +
                        std::to_string(size) + (maskable ? " --maskable" : "")),
                0);
      int w = 0, h = 0;
      std::vector<uint8_t> rgba;
      ASSERT_TRUE(engine::readPngFile(path, w, h, rgba));
      EXPECT_EQ(w, size);
      EXPECT_EQ(h, size);
      // Pixels lie row by row, four bytes each: in a 192 wide image, x 1 and y 2 start at byte (2
      // * 192 + 1) * 4 = 1540.
      auto at = [&](int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; };
      const uint8_t* corner = at(0, 0);
      // Pixels unlike the background: inside the circle a mask keeps (radius 40% of the side)
      // for a maskable icon, anywhere for the other.
      int subject = 0, outside = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = at(x, y);
          // Sums the differences of red, green and blue, leaving alpha out. Differences of 10, 10
          // and 9 make 29 and still count as background; 10, 10 and 10 make 30 and count as the
          // unit.
          if (std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) <
              30)
            continue;
          ++subject;
          // Measured from pixel centres, so the two sides mirror each other: at width 192, columns
          // 95 and 96 lie 0.5 to either side of the middle. The next line compares squares and
          // needs no root; the radius there is 76.8.
          double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
          if (dx * dx + dy * dy > 0.4 * 0.4 * w * w) ++outside;
        }
      // At least an eighth of the picture, over 4608 pixels at size 192. Without this a blank
      // image would pass the maskable check, having nothing outside the circle.
      EXPECT_GT(subject, w * h / 8);
      if (maskable) {
        EXPECT_EQ(outside, 0);
      }
      std::filesystem::remove(path);
    }
  }
}

// Headless runs without --prefs, and the event log of runs with it, stay out of the player's
// data folder.
TEST(GameBinaryTest, HeadlessRunsLeaveThePlayersDataFolderAlone) {
  char tmpl[] = "/tmp/rollmerge-binary-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string env = "XDG_DATA_HOME=" + dir + "/data ";
  // The store folder does not exist yet; the run given this path has to create it.
  std::string store = dir + "/store/prefs.db";
  EXPECT_EQ(runGame("--headless --frames 120", env), 0);
  EXPECT_EQ(runGame("--headless --frames 120 --prefs " + store, env), 0);
  EXPECT_EQ(runGame("--headless --autoplay 1 --prefs ''", env), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/data/rollmerge/prefs.db"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/data/rollmerge/analytics-events.jsonl"));
  EXPECT_TRUE(std::filesystem::exists(store));
  // With --prefs the event log goes beside the store, not into the data folder.
  EXPECT_TRUE(std::filesystem::exists(dir + "/store/analytics-events.jsonl"));
  // A store that cannot be used stops the autoplay with an error rather than playing unsaved.
  EXPECT_EQ(runGame("--headless --autoplay 1 --prefs " + dir, env), 1);
  std::filesystem::remove_all(dir);
}

// Output and exit code of the game run with `args` (stderr joined to stdout).
std::pair<std::string, int> runCaptured(const std::string& args, const std::string& env = "") {
  // Joining stderr to stdout lets one string hold both the listing and any fault message.
  std::string cmd = env + std::string(ROLLMERGE_BINARY_DIR) + "/rollmerge " + args + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  // Reads until the pipe is at its end before pclose, so the game is not cut off while still
  // writing. Appending by count keeps the bytes exactly as they came.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// One line per level in play order, and a broken level named by file and pointer with exit 1.
TEST(GameBinaryTest, TheContentCheckListsEveryLevelOrNamesTheFault) {
  auto [out, code] = runCaptured("--check-content");
  EXPECT_EQ(code, 0) << out;
  // rfind from position 0 can match just at the start, so this means "begins with".
  EXPECT_EQ(out.rfind("Level 1: levels/01_roll: roll, ", 0), 0u) << out;
  EXPECT_NE(out.find("\nLevel 4: levels/04_battle: battle, enemy powers "), std::string::npos);
  EXPECT_NE(out.find("finish pay 1800 (step 18 x levelWinBonus 100)"), std::string::npos);
  // One newline per level, 60 in all. As stderr is joined in, a stray warning line would break the
  // count as well.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 60) << out;

  char tmpl[] = "/tmp/rollmerge-content-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  // A copy, so the level can be broken without touching the source tree; ROLLMERGE_CONTENT points
  // the run at it.
  std::filesystem::copy(std::string(ROLLMERGE_SOURCE_DIR) + "/content", dir + "/content",
                        std::filesystem::copy_options::recursive);
  std::ofstream(dir + "/content/templates/levels/02_roll.json")
      << R"({"name": "Level2", "children": [{"template": "runs/steps9",
            "set": {"Step12/Riser12": {"position": [0, 0, 0]}}}]})";
  auto [bad, badCode] = runCaptured("--check-content", "ROLLMERGE_CONTENT=" + dir + "/content ");
  EXPECT_EQ(badCode, 1);
  // The place is given as a JSON pointer, where a slash inside a key is written ~1. The key
  // Step12/Riser12 therefore reads Step12~1Riser12 there, and appears plainly in the message after
  // it.
  EXPECT_NE(bad.find("content: templates/levels/02_roll.json: /children/0/set/Step12~1Riser12: "
                     "no child 'Step12/Riser12' in template 'runs/steps9'"),
            std::string::npos)
      << bad;
  std::filesystem::remove_all(dir);
}

// Two levels with the same features fail the check, both named; a jar's power moved past the
// next kind is enough to tell them apart again.
TEST(GameBinaryTest, TheContentCheckNamesTwoLevelsThatShareTheirFeatures) {
  auto [out, code] = runCaptured("--level-features");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Level 17: levels/17_roll: (roll, finish z 24.5, 7 steps, "),
            std::string::npos)
      << out;

  char tmpl[] = "/tmp/rollmerge-content-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::filesystem::copy(std::string(ROLLMERGE_SOURCE_DIR) + "/content", dir + "/content",
                        std::filesystem::copy_options::recursive);
  const std::string levels = dir + "/content/templates/levels/";
  // Inherits everything from level 17 and changes just the name, so the failure below also shows
  // that a different name does not make a level distinct.
  const std::string copy = R"({"extends": "levels/17_roll", "name": "Level17b"})";
  std::ofstream(levels + "25_roll.json") << copy;
  auto [bad, badCode] = runCaptured("--check-content", "ROLLMERGE_CONTENT=" + dir + "/content ");
  EXPECT_EQ(badCode, 1);
  EXPECT_NE(bad.find("Level 17 (levels/17_roll) and Level 25 (levels/25_roll) share the features "
                     "(roll, "),
            std::string::npos)
      << bad;

  // Opening the file again truncates it, so this replaces the clashing level. It differs from that
  // one in a single jar's power, so the check passing afterwards puts the earlier failure down to
  // the shared features.
  std::ofstream(levels + "25_roll.json") << R"({"extends": "levels/17_roll", "name": "Level17b",
            "set": {"Jars/jar1": {"JarBreakEffect": {"jarPower": 400}}}})";
  auto [fixed, fixedCode] =
      runCaptured("--check-content", "ROLLMERGE_CONTENT=" + dir + "/content ");
  EXPECT_EQ(fixedCode, 0) << fixed;
  std::filesystem::remove_all(dir);
}
}  // namespace
