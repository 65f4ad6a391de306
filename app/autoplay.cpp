#include "app/autoplay.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/autoplay_battle.h"
#include "app/autoplay_person.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/platform/random.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/battle/prediction.h"
#include "game/battle/shot_battle.h"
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
#include "game/roll/jar_break_effect.h"

namespace app {

std::string AutoplayResult::toJson() const {
  char buf[640];
  std::snprintf(buf, sizeof buf,
                "{\"player\":\"%s\",\"attempts\":%d,\"wins\":%d,\"fails\":%d,\"finishWins\":%d,"
                "\"clearingWins\":%d,\"battleWins\":%d,\"battleFails\":%d,\"shotWins\":%d,"
                "\"shotFails\":%d,\"rolls\":%d,\"coinsEarned\":%lld,"
                "\"coinsSpent\":%lld,\"highestKind\":%d,"
                "\"frames\":%lld,\"gameSeconds\":%.2f",
                player.c_str(), attempts, wins, fails, finishWins, clearingWins, battleWins,
                battleFails, shotWins, shotFails, rolls, (long long)coinsEarned,
                (long long)coinsSpent, highestKind, (long long)frames, gameSeconds);
  std::string out = buf;
  if (fromStore) {
    const int won = wins + battleWins + shotWins;
    double low = 0, high = 0;
    wilsonInterval(won, attempts, low, high);
    std::vector<double> t = attemptSeconds;
    std::sort(t.begin(), t.end());
    const double median = t.empty()      ? 0
                          : t.size() % 2 ? t[t.size() / 2]
                                         : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    std::snprintf(buf, sizeof buf,
                  ",\"winRate\":%.4f,\"winLow\":%.4f,\"winHigh\":%.4f,\"needKind\":%d,"
                  "\"medianSeconds\":%.1f",
                  attempts > 0 ? double(won) / attempts : 0.0, low, high, needKind, median);
    out += buf;
  }
  out += ",\"levels\":[";
  bool first = true;
  for (size_t i = 0; i < levels.size(); ++i) {
    const LevelTally& l = levels[i];
    if (l.attempts == 0 && l.rolls == 0 && l.coinsEarned == 0 && l.coinsSpent == 0) continue;
    std::snprintf(buf, sizeof buf,
                  "%s{\"level\":%zu,\"kind\":\"%s\",\"attempts\":%d,\"wins\":%d,\"rolls\":%d,"
                  "\"coinsEarned\":%lld,\"winCoins\":%lld,\"coinsSpent\":%lld}",
                  first ? "" : ",", i + 1, l.kind.c_str(), l.attempts, l.wins, l.rolls,
                  (long long)l.coinsEarned, (long long)l.winCoins, (long long)l.coinsSpent);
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

void AutoplayResult::add(const AutoplayResult& o) {
  player = o.player;
  attempts += o.attempts;
  wins += o.wins;
  fails += o.fails;
  finishWins += o.finishWins;
  clearingWins += o.clearingWins;
  battleWins += o.battleWins;
  battleFails += o.battleFails;
  shotWins += o.shotWins;
  shotFails += o.shotFails;
  rolls += o.rolls;
  coinsEarned += o.coinsEarned;
  coinsSpent += o.coinsSpent;
  highestKind = std::max(highestKind, o.highestKind);
  frames += o.frames;
  gameSeconds += o.gameSeconds;
  needKind = std::max(needKind, o.needKind);
  attemptSeconds.insert(attemptSeconds.end(), o.attemptSeconds.begin(), o.attemptSeconds.end());
  errorLogged = errorLogged || o.errorLogged;
  for (size_t i = 0; i < o.levels.size(); ++i) {
    const LevelTally& from = o.levels[i];
    LevelTally& to = level(int(i));
    if (to.kind.empty()) to.kind = from.kind;
    to.attempts += from.attempts;
    to.wins += from.wins;
    to.rolls += from.rolls;
    to.coinsEarned += from.coinsEarned;
    to.winCoins += from.winCoins;
    to.coinsSpent += from.coinsSpent;
  }
}

void wilsonInterval(int wins, int n, double& low, double& high) {
  low = high = 0;
  if (n <= 0) return;
  constexpr double z = 1.959963984540054;
  const double p = double(wins) / n, z2 = z * z / n;
  const double centre = (p + z2 / 2) / (1 + z2);
  const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n)) / (1 + z2);
  low = std::max(0.0, centre - half);
  high = std::min(1.0, centre + half);
}

namespace {

constexpr float kFrame = 1.f / 60.f;
// Game seconds an attempt may take before the player gives up on the run and says so: five
// rolls with their returns take well under a minute.
constexpr float kAttemptLimit = 240;
// A person takes a second or more for each purchase and merge, up to forty of them between two
// rolls, and aims each shot for seconds: his attempts run several times as long.
constexpr float kPersonAttemptLimit = 900;

// What kind of level is in play, as its rules show.
std::string levelKind() {
  if (engine::findObjectOfType<game::BattleRules>()) return "battle";
  if (game::ShotBattle* b = game::ShotBattle::instance.get())
    return b->weapon && b->weapon->getComponent<game::Shooter>() ? "cannon" : "drawing";
  return "roll";
}

// The lowest unit kind whose bottle, with the strength level now bought, breaks the strongest
// jar of the level in play; 0 when it has no jar or no kind does.
int kindNeeded() {
  int strongest = 0;
  for (auto* j : engine::findObjectsOfType<game::JarBreakEffect>(true))
    strongest = std::max(strongest, int(j->jarPower));
  auto* gm = game::GameManager::instance.get();
  if (strongest == 0 || !gm) return 0;
  auto* s = game::StrengthUpgradeManager::instance.get();
  const int extra = s ? s->strengthLevel - 1 : 0;
  int best = 0;
  for (const engine::TemplateRef& t : gm->allTanksPrefabs) {
    auto* unit = t ? t.get()->getComponent<game::PlayerReferences>() : nullptr;
    auto* bottle = unit && unit->rollableBotle
                       ? unit->rollableBotle.get()->getComponent<game::BottleRollController>()
                       : nullptr;
    if (!bottle || bottle->bottlePower + extra < strongest) continue;
    if (best == 0 || unit->playerId < best) best = unit->playerId;
  }
  return best;
}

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

// Copies the store as it now stands into a file of its own at `path` (replaced if there).
bool copyStore(const std::string& path, std::string& why) {
  engine::PreferencesStore& store = engine::prefs();
  if (!store.flush() || store.path().empty()) {
    why = "the store is not saved in a file";
    return false;
  }
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  bool ok =
      sqlite3_open_v2(store.path().c_str(), &from, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_open_v2(path.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
          SQLITE_OK;
  if (ok) {
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
    if (b) sqlite3_backup_finish(b);
    // One self-contained file, which a reader opens without leaving journal files beside it.
    ok = ok &&
         sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  if (!ok) why = sqlite3_errmsg(to ? to : from);
  sqlite3_close(from);
  sqlite3_close(to);
  return ok;
}

class Player {
 public:
  Player(engine::Runtime& rt, const Options& options, PersonModel* person, AimMemory* memory)
      : rt_(rt),
        rng_(options.seed ^ 0xA5A5F00Dull),
        options_(options),
        person_(person),
        memory_(memory) {
    result_.player = person ? "person" : "exact";
  }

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
  game::UIRefs* refs() const { return engine::findObjectOfType<game::UIRefs>(rt_); }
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
  bool personBoardTurn();
  bool buyUpgrade(game::UIRefs& ui, int coins);
  void roll();
  // Units whose merge the kind cap allows.
  bool mayMerge(const game::PlayerReferences& u) const {
    return options_.maxKind <= 0 || u.playerId + 1 <= options_.maxKind;
  }
  // A person's press of an end-panel button: tried again while the panel stays up.
  // Handles, not pointers: the press reloads the scene, which frees the panel and its button.
  bool pressUntilGone(engine::Ref<engine::Button> button, engine::Ref<engine::SceneObject> panel);
  void arrive();  // the level start panel is up
  int price(const std::vector<int32_t>& prices, int level) const {
    return level >= 1 && level <= int(prices.size()) ? prices[size_t(level - 1)] : -1;
  }

  engine::Runtime& rt_;
  engine::RandomStream rng_;
  const Options& options_;
  PersonModel* person_;
  AimMemory* memory_;
  std::vector<bool> arrived_;
  bool needKnown_ = false;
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
  for (auto* u : engine::findObjectsOfType<game::PlayerReferences>(rt_))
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
  for (auto* t : engine::findObjectsOfType<game::TileReferences>(rt_))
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
    for (auto* t : engine::findObjectsOfType<game::TileReferences>(rt_, true))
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
  if (person_) {
    engine::Ref<engine::Button> button(b);
    wait(person_->reactionFrames());
    // What was seen may have changed meanwhile (a panel came up over it).
    if (!button || !pressable(button.get())) return false;
    rect = button->object()->getComponent<engine::RectTransform>();
    if (!rect) return false;
    p = person_->tap(rect->screenRect().center());
    engine::Input::injectPointer(p, true);
    wait(3 + person_->rng().integer(0, 5));
    engine::Input::injectPointer(p, false);
    step();
    return true;
  }
  engine::Input::injectPointer(p, true);
  step();
  engine::Input::injectPointer(p, false);
  step();
  return true;
}

bool Player::pressUntilGone(engine::Ref<engine::Button> button,
                            engine::Ref<engine::SceneObject> panel) {
  for (int tries = 0; tries < 8; ++tries) {
    if (!shown(panel)) return true;
    if (!button || !tap(button.get())) return false;
    wait(3);
  }
  return !shown(panel);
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
  if (person_) {
    // The finger goes down near the unit, slides over a third to two thirds of a second and
    // lets go near where it meant; the game decides what that release does.
    wait(person_->reactionFrames());
    if (!held || !(drag = held->getComponentInChildren<game::Drag>())) return false;
    const engine::Vec2 down = person_->tap(screenOf(drag->object()->position()));
    engine::Input::injectPointer(down, true);
    wait(2);
    if (!held || !drag->isPressed) {
      engine::Input::injectPointer(down, false);
      step();
      return false;
    }
    const engine::Vec2 meant = screenOf({target.x - lift.x, lift.y, target.z - lift.z});
    const engine::Vec2 end = person_->release(meant);
    const int moves = std::max(6, person_->dragFrames());
    for (int i = 1; i <= moves; ++i) {
      const float f = float(i) / float(moves);
      // Eased: a finger starts and stops gently.
      const float e = f * f * (3 - 2 * f);
      engine::Input::injectPointer(down + (end - down) * e, true);
      step();
      if (!held) return true;
    }
    wait(2 + person_->rng().integer(0, 6));
    if (release) {
      engine::Input::injectPointer(end, false);
      step();
    }
    return true;
  }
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

// Strength when it can be bought, spots once the board is full, then the coin bonus when
// `coins` leaves as much again for units (any balance when `coins` is negative).
bool Player::buyUpgrade(game::UIRefs& ui, int coins) {
  auto rowButton = [&](size_t i) -> engine::Button* {
    return i < ui.upgradeInfos.size() ? ui.upgradeInfos[i].upgradeButton.get() : nullptr;
  };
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
    if (pressable(b) && (coins < 0 || coins >= 2 * w->coinsRequired)) {
      buy(b, w->coinsRequired);
      return true;
    }
  }
  return false;
}

bool Player::boardTurn() {
  if (person_) return personBoardTurn();
  game::UIRefs* ui = refs();
  if (!ui) return false;
  const int coins = storedCoins();
  // Upgrades first: strength always helps the next roll, spots only once the board is full,
  // the coin bonus when it leaves money for units.
  if (buyUpgrade(*ui, coins)) return true;
  // Merge the strongest equal pair (units of the top kind never merge).
  auto all = units();
  for (auto* u : all) result_.highestKind = std::max(result_.highestKind, int(u->playerId));
  std::map<float, std::vector<game::PlayerReferences*>, std::greater<float>> byPower;
  for (auto* u : all) {
    auto* det = u->getComponentInChildren<game::RayCastHitDetection>();
    if (det && det->isHeighestPowerTank) continue;
    if (!mayMerge(*u)) continue;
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

bool Player::personBoardTurn() {
  game::UIRefs* ui = refs();
  if (!ui) return false;
  auto all = units();
  for (auto* u : all) result_.highestKind = std::max(result_.highestKind, int(u->playerId));
  // A newcomer merges whatever equal pair catches his eye, not the best one.
  std::map<float, std::vector<game::PlayerReferences*>> byPower;
  for (auto* u : all) {
    auto* det = u->getComponentInChildren<game::RayCastHitDetection>();
    if ((det && det->isHeighestPowerTank) || !mayMerge(*u)) continue;
    byPower[u->playerPower].push_back(u);
  }
  std::vector<std::vector<game::PlayerReferences*>*> pairs;
  for (auto& [power, group] : byPower)
    if (group.size() >= 2) pairs.push_back(&group);
  engine::RandomStream& r = person_->rng();
  if (!pairs.empty()) {
    auto& group = *pairs[size_t(r.integer(0, int(pairs.size())))];
    size_t a = size_t(r.integer(0, int(group.size())));
    size_t b = (a + 1 + size_t(r.integer(0, int(group.size()) - 1))) % group.size();
    dragUnit(group[a], group[b]->object()->position(), true);
    wait(person_->reactionFrames());
    return true;
  }
  // Then he buys what he can: units while a tile is free, then the upgrades in the order shown.
  if (ui->buyButton && pressable(ui->buyButton.get()) && !boardFull()) {
    auto* gm = game::GameManager::instance.get();
    buy(ui->buyButton.get(), gm ? gm->coinsToUnlock : 0);
    wait(person_->reactionFrames());
    return true;
  }
  // A newcomer buys every upgrade he can press, the coin bonus included.
  return buyUpgrade(*ui, -1);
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
  if (person_)
    wait(person_->seconds(0.4f, 0.9f));
  else
    waitSeconds(0.25f);
  all = units();
  if (all.empty()) return;
  for (auto* u : all) result_.highestKind = std::max(result_.highestKind, int(u->playerId));
  game::PlayerReferences* best = *std::max_element(
      all.begin(), all.end(), [](auto* a, auto* b) { return a->playerPower < b->playerPower; });
  engine::SceneObject* spot = engine::findWithTag(rt_, "Roll");
  engine::SceneObject* pad = spot ? spot->find("Pad") : nullptr;
  if (!pad) {
    step();
    return;
  }
  // A person puts the finger somewhere on the pad; the unit floats where the drag puts it.
  const engine::Vec3 p = pad->position();
  // A person aims the finger at the pad's middle; the drag's own spread moves it.
  const engine::Vec3 target =
      person_
          ? unitUnder(p, *best)
          : unitUnder({p.x + rng_.range(-0.8f, 0.8f), p.y, p.z + rng_.range(-0.6f, 0.6f)}, *best);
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
  if (person_)
    wait(person_->reactionFrames());
  else
    waitSeconds(0.3f + rng_.range(0, 0.4f));
}

void Player::arrive() {
  const int level = game::LevelManager::currentLevel;
  if (level >= 0 && size_t(level) >= arrived_.size()) arrived_.resize(size_t(level) + 1, false);
  if (level < 0 || arrived_[size_t(level)]) return;
  arrived_[size_t(level)] = true;
  if (options_.saveStores.empty()) return;
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "seed%llu-level%02d.db", (unsigned long long)options_.seed,
                level + 1);
  const std::string path = options_.saveStores + "/" + leaf;
  std::string why;
  if (!copyStore(path, why))
    engine::log::error("autoplay: the store could not be copied to " + path + ": " + why);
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
      // Timed to the panel, as a player would say how long the attempt took.
      result_.attemptSeconds.push_back(rt_.time() - attemptStart - 0.5);
      LevelTally& tally = result_.level(game::LevelManager::currentLevel);
      ++tally.attempts;
      tally.kind = levelKind();
      if (tally.kind != "roll") {
        if (won) ++tally.wins;
        if (tally.kind == "battle")
          ++(won ? result_.battleWins : result_.battleFails);
        else
          ++(won ? result_.shotWins : result_.shotFails);
        if (won) tally.winCoins += result_.coinsEarned - earnedAtAttemptStart;
      } else if (won) {
        ++result_.wins;
        ++tally.wins;
        tally.winCoins += result_.coinsEarned - earnedAtAttemptStart;
        for (auto* b : engine::findObjectsOfType<game::BottleRollController>(rt_)) {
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
      if (!(person_ ? pressUntilGone(engine::Ref<engine::Button>(next),
                                     won ? ui->levelCompletePanel : ui->levelFailPanel)
                    : tap(next))) {
        engine::log::error("autoplay: the end-of-level button cannot be pressed");
        break;
      }
      wait(3);
      attemptStart = rt_.time();
      earnedAtAttemptStart = result_.coinsEarned;
      needKnown_ = false;
      actions_ = 0;
      continue;
    }
    const float limit = person_ ? kPersonAttemptLimit : kAttemptLimit;
    if (rt_.time() - attemptStart > limit) {
      engine::log::error("autoplay: an attempt ran past " + std::to_string(int(limit)) +
                         " s of game time without an outcome");
      break;
    }
    if (shown(ui->levelStartPanel)) {
      arrive();
      if (person_) {
        // A missed tap leaves the panel up; the next pass taps again.
        tap(ui->levelStartPanel->getComponentInChildren<engine::Button>());
        continue;
      }
      waitSeconds(0.2f + rng_.range(0, 0.3f));
      engine::Button* playButton = ui->levelStartPanel->getComponentInChildren<engine::Button>();
      if (!tap(playButton)) step();
      continue;
    }
    if (!gm->gamePlaying || !cameraAtBoard()) {
      step();
      continue;
    }
    // The jars stand whole at the first look at the board (the level is placed after the start
    // panel comes up).
    if (!needKnown_) {
      needKnown_ = true;
      result_.needKind = kindNeeded();
      // Named at once, so a level left without an outcome still says what it was.
      result_.level(game::LevelManager::currentLevel).kind = levelKind();
    }
    if (actions_ < kActionsPerTurn && boardTurn()) {
      ++actions_;
      continue;
    }
    actions_ = 0;
    if (isBattleLevel(rt_) && person_) {
      const int limit = int(kPersonAttemptLimit / kFrame);
      if (levelKind() == "battle")
        playBattleAsPerson([this] { step(); }, *person_, *memory_, limit);
      else
        playShotsAsPerson([this] { step(); }, *person_, *memory_, limit);
    } else if (isBattleLevel(rt_))
      playBattle(
          rt_, [this] { step(); }, rng_, int(kAttemptLimit / kFrame));
    else
      roll();
  }
  // Let the last reload finish so that what it stored is in the store.
  wait(2);
  result_.gameSeconds = rt_.time();
  return result_;
}

}  // namespace

bool openStoreCopy(const std::string& store, const std::string& work, std::string& why) {
  namespace fs = std::filesystem;
  engine::setCurrentPrefsPath("");
  // A file that is no store would be moved aside by the store and played as a fresh game:
  // refused here instead, by name.
  sqlite3* db = nullptr;
  bool isStore = sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                 sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                              nullptr) == SQLITE_OK;
  if (!isStore) why = "the store " + store + " cannot be read: " + sqlite3_errmsg(db);
  sqlite3_close(db);
  if (!isStore) return false;
  std::error_code ec;
  for (const char* end : {"-wal", "-shm", "-journal", ""}) fs::remove(work + end, ec);
  if (!fs::copy_file(store, work, ec)) {
    why = "the store " + store + " could not be copied to " + work + ": " + ec.message();
    return false;
  }
  engine::setCurrentPrefsPath(work);
  if (!engine::prefs().isOpen() || engine::prefs().isReadOnly()) {
    why = "the copy " + work + " of the store " + store + " cannot be played from";
    engine::setCurrentPrefsPath("");
    return false;
  }
  return true;
}

namespace {

// One runtime on the store already set, playing `attempts` attempts.
AutoplayResult playInRuntime(const Options& options, int attempts, PersonModel* person,
                             AimMemory* memory) {
  AutoplayResult result;
  engine::Runtime rt;
  rt.system<engine::InputSystem>();
  engine::Screen::setSize(540, 960);
  if (!rt.loadSceneList() || !rt.loadSceneNow(options.scene)) {
    result.errorLogged = true;
    return result;
  }
  Player player(rt, options, person, memory);
  return player.play(attempts);
}

// The store keys of the board's tiles, from a look at the scene on an empty store.
std::vector<std::string> boardKeys(const Options& options) {
  std::vector<std::string> keys;
  engine::setCurrentPrefsPath("");
  engine::Runtime rt;
  if (!rt.loadSceneList() || !rt.loadSceneNow(options.scene)) return keys;
  for (auto* t : engine::findObjectsOfType<game::TileReferences>(true)) keys.push_back(t->tileId);
  return keys;
}

// Each attempt on a fresh copy of the next store, in a runtime of its own.
AutoplayResult playFromStores(const Options& options, PersonModel* person, AimMemory* memory) {
  namespace fs = std::filesystem;
  AutoplayResult total;
  total.player = person ? "person" : "exact";
  total.fromStore = true;
  std::string work = options.prefsPath;
  if (work.empty()) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    work = (tmp / ("rollmerge-attempt-" + std::to_string(::getpid()) + ".db")).string();
  }
  auto removeWork = [&] {
    std::error_code ec;
    for (const char* end : {"-wal", "-shm", "-journal", ""}) fs::remove(work + end, ec);
  };
  for (const std::string& store : options.fromStores) {
    std::error_code ec;
    if (!fs::is_regular_file(store, ec)) {
      engine::log::error("autoplay: the store " + store + " is not a file");
      total.errorLogged = true;
      return total;
    }
  }
  // Under a kind cap the army a store brings is held to the cap too: units past it are what a
  // player who merged only that far would not have.
  const std::vector<std::string> tiles =
      options.maxKind > 0 ? boardKeys(options) : std::vector<std::string>{};
  for (int i = 0; i < options.autoplay; ++i) {
    const std::string& store = options.fromStores[size_t(i) % options.fromStores.size()];
    std::string why;
    if (!openStoreCopy(store, work, why)) {
      engine::log::error("autoplay: " + why);
      total.errorLogged = true;
      break;
    }
    if (options.onlyLevel > 0) engine::prefs().setInt("Level", options.onlyLevel - 1);
    for (const std::string& key : tiles)
      if (engine::prefs().getInt(key, 0) > options.maxKind)
        engine::prefs().setInt(key, options.maxKind);
    // The exact model's own stream differs from attempt to attempt, as the person's does.
    Options attempt = options;
    attempt.seed = options.seed + 0x9E3779B97F4A7C15ull * uint64_t(i);
    AutoplayResult one = playInRuntime(attempt, 1, person, memory);
    total.add(one);
    if (one.attempts == 0) {
      engine::log::error("autoplay: an attempt from the store " + store + " ended unplayed");
      total.errorLogged = true;
      break;
    }
  }
  engine::setCurrentPrefsPath("");
  if (options.prefsPath.empty()) removeWork();
  return total;
}

}  // namespace

AutoplayResult playAutoplay(const Options& options) {
  // Without a store file the player never touches the user's saved game and starts afresh, so
  // the same seed gives the same line.
  // A store the command line already opened (and locked) for this run is kept as it is.
  if (options.fromStores.empty() &&
      (options.prefsPath.empty() || engine::prefs().path() != options.prefsPath))
    engine::setCurrentPrefsPath(options.prefsPath, true);
  engine::seedRandom(options.seed);
  const int errorsBefore = engine::log::count(engine::LogLevel::Error);
  std::optional<PersonModel> person;
  AimMemory memory;
  if (options.player == "person") person.emplace(options.seed);
  AutoplayResult result;
  if (!options.fromStores.empty()) {
    result = playFromStores(options, person ? &*person : nullptr, &memory);
  } else {
    result = playInRuntime(options, options.autoplay, person ? &*person : nullptr, &memory);
  }
  result.errorLogged =
      result.errorLogged || engine::log::count(engine::LogLevel::Error) > errorsBefore;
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
