#include "app/autoplay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/autoplay_battle.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/platform/random.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"
#include "game/board/drag.h"
#include "game/board/player_references.h"
#include "game/board/ray_cast_hit_detection.h"
#include "game/board/tile_references.h"
#include "game/core/game_manager.h"
#include "game/core/level_manager.h"
#include "game/core/ui_refs.h"
#include "game/economy/coins_manager.h"
#include "game/economy/upgrades.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/camera_move.h"

namespace app {

std::string AutoplayResult::toJson() const {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "{\"attempts\":%d,\"wins\":%d,\"fails\":%d,\"finishWins\":%d,\"clearingWins\":%d,"
                "\"battleWins\":%d,\"battleFails\":%d,\"rolls\":%d,\"coinsEarned\":%lld,"
                "\"coinsSpent\":%lld,\"highestKind\":%d,"
                "\"frames\":%lld,\"gameSeconds\":%.2f",
                attempts, wins, fails, finishWins, clearingWins, battleWins, battleFails, rolls,
                (long long)coinsEarned, (long long)coinsSpent, highestKind, (long long)frames,
                gameSeconds);
  std::string out = buf;
  out += ",\"levels\":[";
  bool first = true;
  for (size_t i = 0; i < levels.size(); ++i) {
    const LevelTally& l = levels[i];
    if (l.attempts == 0 && l.rolls == 0 && l.coinsEarned == 0 && l.coinsSpent == 0) continue;
    std::snprintf(buf, sizeof buf,
                  "%s{\"level\":%zu,\"attempts\":%d,\"wins\":%d,\"rolls\":%d,"
                  "\"coinsEarned\":%lld,\"winCoins\":%lld,\"coinsSpent\":%lld}",
                  first ? "" : ",", i + 1, l.attempts, l.wins, l.rolls, (long long)l.coinsEarned,
                  (long long)l.winCoins, (long long)l.coinsSpent);
    out += buf;
    first = false;
  }
  out += "]}";
  return out;
}

LevelTally& AutoplayResult::level(int index) {
  const size_t i = size_t(std::max(0, index));
  if (levels.size() <= i) levels.resize(i + 1);
  return levels[i];
}

namespace {

constexpr float kFrame = 1.f / 60.f;
// Game seconds an attempt may take before the player gives up on the run and says so: five
// rolls with their returns take well under a minute.
constexpr float kAttemptLimit = 240;

// Lines that let a test follow what was already stored when the process is killed: the balance
// whenever the stored one changes, each purchase before it is pressed, and the stored board
// whenever it changes. Written only when ROLLMERGE_AUTOPLAY_JOURNAL names a file.
class Journal {
 public:
  Journal() {
    if (const char* path = std::getenv("ROLLMERGE_AUTOPLAY_JOURNAL"))
      fd_ = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  ~Journal() {
    if (fd_ >= 0) ::close(fd_);
  }
  Journal(const Journal&) = delete;
  void line(const std::string& text) {
    if (fd_ < 0) return;
    std::string l = text + "\n";
    // One write per line: a kill leaves whole lines behind.
    [[maybe_unused]] ssize_t n = ::write(fd_, l.data(), l.size());
  }

 private:
  int fd_ = -1;
};

class Player {
 public:
  Player(engine::Runtime& rt, uint64_t seed) : rt_(rt), rng_(seed ^ 0xA5A5F00Dull) {}

  AutoplayResult play(int attempts);

 private:
  // ---- the loop
  void step() {
    rt_.step(kFrame);
    ++result_.frames;
    observe();
  }
  void wait(int frames) {
    for (int i = 0; i < frames; ++i) step();
  }
  void waitSeconds(float seconds) { wait(int(seconds / kFrame + 0.5f)); }
  void observe();

