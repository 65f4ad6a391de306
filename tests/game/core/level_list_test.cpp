// The saved "Level" is an index into the main scene's level list, so the list may only grow at
// its end: every level ever shipped keeps its place (shipped_levels.txt, next to this file).
#include <gtest/gtest.h>

#include <fstream>

#include "game/support/game_fixture.h"

namespace {

std::vector<std::string> shippedLevels() {
  std::ifstream in(std::string(ROLLMERGE_SOURCE_DIR) + "/tests/game/core/shipped_levels.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

TEST(LevelList, EveryShippedLevelKeepsItsPlace) {
  const std::vector<std::string> shipped = shippedLevels();
  const std::vector<std::string> live = test::levelList();
  ASSERT_FALSE(shipped.empty()) << "shipped_levels.txt is missing";
  ASSERT_GE(live.size(), shipped.size()) << "a shipped level was removed from LevelManager.levels";
  for (size_t i = 0; i < shipped.size(); ++i)
    EXPECT_EQ(live[i], shipped[i]) << "Level " << i + 1 << " moved or was renamed; new levels go "
                                   << "at the end of LevelManager.levels";
}

}  // namespace
