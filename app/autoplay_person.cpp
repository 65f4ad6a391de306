#include "app/autoplay_person.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/platform/screen.h"
#include "engine/scene/scene.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/battle/level_events_manager.h"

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
    const engine::Vec2 down = person.tap({w * std::clamp(x - person.rng().range(0.05f, 0.2f),
                                                         0.02f, 0.98f),
                                          h * y});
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
    for (int i = 0; i < 600 && flying && rules && rules->flyingUnit() == flying.get() &&
                    !decided();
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

}  // namespace app