  // ---- looking at the screen
  game::UIRefs* refs() const { return engine::findObjectOfType<game::UIRefs>(); }
  static bool shown(const engine::Ref<engine::SceneObject>& o) {
    return o && o->activeInHierarchy();
  }
  static bool pressable(engine::Button* b) {
    return b && b->interactable && b->object()->activeInHierarchy();
  }
  int storedCoins() const {
    auto* w = game::CoinsManager::instance.get();
    return engine::prefs().getInt(w ? w->coinsId : "Coin", 0);
  }
  std::vector<game::PlayerReferences*> units() const;
  bool cameraAtBoard() const;
  bool boardFull() const;

  // ---- acting through the pointer
  bool tap(engine::Button* b);
  void buy(engine::Button* b, int price);
  engine::Vec2 screenOf(const engine::Vec3& world) const {
    engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(world);
    return {s.x, s.y};
  }
  // Where a held unit stands (x, z) while the pointer is over the world point `pointer`.
  engine::Vec3 unitUnder(const engine::Vec3& pointer, game::PlayerReferences& unit) const {
    auto* drag = unit.getComponentInChildren<game::Drag>();
    engine::Camera* cam = engine::Camera::main();
    if (!drag || !cam) return pointer;
    const engine::Vec3 lift = drag->increaseAbleOffset;
    const engine::Ray ray = cam->screenPointToRay(screenOf(pointer));
    float enter = 0;
    if (!engine::Plane(engine::kUp, engine::Vec3(0, lift.y, 0)).raycast(ray, enter)) return pointer;
    return ray.getPoint(enter) + lift;
  }
  // Presses on the unit and moves the pointer until the unit stands over `target` (x, z).
  bool dragUnit(game::PlayerReferences* unit, const engine::Vec3& target, bool release);

  // ---- one attempt
  bool boardTurn();  // false when nothing was left to do but roll
  void roll();
  int price(const std::vector<int32_t>& prices, int level) const {
    return level >= 1 && level <= int(prices.size()) ? prices[size_t(level - 1)] : -1;
  }

