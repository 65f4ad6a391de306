// The autoplay player as the command line runs it, in child processes: thirty attempts with
// wins and fails and no error, the same line twice; and runs killed at random moments and
// started again, which must never lose what was already stored or leave the store unreadable.
#include "app/autoplay.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/platform/prefs.h"
#include "engine/platform/random.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/registry.h"
#include "game/board/player_references.h"
#include "game/board/tile_references.h"
#include "game/core/level_manager.h"
#include "game/economy/coins_manager.h"
#include "game/economy/upgrades.h"
#include "game/register_components.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder for one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/rollmerge-app-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& leaf) const { return path_ + "/" + leaf; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// `rollmerge ARGS` in a child process, its stdout and stderr going to files.
struct Child {
  pid_t pid = -1;
  std::string out, err;
};

Child spawn(const std::vector<std::string>& args, const TempDir& dir, const std::string& tag,
            const std::string& journal = "") {
  Child c{-1, dir.file(tag + ".out"), dir.file(tag + ".err")};
  c.pid = ::fork();
  if (c.pid == 0) {
    // The game's own files (analytics, a default store) stay in the scratch folder.
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    ::setenv("ROLLMERGE_LOG", "info", 1);
    if (!journal.empty()) ::setenv("ROLLMERGE_AUTOPLAY_JOURNAL", journal.c_str(), 1);
    std::freopen(c.out.c_str(), "w", stdout);
    std::freopen(c.err.c_str(), "w", stderr);
    engine::SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
    engine::registerComponents();  // as the game's main() does
    game::registerComponents();
    std::vector<std::string> all = {"rollmerge"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = app::run(int(all.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
  return c;
}

int waitFor(const Child& c) {
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

TEST(Autoplay, ThirtyAttemptsWinAndFailWithoutErrorsAndTheSameCommandPrintsTheSameLine) {
  TempDir dir;
  // A seed whose thirty attempts meet every outcome, battle fails included, on this content.
  const std::vector<std::string> args = {"--headless", "--autoplay", "30", "--seed", "2"};
  // Both runs at once: two cores finish them in the time of one.
  Child a = spawn(args, dir, "a"), b = spawn(args, dir, "b");
  ASSERT_EQ(waitFor(a), 0) << slurp(a.err).substr(0, 2000);
  ASSERT_EQ(waitFor(b), 0) << slurp(b.err).substr(0, 2000);
  auto outA = lines(slurp(a.out)), outB = lines(slurp(b.out));
  ASSERT_EQ(outA.size(), 1u) << "one line";
  ASSERT_EQ(outB.size(), 1u);
  EXPECT_EQ(outA[0], outB[0]);
  auto j = nlohmann::json::parse(outA[0]);
  for (const char* key : {"player", "attempts", "wins", "fails", "finishWins", "clearingWins",
                          "battleWins", "battleFails", "shotWins", "shotFails", "rolls",
                          "coinsEarned", "coinsSpent", "highestKind", "frames", "gameSeconds"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["player"], "exact");
  EXPECT_EQ(j["attempts"], 30);
  EXPECT_GT(j["wins"].get<int>(), 0);
  EXPECT_GT(j["fails"].get<int>(), 0);
  EXPECT_GT(j["battleWins"].get<int>(), 0);
  EXPECT_GT(j["battleFails"].get<int>() + j["shotFails"].get<int>(), 0);
  EXPECT_EQ(j["wins"].get<int>() + j["fails"].get<int>() + j["battleWins"].get<int>() +
                j["battleFails"].get<int>() + j["shotWins"].get<int>() + j["shotFails"].get<int>(),
            30);
  EXPECT_EQ(j["finishWins"].get<int>() + j["clearingWins"].get<int>(), j["wins"].get<int>());
  // Every roll attempt rolls at least once; battles roll nothing.
  EXPECT_GE(j["rolls"].get<int>(), j["wins"].get<int>() + j["fails"].get<int>());
  EXPECT_GT(j["highestKind"].get<int>(), 1);
  // The per-level entries share out the totals, levels in order of play.
  ASSERT_TRUE(j["levels"].is_array());
  int attempts = 0, wins = 0, rolls = 0, lastLevel = 0;
  int64_t earned = 0, spent = 0;
  for (const auto& l : j["levels"]) {
    EXPECT_GT(l["level"].get<int>(), lastLevel);
    lastLevel = l["level"].get<int>();
    attempts += l["attempts"].get<int>();
    wins += l["wins"].get<int>();
    rolls += l["rolls"].get<int>();
    earned += l["coinsEarned"].get<int64_t>();
    spent += l["coinsSpent"].get<int64_t>();
    EXPECT_LE(l["winCoins"].get<int64_t>(), l["coinsEarned"].get<int64_t>());
  }
  EXPECT_GT(lastLevel, 1);
  EXPECT_EQ(attempts, 30);
  EXPECT_EQ(wins, j["wins"].get<int>() + j["battleWins"].get<int>() + j["shotWins"].get<int>());
  EXPECT_EQ(rolls, j["rolls"].get<int>());
  EXPECT_EQ(earned, j["coinsEarned"].get<int64_t>());
  EXPECT_EQ(spent, j["coinsSpent"].get<int64_t>());
  for (const auto& err : {a.err, b.err})
    EXPECT_EQ(slurp(err).find("[error]"), std::string::npos) << slurp(err).substr(0, 2000);
}

// What the journal of a run says was stored last.
struct Seen {
  int coins = -1;
  int pendingPurchase = 0;  // a purchase pressed after the last stored balance
  std::map<std::string, int> board;
  bool boardSeen = false;
};

Seen readJournal(const std::string& path) {
  Seen s;
  for (const auto& l : lines(slurp(path))) {
    std::stringstream in(l);
    std::string what;
    in >> what;
    if (what == "coin") {
      in >> s.coins;
      s.pendingPurchase = 0;
    } else if (what == "buy") {
      int price = 0;
      in >> price;
      s.pendingPurchase += price;
    } else if (what == "board") {
      std::string rest;
      in >> rest;
      s.board.clear();
      s.boardSeen = true;
      std::stringstream entries(rest);
      for (std::string e; std::getline(entries, e, ';');) {
        auto eq = e.find('=');
        if (eq != std::string::npos) s.board[e.substr(0, eq)] = std::stoi(e.substr(eq + 1));
      }
    }
  }
  return s;
}

// Units of kind k are worth 2^(k-1) of kind 1: merges keep the worth, purchases add to it.
int64_t worth(const std::map<std::string, int>& board) {
  int64_t w = 0;
  for (const auto& [tile, kind] : board) w += int64_t(1) << std::min(std::max(kind - 1, 0), 40);
  return w;
}

// Waits until the journal has `wanted` lines (and, if asked, shows a payout), by count and
// never by time, so a slow build kills at the same points as a fast one. False when the run
// ended first.
bool waitForJournal(const Child& c, const std::string& journal, size_t wanted, bool payout) {
  for (;;) {
    std::vector<std::string> got = lines(slurp(journal));
    bool paid = !payout;
    int last = -1;
    for (const std::string& l : got) {
      int coins = 0;
      if (std::sscanf(l.c_str(), "coin %d", &coins) == 1) {
        paid = paid || (last >= 0 && coins > last);
        last = coins;
      }
    }
    if (got.size() >= wanted && paid) return true;
    int status = 0;
    if (::waitpid(c.pid, &status, WNOHANG) == c.pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(Autoplay, KillingTheGameAtRandomMomentsNeverLosesWhatWasStored) {
  TempDir dir;
  const std::string store = dir.file("prefs.db");
  engine::RandomStream when(20240601);
  std::map<std::string, int> tiles;  // every tile key ever journaled, to read them back
  constexpr int kKills = 20;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i + 1));
    const std::string journal = dir.file("journal" + std::to_string(i));
    Child c = spawn(
        {"--headless", "--autoplay", "100000", "--seed", std::to_string(i + 1), "--prefs", store},
        dir, "kill" + std::to_string(i), journal);
    // Some kills come early in a run, some after it was paid for a level: chosen by the
    // journal's count of stored changes.
    const bool afterPayout = i % 4 == 3;
    ASSERT_TRUE(waitForJournal(c, journal, size_t(when.integer(0, 40)), afterPayout))
        << "the run ended before it was killed: " << slurp(c.err).substr(0, 2000);
    ASSERT_EQ(::kill(c.pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status))
        << "the run ended before it was killed: " << slurp(c.err).substr(0, 2000);

    const Seen seen = readJournal(journal);
    for (const auto& [tile, kind] : seen.board) tiles[tile] = kind;
    engine::PreferencesStore after;
    ASSERT_TRUE(after.open(store)) << "the store must open";
    for (const auto& entry : fs::directory_iterator(dir.path()))
      ASSERT_EQ(entry.path().filename().string().find("prefs.db.damaged"), std::string::npos)
          << "the store was found damaged";
    if (seen.coins >= 0) {
      EXPECT_GE(after.getInt("Coin", -1), seen.coins - seen.pendingPurchase)
          << "a balance shown as stored was lost";
    }
    if (seen.boardSeen) {
      std::map<std::string, int> stored;
      for (const auto& [tile, kind] : tiles)
        if (after.hasKey(tile)) stored[tile] = after.getInt(tile);
      EXPECT_GE(worth(stored), worth(seen.board)) << "a saved unit was lost";
    }
    after.close();
  }
  // Started once more, the game plays on from the store without an error.
  Child last =
      spawn({"--headless", "--autoplay", "1", "--seed", "7", "--prefs", store}, dir, "last");
  EXPECT_EQ(waitFor(last), 0) << slurp(last.err).substr(0, 2000);
  EXPECT_EQ(lines(slurp(last.out)).size(), 1u);
}

// ---- The person-like model

nlohmann::json onlyLine(const Child& c) {
  auto out = lines(slurp(c.out));
  EXPECT_EQ(out.size(), 1u) << slurp(c.err).substr(0, 2000);
  return out.empty() ? nlohmann::json{} : nlohmann::json::parse(out[0]);
}

TEST(PersonAutoplay, OneSeedPlaysOneLineThatNamesThePlayerAndEachLevelsKind) {
  TempDir dir;
  const std::vector<std::string> args = {"--headless", "--autoplay", "14",    "--seed",
                                         "5",          "--player",   "person"};
  std::vector<std::string> capped = args;
  capped.insert(capped.end(), {"--max-kind", "2"});
  Child a = spawn(args, dir, "a"), b = spawn(args, dir, "b"), c = spawn(capped, dir, "c");
  ASSERT_EQ(waitFor(a), 0) << slurp(a.err).substr(0, 2000);
  ASSERT_EQ(waitFor(b), 0) << slurp(b.err).substr(0, 2000);
  ASSERT_EQ(waitFor(c), 0) << slurp(c.err).substr(0, 2000);
  EXPECT_EQ(slurp(a.out), slurp(b.out)) << "the finger's errors come from the seed alone";
  const nlohmann::json j = onlyLine(a);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["player"], "person");
  EXPECT_EQ(j["attempts"], 14);
  EXPECT_EQ(j["wins"].get<int>() + j["fails"].get<int>() + j["battleWins"].get<int>() +
                j["battleFails"].get<int>() + j["shotWins"].get<int>() + j["shotFails"].get<int>(),
            14);
  // Each kind's results are counted where its levels' wins are.
  const std::map<int, std::string> known = {
      {1, "roll"}, {4, "battle"}, {6, "cannon"}, {8, "battle"}, {10, "drawing"}};
  std::map<std::string, int> wins, attempts;
  int lastLevel = 0;
  for (const auto& l : j["levels"]) {
    const std::string kind = l["kind"];
    lastLevel = l["level"];
    if (known.count(lastLevel)) {
      EXPECT_EQ(kind, known.at(lastLevel)) << "level " << lastLevel;
    }
    const std::string group = kind == "cannon" || kind == "drawing" ? "shot" : kind;
    wins[group] += l["wins"].get<int>();
    attempts[group] += l["attempts"].get<int>();
  }
  EXPECT_GE(lastLevel, 6) << "far enough to have met a battle and the cannon";
  EXPECT_EQ(wins["roll"], j["wins"].get<int>());
  EXPECT_EQ(wins["battle"], j["battleWins"].get<int>());
  EXPECT_EQ(wins["shot"], j["shotWins"].get<int>());
  EXPECT_EQ(attempts["battle"], j["battleWins"].get<int>() + j["battleFails"].get<int>());
  EXPECT_EQ(attempts["shot"], j["shotWins"].get<int>() + j["shotFails"].get<int>());
  EXPECT_GT(j["highestKind"].get<int>(), 2);
  EXPECT_EQ(onlyLine(c)["highestKind"], 2) << "the cap stops its merges at kind 2";
  for (const auto& err : {a.err, c.err})
    EXPECT_EQ(slurp(err).find("[error]"), std::string::npos) << slurp(err).substr(0, 2000);
}

// The stores a person run leaves on each first arrival, by level.
std::map<int, std::string> savedStores(const TempDir& dir, const std::string& folder) {
  std::map<int, std::string> out;
  for (const auto& e : fs::directory_iterator(dir.file(folder))) {
    int seed = 0, level = 0;
    if (std::sscanf(e.path().filename().c_str(), "seed%d-level%d.db", &seed, &level) == 2)
      out[level] = e.path().string();
  }
  return out;
}

TEST(PersonAutoplay, AStoreSavedOnArrivalComesBackAsTheSameBoardCoinsAndUpgrades) {
  TempDir dir;
  fs::create_directory(dir.file("stores"));
  Child c = spawn({"--headless", "--autoplay", "9", "--seed", "2", "--player", "person", "--prefs",
                   dir.file("w.db"), "--save-stores", dir.file("stores")},
                  dir, "save");
  ASSERT_EQ(waitFor(c), 0) << slurp(c.err).substr(0, 2000);
  const auto stores = savedStores(dir, "stores");
  ASSERT_GE(stores.size(), 4u);
  int level = 1;
  for (const auto& [l, path] : stores) EXPECT_EQ(l, level++) << "one store per level reached";
  const auto& [last, store] = *stores.rbegin();

  // The game started on a copy of the store, as an attempt from it is: what its scene shows.
  const std::string report = dir.file("scene.txt");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    engine::SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
    engine::registerComponents();
    game::registerComponents();
    std::string why;
    if (!app::openStoreCopy(store, dir.file("work.db"), why)) ::_exit(3);
    std::ofstream out(report);
    {
      engine::Runtime rt;
      rt.system<engine::InputSystem>();
      if (!rt.loadSceneList() || !rt.loadSceneNow(0)) ::_exit(4);
      for (int i = 0; i < 10; ++i) rt.step(1.f / 60.f);
      out << "level " << game::LevelManager::currentLevel << "\n";
      out << "coins " << game::CoinsManager::instance->GetCoins() << "\n";
      out << "coinLevel " << game::CoinsManager::instance->coinsLevel << "\n";
      out << "strengthLevel " << game::StrengthUpgradeManager::instance->strengthLevel << "\n";
      out << "spotLevel " << game::SpotUpgradeManager::instance->spotLevel << "\n";
      for (auto* t : engine::findObjectsOfType<game::TileReferences>(true)) {
        auto* u =
            t->objectOnTile ? t->objectOnTile->getComponent<game::PlayerReferences>() : nullptr;
        out << "tile " << t->tileId << " " << (u ? u->playerId : 0) << "\n";
      }
    }
    out.close();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);

  // The store itself, read apart.
  fs::copy_file(store, dir.file("peek.db"));
  engine::PreferencesStore saved;
  ASSERT_TRUE(saved.open(dir.file("peek.db")));
  int units = 0, tiles = 0;
  for (const auto& l : lines(slurp(report))) {
    std::stringstream in(l);
    std::string what, id;
    int value = 0;
    in >> what;
    if (what == "tile") {
      in >> id >> value;
      ++tiles;
      units += value > 0;
      EXPECT_EQ(value, saved.getInt(id, 0)) << "tile " << id;
      continue;
    }
    in >> value;
    const std::map<std::string, int> stored = {{"level", last - 1},
                                               {"coins", saved.getInt("Coin")},
                                               {"coinLevel", saved.getInt("CoinLevel", 1)},
                                               {"strengthLevel", saved.getInt("strengthLevel", 1)},
                                               {"spotLevel", saved.getInt("spotLevel", 1)}};
    ASSERT_TRUE(stored.count(what)) << l;
    EXPECT_EQ(value, stored.at(what)) << what;
  }
  EXPECT_GT(tiles, 0);
  EXPECT_GT(units, 0) << "the army came back";
}

TEST(PersonAutoplay, AttemptsFromStoresPlayTheLevelAskedAndReportTheRateWithItsInterval) {
  TempDir dir;
  fs::create_directory(dir.file("stores"));
  Child c = spawn({"--headless", "--autoplay", "3", "--seed", "3", "--player", "person", "--prefs",
                   dir.file("w.db"), "--save-stores", dir.file("stores")},
                  dir, "save");
  ASSERT_EQ(waitFor(c), 0) << slurp(c.err).substr(0, 2000);
  const auto stores = savedStores(dir, "stores");
  ASSERT_GE(stores.size(), 2u);
  // Two stores in turn, both played as level 2, four attempts.
  Child run = spawn({"--headless", "--autoplay", "4", "--player", "person", "--from-store",
                     stores.at(1), "--from-store", stores.at(2), "--only-level", "2"},
                    dir, "from");
  ASSERT_EQ(waitFor(run), 0) << slurp(run.err).substr(0, 2000);
  const nlohmann::json j = onlyLine(run);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["attempts"], 4);
  ASSERT_EQ(j["levels"].size(), 1u);
  EXPECT_EQ(j["levels"][0]["level"], 2);
  EXPECT_EQ(j["levels"][0]["attempts"], 4);
  const double rate = j["winRate"];
  EXPECT_DOUBLE_EQ(rate, j["levels"][0]["wins"].get<int>() / 4.0);
  EXPECT_LE(j["winLow"].get<double>(), rate);
  EXPECT_GE(j["winHigh"].get<double>(), rate);
  EXPECT_LT(j["winHigh"].get<double>() - j["winLow"].get<double>(), 1.0);
  EXPECT_GT(j["needKind"].get<int>(), 0) << "a roll level has jars";
  // The median attempt lies within the run's time, and a person's level 2 takes seconds.
  const double median = j["medianSeconds"];
  EXPECT_GT(median, 3.0);
  EXPECT_LT(median, j["gameSeconds"].get<double>());
  // Under a cap the army a store brings is held to it too.
  Child capped = spawn({"--headless", "--autoplay", "1", "--player", "person", "--max-kind", "1",
                        "--from-store", stores.rbegin()->second},
                       dir, "capped");
  ASSERT_EQ(waitFor(capped), 0) << slurp(capped.err).substr(0, 2000);
  EXPECT_EQ(onlyLine(capped)["highestKind"], 1);
  // The stores are only read.
  for (const auto& [l, path] : stores) EXPECT_FALSE(fs::exists(path + "-wal")) << path;

  // Something that is no store stops the run, by name.
  std::ofstream(dir.file("junk.db")) << "not a store";
  Child bad =
      spawn({"--headless", "--autoplay", "2", "--from-store", dir.file("junk.db")}, dir, "bad");
  EXPECT_EQ(waitFor(bad), 1);
  EXPECT_NE(slurp(bad.err).find("junk.db"), std::string::npos) << slurp(bad.err);
  EXPECT_TRUE(lines(slurp(bad.out)).empty() ||
              slurp(bad.out).find("\"attempts\":0") != std::string::npos);
}

}  // namespace
