#include "app/autoplay_battle.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/scene/scene.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/parabola_jump.h"
#include "game/battle/prediction.h"
#include "game/battle/shot_battle.h"
#include "game/board/player_references.h"

namespace app {

namespace {
// How far a person's aim strays, in world units of reach.
constexpr float kAimSpread = 1.7f;
// On the drawing level: how far past the spot meant the wall goes (what a person learns from
// the first shot that falls off a wall).
constexpr float kWallPastLanding = 1.5f;

game::BattleRules* rules(engine::Loop& loop) {
  return engine::findObjectOfType<game::BattleRules>(loop);
}

engine::Button* battleButton(engine::Loop& loop) {
  for (engine::Button* b : engine::findObjectsOfType<engine::Button>(loop))
    if (b->object()->name() == "BattleButton") return b;
  return nullptr;
}

// The player's units, strongest first, as the battle meets them (for reading a run's log).
void logArmy(engine::Loop& loop) {
  std::vector<float> powers;
  for (auto* u : engine::findObjectsOfType<game::PlayerReferences>(loop))
    powers.push_back(u->playerPower);
  std::sort(powers.rbegin(), powers.rend());
  std::string line = "autoplay: the army:";
  for (float p : powers) line += " " + std::to_string(int(p));
  engine::log::debug(line);
}

// The enemy to aim at: the one standing nearest the middle of those left, so that a blast may
// reach its neighbours too.
const engine::SceneObject* pickTarget(engine::Loop& loop) {
  std::vector<engine::SceneObject*> left = engine::findAllWithTag(loop, "Enemy");
  if (left.empty()) return nullptr;
  float mid = 0;
  for (auto* e : left) mid += e->position().z;
  mid /= float(left.size());
  return *std::min_element(left.begin(), left.end(), [&](auto* a, auto* b) {
    return std::abs(a->position().z - mid) < std::abs(b->position().z - mid);
  });
}
}  // namespace

bool isBattleLevel(engine::Loop& loop) {
  return rules(loop) != nullptr || game::ShotBattle::instance;
}

int playBattle(engine::Loop& loop, const std::function<void()>& step, engine::RandomStream& rng,
               int frameLimit) {
  if (!rules(loop) && game::ShotBattle::instance) return playShots(loop, step, rng, frameLimit);
  int frames = 0;
  auto wait = [&](int n) {
    for (int i = 0; i < n && frames < frameLimit; ++i, ++frames) step();
  };
  game::LevelEventsManager* events = game::LevelEventsManager::instance.get();
  engine::Button* fight = battleButton(loop);
  if (!events || !fight || !fight->object()->activeInHierarchy()) return 0;
  logArmy(loop);
  auto* rect = fight->object()->getComponent<engine::RectTransform>();
  if (!rect) return 0;
  const engine::Vec2 at = rect->screenRect().center();
  engine::Input::injectPointer(at, true);
  wait(1);
  engine::Input::injectPointer(at, false);
  wait(2);
  int shots = 0;
  if (auto* r0 = rules(loop))
    engine::log::debug("autoplay: battle begins with " + std::to_string(r0->unitsLeftToFire()) +
                       " units");
  auto decided = [&] { return !game::LevelEventsManager::instance || events->gameOver; };
  while (!decided() && frames < frameLimit) {
    game::BattleRules* r = rules(loop);
    if (!r) break;
    if (r->flyingUnit() || r->unitsLeftToFire() == 0) {
      wait(1);
      continue;
    }
    const engine::SceneObject* target = pickTarget(loop);
    if (!target) {
      wait(1);
      continue;
    }
    // A look at the field before the next shot.
    wait(12 + rng.integer(0, 30));
    if (decided()) break;
    const float z = target->position().z + rng.range(-kAimSpread, kAimSpread);
    // The aim reads the pointer on a 1080 x 1920 screen, each axis scaled on its own.
    const float w = float(engine::Screen::width()), h = float(engine::Screen::height());
    const float px = std::clamp(z * 35.f * w / game::ParabolaJump::kAimWidth, 1.f, w - 1);
    const float py = rng.range(220.f, 460.f) * h / game::ParabolaJump::kAimHeight;
    // The finger goes down short of the aim and slides onto it.
    const float fromX = std::clamp(px - rng.range(40.f, 160.f), 1.f, px);
    const int moves = 8 + rng.integer(0, 6);
    for (int i = 0; i <= moves; ++i) {
      const float f = float(i) / float(moves);
      engine::Input::injectPointer({fromX + (px - fromX) * f, py}, true);
      wait(1);
    }
    wait(2 + rng.integer(0, 4));
    engine::Input::injectPointer({px, py}, false);
    wait(1);
    ++shots;
    engine::log::debug("autoplay: battle shot " + std::to_string(shots) + " at z " +
                       std::to_string(z) + " (enemy at " + std::to_string(target->position().z) +
                       ")");
  }
  return shots;
}

// ---------------------------------------------------------------------------------------------
// Levels with a fixed number of shots.

namespace {
engine::Vec2 onScreen(const engine::Vec3& world) {
  engine::Camera* cam = engine::Camera::main();
  if (!cam) return {0, 0};
  const engine::Vec3 s = cam->worldToScreenPoint(world);
  return {s.x, s.y};
}

engine::Vec2 centreOf(const engine::SceneObject* o) {
  auto* rect = o ? o->getComponent<engine::RectTransform>() : nullptr;
  return rect ? rect->screenRect().center() : engine::Vec2{0, 0};
}

// The enemy a person takes on first: the nearest for the cannon; the furthest when drawing, as
// a wall drawn for a near one would stand in the way of the shots at those behind it.
const engine::SceneObject* nextEnemy(engine::Loop& loop, bool furthest) {
  std::vector<engine::SceneObject*> left = engine::findAllWithTag(loop, "Enemy");
  if (left.empty()) return nullptr;
  auto byX = [](auto* a, auto* b) { return a->position().x < b->position().x; };
  return furthest ? *std::max_element(left.begin(), left.end(), byX)
                  : *std::min_element(left.begin(), left.end(), byX);
}

// Where the predicted path first comes down to a tank's height, along x (what the dots show).
float predictedLanding() {
  auto* pm =
      game::PredictionManager::isInstanceAlive() ? game::PredictionManager::instance() : nullptr;
  engine::LineRenderer* line = pm ? pm->lineRenderer.get() : nullptr;
  if (!line) return 0;
  for (int i = 2; i < line->positionCount(); ++i) {
    const engine::Vec3 a = line->getPosition(i - 1), b = line->getPosition(i);
    if (b.y < a.y && b.y < 1.f) return b.x;
  }
  return line->positionCount() > 0 ? line->getPosition(line->positionCount() - 1).x : 0;
}
}  // namespace

int playShots(engine::Loop& loop, const std::function<void()>& step, engine::RandomStream& rng,
              int frameLimit, float spread) {
  int frames = 0;
  auto wait = [&](int n) {
    for (int i = 0; i < n && frames < frameLimit; ++i, ++frames) step();
  };
  auto tapAt = [&](engine::Vec2 at) {
    engine::Input::injectPointer(at, true);
    wait(1 + rng.integer(0, 3));
    engine::Input::injectPointer(at, false);
    wait(1);
  };
  game::LevelEventsManager* events = game::LevelEventsManager::instance.get();
  if (!events) return 0;
  if (!events->gameStarted) {
    engine::Button* fight = battleButton(loop);
    if (!fight || !fight->object()->activeInHierarchy()) return 0;
    logArmy(loop);
    tapAt(centreOf(fight->object()));
    // The camera swings round to the field first.
    wait(100);
  }
  auto decided = [&] { return !game::LevelEventsManager::instance || events->gameOver; };
  int shots = 0;
  while (!decided() && frames < frameLimit) {
    game::ShotBattle* battle = game::ShotBattle::instance.get();
    if (!battle) break;
    const bool cannon = battle->weapon && battle->weapon->getComponent<game::Shooter>();
    const engine::SceneObject* target = nextEnemy(loop, !cannon);
    if (battle->shotsLeft() <= 0 || battle->ballsInFlight() > 0 || !target) {
      wait(1);
      continue;
    }
    wait(10 + rng.integer(0, 20));
    if (decided()) break;
    const float meant = target->position().x + (spread > 0 ? rng.range(-spread, spread) : 0.f);
    auto* shooter = battle->weapon ? battle->weapon->getComponent<game::Shooter>() : nullptr;
    if (shooter) {
      // Sweep the barrel up and down once with the stick, watching where the dots come down,
      // then bring it back to the pitch that looked best for the spot meant.
      engine::Joystick* stick = engine::findObjectOfType<engine::Joystick>(loop);
      if (!stick) break;
      const engine::Vec2 c = centreOf(stick->object());
      auto push = [&](float v) {
        engine::Input::injectPointer({c.x, c.y + std::clamp(v, -1.f, 1.f) * 90.f}, true);
        wait(1);
      };
      engine::Input::injectPointer(c, true);
      wait(1);
      float bestPitch = shooter->pitch(), bestMiss = std::abs(predictedLanding() - meant);
      for (float v : {1.f, -1.f}) {
        float last = 1000;
        for (int i = 0; i < 400 && !decided() && std::abs(shooter->pitch() - last) > 1e-3f; ++i) {
          last = shooter->pitch();
          push(v);
          const float miss = std::abs(predictedLanding() - meant);
          if (miss < bestMiss) {
            bestMiss = miss;
            bestPitch = shooter->pitch();
          }
        }
      }
      for (int i = 0; i < 400 && !decided(); ++i) {
        const float off = shooter->pitch() - bestPitch;
        if (std::abs(off) < 0.3f) break;
        // A positive stick raises the barrel (a smaller pitch).
        push(std::copysign(std::clamp(std::abs(off) / 4.f, 0.15f, 1.f), off));
      }
      engine::Input::injectPointer(c, false);
      wait(2 + rng.integer(0, 4));
    } else {
      // Draw a wall past the meant spot: the shot meets it high up and drops back about this
      // far short of it. A wall drawn short would also catch every later shot.
      const float x = meant + kWallPastLanding;
      const engine::Vec2 from = onScreen({x, 0.3f, 0}), to = onScreen({x, 6.f, 0});
      const int moves = 6 + rng.integer(0, 4);
      for (int i = 0; i <= moves; ++i) {
        const float f = float(i) / float(moves);
        engine::Input::injectPointer(from + (to - from) * f, true);
        wait(1);
      }
      engine::Input::injectPointer(to, false);
      wait(20 + rng.integer(0, 20));  // a look at the new preview
    }
    if (decided()) break;
    engine::SceneObject* fire = loop.activeScene().findFirst(
        [&](engine::SceneObject* o) { return o->name() == battle->fireButtonName; });
    if (!fire) break;
    tapAt(centreOf(fire));
    ++shots;
    engine::log::debug("autoplay: shot " + std::to_string(shots) + " meant for x " +
                       std::to_string(meant) + " (enemy at " +
                       std::to_string(target->position().x) + ")");
    wait(2);
  }
  return shots;
}

}  // namespace app