  engine::Runtime& rt_;
  engine::RandomStream rng_;
  AutoplayResult result_;
  Journal journal_;
  int lastCoins_ = -1;
  engine::Ref<game::GameManager> sceneSeen_;
  std::vector<std::string> tileIds_;
  std::string lastBoard_;
  // A person buys and merges a while, then rolls: at most this many actions per turn.
  static constexpr int kActionsPerTurn = 40;
  int actions_ = 0;
};

std::vector<game::PlayerReferences*> Player::units() const {
  std::vector<game::PlayerReferences*> out;
  for (auto* u : engine::findObjectsOfType<game::PlayerReferences>())
    if (!u->object()->isDestroying() && u->getComponentInChildren<game::Drag>()) out.push_back(u);
  return out;
}

bool Player::cameraAtBoard() const {
  engine::Camera* cam = engine::Camera::main();
  auto* move = cam ? cam->object()->getComponent<game::CameraMove>() : nullptr;
  if (!move || !move->initialCamPos) return cam != nullptr;
  return glm::distance(cam->object()->position(), move->initialCamPos->position()) < 0.05f;
}

bool Player::boardFull() const {
  for (auto* t : engine::findObjectsOfType<game::TileReferences>())
    if (!t->objectOnTile) return false;
  return true;
}

void Player::observe() {
  int coins = storedCoins();
  if (coins != lastCoins_) {
    if (lastCoins_ >= 0) {
      LevelTally& here = result_.level(game::LevelManager::currentLevel);
      if (coins > lastCoins_) {
        result_.coinsEarned += coins - lastCoins_;
        here.coinsEarned += coins - lastCoins_;
      } else {
        result_.coinsSpent += lastCoins_ - coins;
        here.coinsSpent += lastCoins_ - coins;
      }
    }
    lastCoins_ = coins;
    journal_.line("coin " + std::to_string(coins));
  }
  // The tiles are read once per scene load.
  if (game::GameManager::instance != sceneSeen_) {
    sceneSeen_ = game::GameManager::instance;
    tileIds_.clear();
    for (auto* t : engine::findObjectsOfType<game::TileReferences>(true))
      tileIds_.push_back(t->tileId);
    std::sort(tileIds_.begin(), tileIds_.end());
  }
  std::string board;
  const auto& ids = tileIds_;
  for (const auto& id : ids)
    if (engine::prefs().hasKey(id))
      board += id + "=" + std::to_string(engine::prefs().getInt(id)) + ";";
  if (board != lastBoard_ && !ids.empty()) {
    lastBoard_ = board;
    journal_.line("board " + board);
  }
}

bool Player::tap(engine::Button* b) {
  if (!pressable(b)) return false;
  auto* rect = b->object()->getComponent<engine::RectTransform>();
  if (!rect) return false;
  engine::Vec2 p = rect->screenRect().center();
  engine::Input::injectPointer(p, true);
  step();
  engine::Input::injectPointer(p, false);
  step();
  return true;
}

void Player::buy(engine::Button* b, int cost) {
  if (!pressable(b)) return;
  engine::log::debug("autoplay: buy " + b->object()->parent()->name() + " for " +
                     std::to_string(cost));
  journal_.line("buy " + std::to_string(cost));
  tap(b);
}

bool Player::dragUnit(game::PlayerReferences* unit, const engine::Vec3& target, bool release) {
  auto* drag = unit->getComponentInChildren<game::Drag>();
  if (!drag || !engine::Camera::main()) return false;
  engine::Ref<game::PlayerReferences> held(unit);
  const engine::Vec3 lift = drag->increaseAbleOffset;
  engine::Input::injectPointer(screenOf(drag->object()->position()), true);
  step();
  if (!held || !drag->isPressed) {
    engine::Input::injectPointer(engine::Input::mousePosition(), false);
    step();
    return false;
  }
  const engine::Vec3 from = unit->object()->position();
  const int moves = 10 + rng_.integer(0, 6);
  for (int i = 1; i <= moves; ++i) {
    float f = float(i) / float(moves);
    engine::Vec3 at = from + (target - from) * f;
    engine::Input::injectPointer(screenOf({at.x - lift.x, lift.y, at.z - lift.z}), true);
    step();
    if (!held) return true;  // it became a bottle on the way
  }
  wait(2);
  if (release) {
    engine::Input::injectPointer(engine::Input::mousePosition(), false);
    step();
  }
  return true;
}

bool Player::boardTurn() {
  game::UIRefs* ui = refs();
  if (!ui) return false;
  const int coins = storedCoins();
  auto rowButton = [&](size_t i) -> engine::Button* {
    return i < ui->upgradeInfos.size() ? ui->upgradeInfos[i].upgradeButton.get() : nullptr;
  };
  // Upgrades first: strength always helps the next roll, spots only once the board is full,
  // the coin bonus when it leaves money for units.
  if (auto* s = game::StrengthUpgradeManager::instance.get()) {
    engine::Button* b = rowButton(size_t(s->upgradeIndoIndex));
    if (pressable(b)) {
      buy(b, price(s->coinsRequired, s->strengthLevel));
      return true;
    }
  }
  if (auto* s = game::SpotUpgradeManager::instance.get()) {
    engine::Button* b = rowButton(size_t(s->upgradeIndoIndex));
    if (boardFull() && pressable(b)) {
      buy(b, price(s->coinsRequired, s->spotLevel));
      return true;
    }
  }
  if (auto* w = game::CoinsManager::instance.get()) {
    engine::Button* b = rowButton(size_t(w->upgradeInfoIndex));
    if (pressable(b) && coins >= 2 * w->coinsRequired) {
      buy(b, w->coinsRequired);
      return true;
    }
  }
  // Merge the strongest equal pair (units of the top kind never merge).
  auto all = units();
  for (auto* u : all) result_.highestKind = std::max(result_.highestKind, int(u->playerId));
  std::map<float, std::vector<game::PlayerReferences*>, std::greater<float>> byPower;
  for (auto* u : all) {
    auto* det = u->getComponentInChildren<game::RayCastHitDetection>();
    if (det && det->isHeighestPowerTank) continue;
    byPower[u->playerPower].push_back(u);
  }
  for (auto& [power, group] : byPower) {
    if (group.size() < 2) continue;
    size_t a = size_t(rng_.integer(0, int(group.size())));
    size_t b = (a + 1 + size_t(rng_.integer(0, int(group.size()) - 1))) % group.size();
    engine::log::debug("autoplay: merge two of power " + std::to_string(int(power)));
    dragUnit(group[a], group[b]->object()->position(), true);
    wait(4);
    return true;
  }
  if (ui->buyButton && pressable(ui->buyButton.get()) && !boardFull()) {
    auto* gm = game::GameManager::instance.get();
    buy(ui->buyButton.get(), gm ? gm->coinsToUnlock : 0);
    wait(3);
    return true;
  }
  return false;
}

void Player::roll() {
  auto all = units();
  // Nothing to roll: let time pass, so that an attempt that cannot go on reaches its limit.
  if (all.empty()) {
    step();
    return;
  }
  // A look at the board before the roll; a person never lifts a unit within the moment a
  // merge or a purchase takes to be saved, and a unit rolled before its tile is saved is gone.
  waitSeconds(0.25f);
  all = units();
  if (all.empty()) return;
  for (auto* u : all) result_.highestKind = std::max(result_.highestKind, int(u->playerId));
  game::PlayerReferences* best = *std::max_element(
      all.begin(), all.end(), [](auto* a, auto* b) { return a->playerPower < b->playerPower; });
  engine::SceneObject* spot = engine::findWithTag("Roll");
  engine::SceneObject* pad = spot ? spot->find("Pad") : nullptr;
  if (!pad) {
    step();
    return;
  }
  // A person puts the finger somewhere on the pad; the unit floats where the drag puts it.
  const engine::Vec3 p = pad->position();
  const engine::Vec3 target =
      unitUnder({p.x + rng_.range(-0.8f, 0.8f), p.y, p.z + rng_.range(-0.6f, 0.6f)}, *best);
  const int chancesBefore =
      game::GameManager::instance ? game::GameManager::instance->noOfChances : 0;
  engine::Ref<game::PlayerReferences> unit(best);
  const float bestPower = best->playerPower;
  dragUnit(best, target, false);
  engine::Input::injectPointer(engine::Input::mousePosition(), false);
  step();
  if (unit) return;  // it never reached the spot: try again on the next turn
  ++result_.rolls;
  ++result_.level(game::LevelManager::currentLevel).rolls;
  engine::log::debug("autoplay: roll " + std::to_string(result_.rolls) + " of power " +
                     std::to_string(int(bestPower)) + " at x " + std::to_string(target.x));
  // The run: the camera goes to it and comes back after the chance is counted.
  for (int i = 0; i < int(12 / kFrame); ++i) {
    step();
    auto* gm = game::GameManager::instance.get();
    if (!gm || !gm->gamePlaying) return;
    if (gm->noOfChances != chancesBefore && cameraAtBoard()) break;
  }
  waitSeconds(0.3f + rng_.range(0, 0.4f));
}

AutoplayResult Player::play(int attempts) {
  float attemptStart = rt_.time();
  int64_t earnedAtAttemptStart = 0;
  int64_t framesAtLastPass = -1;
  while (result_.attempts < attempts && !rt_.quitRequested()) {
    // Every pass lets time run, so that a turn with nothing to do still reaches the attempt's
    // time limit instead of spinning.
    if (result_.frames == framesAtLastPass) step();
    framesAtLastPass = result_.frames;
    game::UIRefs* ui = refs();
    auto* gm = game::GameManager::instance.get();
    if (!ui || !gm) {
      engine::log::error("autoplay: the scene has no UIRefs or GameManager; nothing to play");
      break;
    }
    if (shown(ui->levelCompletePanel) || shown(ui->levelFailPanel)) {
      const bool won = shown(ui->levelCompletePanel);
      // Let the panel settle as a person would see it, then press on.
      waitSeconds(0.5f);
      ++result_.attempts;
      LevelTally& tally = result_.level(game::LevelManager::currentLevel);
      ++tally.attempts;
      if (isBattleLevel()) {
        if (won) ++tally.wins;
        ++(won ? result_.battleWins : result_.battleFails);
        if (won) tally.winCoins += result_.coinsEarned - earnedAtAttemptStart;
      } else if (won) {
        ++result_.wins;
        ++tally.wins;
        tally.winCoins += result_.coinsEarned - earnedAtAttemptStart;
        for (auto* b : engine::findObjectsOfType<game::BottleRollController>()) {
          if (b->outcome() == game::BottleRollController::Outcome::finishWin) ++result_.finishWins;
          if (b->outcome() == game::BottleRollController::Outcome::clearingWin)
            ++result_.clearingWins;
        }
      } else {
        ++result_.fails;
      }
      engine::log::debug(std::string("autoplay: attempt ") + std::to_string(result_.attempts) +
                         " level " + std::to_string(game::LevelManager::currentLevel + 1) +
                         (won ? " won" : " failed") + " after " +
                         std::to_string(int(rt_.time() - attemptStart)) + " s, coins " +
                         std::to_string(storedCoins()));
      engine::Button* next = won ? ui->nextLevelButton.get() : ui->restartButton.get();
      if (!tap(next)) {
        engine::log::error("autoplay: the end-of-level button cannot be pressed");
        break;
      }
      wait(3);
      attemptStart = rt_.time();
      earnedAtAttemptStart = result_.coinsEarned;
      actions_ = 0;
      continue;
    }
    if (rt_.time() - attemptStart > kAttemptLimit) {
      engine::log::error("autoplay: an attempt ran past " + std::to_string(int(kAttemptLimit)) +
                         " s of game time without an outcome");
      break;
    }
    if (shown(ui->levelStartPanel)) {
      waitSeconds(0.2f + rng_.range(0, 0.3f));
      engine::Button* playButton = ui->levelStartPanel->getComponentInChildren<engine::Button>();
      if (!tap(playButton)) step();
      continue;
    }
    if (!gm->gamePlaying || !cameraAtBoard()) {
      step();
      continue;
    }
    if (actions_ < kActionsPerTurn && boardTurn()) {
      ++actions_;
      continue;
    }
    actions_ = 0;
    if (isBattleLevel())
      playBattle([this] { step(); }, rng_, int(kAttemptLimit / kFrame));
    else
      roll();
  }
  // Let the last reload finish so that what it stored is in the store.
  wait(2);
  result_.gameSeconds = rt_.time();
  return result_;
}

}  // namespace

AutoplayResult playAutoplay(const Options& options) {
  // Without a store file the player never touches the user's saved game and starts afresh, so
  // the same seed gives the same line.
  // A store the command line already opened (and locked) for this run is kept as it is.
  if (options.prefsPath.empty() || engine::prefs().path() != options.prefsPath)
    engine::setCurrentPrefsPath(options.prefsPath, true);
  engine::seedRandom(options.seed);
  const int errorsBefore = engine::log::count(engine::LogLevel::Error);
  AutoplayResult result;
  {
    engine::Runtime rt;
    rt.system<engine::InputSystem>();
    engine::Screen::setSize(540, 960);
    if (!rt.loadSceneList() || !rt.loadSceneNow(options.scene)) {
      result.errorLogged = true;
      return result;
    }
    Player player(rt, options.seed);
    result = player.play(options.autoplay);
  }
  result.errorLogged = engine::log::count(engine::LogLevel::Error) > errorsBefore;
  return result;
}

int runAutoplay(const Options& options) {
  AutoplayResult r = playAutoplay(options);
  if (r.attempts == 0 && r.frames == 0) return 1;
  std::printf("%s\n", r.toJson().c_str());
  std::fflush(stdout);
  return r.errorLogged ? 1 : 0;
}

}  // namespace app
