#include "app/autoplay_person.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/scene.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/prediction.h"
#include "game/battle/shot_battle.h"

namespace app {

float PersonModel::normal() {
  // Irwin-Hall: the sum of four uniforms has variance 1/3; scaled to one.
  float s = 0;
  for (int i = 0; i < 4; ++i) s += rng_.value();
  return (s - 2.f) * std::sqrt(3.f);
}

engine::Vec2 PersonModel::jitter(engine::Vec2 aim, float spread) {
  const float w = float(engine::Screen::width()), h = float(engine::Screen::height());
  const float sx = normal() * spread * w, sy = normal() * spread * w;
  return {std::clamp(aim.x + sx, 0.f, w - 1), std::clamp(aim.y + sy, 0.f, h - 1)};
}

float AimMemory::aimFor(float target) const {
  // Before any shot a newcomer tries the middle; after one he moves the finger by the miss at
  // a scale he guesses (a tenth of the field's reach for a quarter of the screen).
  constexpr float kFirstX = 0.5f, kGuessPerUnit = 0.045f;
  if (shots.empty()) return kFirstX;
  const Shot& last = shots.back();
  float x = last.x + (target - last.landed) * kGuessPerUnit;
  for (size_t i = shots.size() - 1; i-- > 0;) {
    const Shot& before = shots[i];
    const float dx = last.x - before.x, dz = last.landed - before.landed;
    if (std::abs(dx) < 0.02f) continue;
    // A line that runs the wrong way (the landings were misjudged or the shots fell out of
    // range) teaches nothing: keep the guess.
    if (dz / dx > 1.f) x = last.x + (target - last.landed) * dx / dz;
    break;
  }
  return std::clamp(x, 0.03f, 0.97f);
}

namespace {

engine::Button* namedButton(const std::string& name) {
  for (engine::Button* b : engine::findObjectsOfType<engine::Button>())
    if (b->object()->name() == name) return b;
  return nullptr;
}

// The enemy a newcomer goes for: the weakest shown (its number is on it), the nearest of equals.
engine::SceneObject* weakestEnemy() {
  engine::SceneObject* best = nullptr;
  float bestPower = 0;
  for (engine::SceneObject* e : engine::findAllWithTag("Enemy")) {
    auto* u = e->getComponent<game::BattleUnit>();
    const float p = u ? u->power : 0;
    if (!best || p < bestPower || (p == bestPower && e->position().z < best->position().z)) {
      best = e;
      bestPower = p;
    }
  }
  return best;
}

}  // namespace

int playBattleAsPerson(const std::function<void()>& step, PersonModel& person, AimMemory& memory,
                       int frameLimit) {
  int frames = 0;
  auto wait = [&](int n) {
    for (int i = 0; i < n && frames < frameLimit; ++i, ++frames) step();
  };
  game::LevelEventsManager* events = game::LevelEventsManager::instance.get();
  engine::Ref<game::BattleRules> rules(engine::findObjectOfType<game::BattleRules>());
  engine::Button* fight = rules ? namedButton(rules->battleButtonName) : nullptr;
  if (!events || !fight || !fight->object()->activeInHierarchy()) return 0;
  auto* rect = fight->object()->getComponent<engine::RectTransform>();
  if (!rect) return 0;
  // A tap that misses the button is tried again, as a person does when nothing happens.
  for (int tries = 0; tries < 6 && !events->gameStarted && frames < frameLimit; ++tries) {
    wait(person.reactionFrames());
    const engine::Vec2 at = person.tap(rect->screenRect().center());
    engine::Input::injectPointer(at, true);
    wait(2 + person.rng().integer(0, 4));
    engine::Input::injectPointer(at, false);
    wait(2);
  }
  auto decided = [&] { return !game::LevelEventsManager::instance || events->gameOver; };
  const float w = float(engine::Screen::width()), h = float(engine::Screen::height());
  int shots = 0;
  while (!decided() && frames < frameLimit) {
    if (!rules) break;
    engine::SceneObject* target = weakestEnemy();
    if (rules->flyingUnit() || rules->unitsLeftToFire() == 0 || !target) {
      wait(1);
      continue;
    }
    // A look at the field, then the drag: down anywhere comfortable, slide to the aim, hold a
    // moment to check the dots, let go.
    wait(person.seconds(0.5f, 1.2f));
    if (decided() || !(target = weakestEnemy())) break;
    const float meant = person.seen(target->position().z);
    const float x = memory.aimFor(meant);
    const float y = person.rng().range(0.25f, 0.45f);
    const engine::Vec2 down =
        person.tap({w * std::clamp(x - person.rng().range(0.05f, 0.2f), 0.02f, 0.98f), h * y});
    const engine::Vec2 end = person.release({w * x, h * y});
    const int moves = std::max(4, person.dragFrames());
    for (int i = 0; i <= moves; ++i) {
      const float f = float(i) / float(moves);
      engine::Input::injectPointer(down + (end - down) * f, true);
      wait(1);
    }
    wait(person.reactionFrames());
    engine::Input::injectPointer(end, false);
    wait(1);
    ++shots;
    // Follow the unit with the eyes to where it comes down.
    engine::Ref<engine::SceneObject> flying(rules->flyingUnit());
    float lastZ = flying ? flying->position().z : 0;
    for (int i = 0; i < 600 && flying && rules && rules->flyingUnit() == flying.get() && !decided();
         ++i) {
      lastZ = flying->position().z;
      wait(1);
    }
    if (flying || lastZ != 0) {
      memory.shots.push_back({end.x / w, person.seen(lastZ)});
      engine::log::debug("autoplay: person shot " + std::to_string(shots) + " released at " +
                         std::to_string(end.x / w) + " of the width, meant for z " +
                         std::to_string(meant) + ", came down near " + std::to_string(lastZ));
    }
  }
  return shots;
}

// ---------------------------------------------------------------------------------------------
// The cannon and drawing levels.

namespace {

engine::Vec2 centreOf(const engine::SceneObject* o) {
  auto* rect = o ? o->getComponent<engine::RectTransform>() : nullptr;
  return rect ? rect->screenRect().center() : engine::Vec2{0, 0};
}

engine::Vec2 onScreen(const engine::Vec3& world) {
  engine::Camera* cam = engine::Camera::main();
  if (!cam) return {0, 0};
  const engine::Vec3 s = cam->worldToScreenPoint(world);
  return {s.x, s.y};
}

// Where the dots of the predicted path first come down to a tank's height, along x.
bool dotsLanding(float& x) {
  auto* pm =
      game::PredictionManager::isInstanceAlive() ? game::PredictionManager::instance() : nullptr;
  engine::LineRenderer* line = pm ? pm->lineRenderer.get() : nullptr;
  if (!line || line->positionCount() < 2) return false;
  for (int i = 2; i < line->positionCount(); ++i) {
    const engine::Vec3 a = line->getPosition(i - 1), b = line->getPosition(i);
    if (b.y < a.y && b.y < 1.f) {
      x = b.x;
      return true;
    }
  }
  x = line->getPosition(line->positionCount() - 1).x;
  return true;
}

// The enemy taken on first: the nearest for the cannon; the furthest when drawing, so that a
// wall drawn for it stands clear of the shots at those nearer.
engine::SceneObject* enemyToTake(bool furthest) {
  engine::SceneObject* best = nullptr;
  for (engine::SceneObject* e : engine::findAllWithTag("Enemy"))
    if (!best ||
        (furthest ? e->position().x > best->position().x : e->position().x < best->position().x))
      best = e;
  return best;
}

// The shot in the air, if one is seen.
engine::SceneObject* shotInFlight() {
  for (auto* s : engine::findObjectsOfType<game::ShotImpact>())
    if (!s->object()->isDestroying()) return s->object();
  return nullptr;
}

}  // namespace

int playShotsAsPerson(const std::function<void()>& step, PersonModel& person, AimMemory& memory,
                      int frameLimit) {
  int frames = 0;
  auto wait = [&](int n) {
    for (int i = 0; i < n && frames < frameLimit; ++i, ++frames) step();
  };
  auto press = [&](engine::Vec2 at, int holdFrames) {
    engine::Input::injectPointer(at, true);
    wait(holdFrames);
    engine::Input::injectPointer(at, false);
    wait(1);
  };
  game::LevelEventsManager* events = game::LevelEventsManager::instance.get();
  engine::Ref<game::ShotBattle> battle(game::ShotBattle::instance.get());
  if (!events || !battle) return 0;
  auto decided = [&] { return !game::LevelEventsManager::instance || events->gameOver; };
  for (int tries = 0; tries < 6 && !events->gameStarted && frames < frameLimit; ++tries) {
    engine::Button* fight = namedButton(battle->battleButtonName);
    if (!fight || !fight->object()->activeInHierarchy()) return 0;
    wait(person.reactionFrames());
    press(person.tap(centreOf(fight->object())), 3 + person.rng().integer(0, 4));
    wait(2);
  }
  // The camera swings round to the field; a person waits for it to settle.
  wait(person.seconds(1.6f, 2.2f));
  int shots = 0;
  while (!decided() && frames < frameLimit && battle) {
    auto* shooter = battle->weapon ? battle->weapon->getComponent<game::Shooter>() : nullptr;
    engine::SceneObject* target = enemyToTake(!shooter);
    if (battle->shotsLeft() <= 0 || battle->ballsInFlight() > 0 || !target) {
      wait(1);
      continue;
    }
    wait(person.seconds(0.5f, 1.2f));
    if (decided() || !battle || !(target = enemyToTake(!shooter))) break;
    const float meant = person.seen(target->position().x);
    float firedFor = meant;  // where the dots (cannon) or the plan (drawing) said it would land
    if (shooter) {
      engine::Joystick* stick = engine::findObjectOfType<engine::Joystick>();
      if (!stick) break;
      auto* rect = stick->object()->getComponent<engine::RectTransform>();
      const engine::Vec2 c = centreOf(stick->object());
      const float reach = rect ? rect->screenRect().height * 0.5f : 90.f;
      // Judged with one bias for this look (where the eye puts the dots' end against the
      // enemy), less what the last shots taught.
      const float bias = person.seen(0.f) - memory.cannonBias;
      auto offBy = [&] {
        float x = 0;
        return dotsLanding(x) ? x + bias - meant : 1e6f;
      };
      // The barrel's tilt as seen on screen: half a degree or so off.
      const float pitchSeenOff = person.normal() * 0.5f;
      auto pitchSeen = [&] { return shooter->pitch() + pitchSeenOff; };
      auto hold = [&](float value) {
        engine::Input::injectPointer({c.x, c.y + std::clamp(value, -1.f, 1.f) * reach}, true);
      };
      // The dots jump where the path starts to clear what is in the way, so a person does not
      // steer by the miss alone: he swings the barrel through its whole range once, noting the
      // tilt at which the dots' end looked nearest the enemy, then brings it back there.
      engine::Input::injectPointer(person.tap(c), true);
      wait(2);
      float bestPitch = pitchSeen(), bestMiss = std::abs(offBy());
      const float first = person.rng().value() < 0.5f ? -1.f : 1.f;
      const float throw_ = person.rng().range(0.5f, 0.8f);
      for (float dir : {first, -first}) {
        float last = 1e6f;
        for (int i = 0; i < 400 && !decided() && std::abs(shooter->pitch() - last) > 1e-3f; ++i) {
          last = shooter->pitch();
          hold(dir * throw_);
          wait(1);
          const float miss = std::abs(offBy());
          if (miss < bestMiss) {
            bestMiss = miss;
            bestPitch = pitchSeen();
          }
        }
      }
      // Back to it: pushes that slow down as it nears, let go a reaction after it looks there.
      for (int push = 0; push < 5 && !decided(); ++push) {
        const float gap = bestPitch - pitchSeen();
        if (std::abs(gap) < 1.f) break;
        // A positive stick raises the barrel (a smaller pitch).
        const float dir = gap > 0 ? -1.f : 1.f;
        const float strength = std::clamp(std::abs(gap) / 8.f, 0.12f, 0.6f);
        int late = -1;
        for (int i = 0; i < 300 && !decided(); ++i) {
          hold(dir * strength);
          wait(1);
          const float now = bestPitch - pitchSeen();
          if (late < 0 && (std::abs(now) < 1.f || (now > 0) != (gap > 0)))
            late = person.reactionFrames();
          if (late >= 0 && late-- == 0) break;
        }
        hold(0);
        wait(person.reactionFrames());
      }
      // Last, short taps on the stick while the dots' end is still beside the enemy.
      float dir = offBy() > 0 ? 1.f : -1.f;
      for (int tapN = 0; tapN < 8 && !decided(); ++tapN) {
        const float before = offBy();
        if (std::abs(before) < 0.8f) break;
        hold(dir * 0.15f);
        wait(3 + person.rng().integer(0, 5));
        hold(0);
        wait(person.reactionFrames());
        const float after = offBy();
        if (std::abs(after) > std::abs(before)) dir = -dir;
      }
      engine::Input::injectPointer({c.x, c.y}, false);
      wait(person.reactionFrames());
      float x = 0;
      if (dotsLanding(x)) firedFor = x;
      engine::log::debug("autoplay: person aims the cannon: the dots end at x " +
                         std::to_string(firedFor) + ", seen " + std::to_string(offBy()) +
                         " off the enemy");
    } else {
      // A stroke upright past the spot meant, finger down at the foot and up at the top; the
      // shot falls back off it onto the enemy.
      const float x = meant + memory.wallPast;
      const engine::Vec2 from = person.tap(onScreen({x, 0.3f, 0}));
      const engine::Vec2 to = person.release(onScreen({x, 6.f, 0}));
      const int moves = std::max(6, person.dragFrames());
      for (int i = 0; i <= moves; ++i) {
        engine::Input::injectPointer(from + (to - from) * (float(i) / float(moves)), true);
        wait(1);
      }
      engine::Input::injectPointer(to, false);
      wait(person.seconds(0.4f, 0.9f));  // a look at what was drawn
    }
    if (decided() || !battle) break;
    engine::SceneObject* fire = engine::Runtime::of(*battle)->activeScene().findFirst(
        [&](engine::SceneObject* o) { return o->name() == battle->fireButtonName; });
    if (!fire) break;
    const int before = battle->shotsFired();
    for (int tries = 0; tries < 5 && battle && battle->shotsFired() == before && !decided();
         ++tries) {
      wait(person.reactionFrames());
      press(person.tap(centreOf(fire)), 3 + person.rng().integer(0, 4));
      wait(2);
    }
    if (!battle || battle->shotsFired() == before) continue;
    ++shots;
    // Watch the shot down.
    engine::Ref<engine::SceneObject> ball(shotInFlight());
    float landed = ball ? ball->position().x : firedFor;
    for (int i = 0; i < 600 && ball && !decided(); ++i) {
      landed = ball->position().x;
      wait(1);
    }
    landed = person.seen(landed);
    if (shooter)
      memory.cannonBias += 0.5f * (landed - firedFor - memory.cannonBias);
    else
      memory.wallPast = std::clamp(memory.wallPast + 0.5f * (meant - landed), -1.f, 4.f);
    engine::log::debug("autoplay: person shot " + std::to_string(shots) + " meant for x " +
                       std::to_string(meant) + ", came down near " + std::to_string(landed));
  }
  return shots;
}

}  // namespace app
