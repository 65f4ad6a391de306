#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "app/app.h"

namespace {

TEST(OptionsTest, ParsesEveryFlag) {
  std::string error;
  auto o =
      app::parseOptions({"--headless", "--frames", "120", "--scene", "0", "--prefs", "/tmp/p.db",
                         "--screenshot", "s.png", "--autoplay", "3", "--seed", "9"},
                        error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->frames, 120);
  EXPECT_EQ(o->prefsPath, "/tmp/p.db");
  EXPECT_EQ(o->screenshot, "s.png");
  EXPECT_EQ(o->autoplay, 3);
  EXPECT_EQ(o->seed, 9u);
}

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
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(app::parseOptions(c.args, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace

namespace {
int runGame(const std::string& args) {
  std::string cmd = std::string(ROLLMERGE_BINARY_DIR) + "/rollmerge " + args + " >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GameBinaryTest, RunsHeadlessAndRejectsUnknownFlags) {
  std::string prefs = testing::TempDir() + "/rollmerge-binary-test.db";
  EXPECT_EQ(runGame("--headless --frames 120 --prefs " + prefs), 0);
  EXPECT_EQ(runGame("--headless --frobnicate"), 2);
  EXPECT_EQ(runGame("--headless --scene 99 --frames 1 --prefs " + prefs), 1);
}
}  // namespace
