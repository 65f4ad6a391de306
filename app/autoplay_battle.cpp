#include "app/autoplay_battle.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/render/render.h"
#include "engine/scene/scene.h"
#include "engine/ui/ui.h"
#include "game/battle/battle_rules.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/parabola_jump.h"

namespace app {

namespace {
// How far a person's aim strays, in world units of reach.
constexpr float kAimSpread = 1.7f;

game::BattleRules* rules() {
  return engine::findObjectOfType<game::BattleRules>();
}

engine::Button* battleButton() {
  for (engine::Button* b : engine::findObjectsOfType<engine::Button>())
    if (b->object()->name() == "BattleButton") return b;
  return nullptr;
}

// The enemy to aim at: the one standing nearest the middle of those left, so that a blast may
// reach its neighbours too.
const engine::SceneObject* pickTarget() {
  std::vector<engine::SceneObject*> left = engine::findAllWithTag("Enemy");
  if (left.empty()) return nullptr;
  float mid = 0;
  for (auto* e : left) mid += e->position().z;
  mid /= float(left.size());
  return *std::min_element(left.begin(), left.end(), [&](auto* a, auto* b) {
    return std::abs(a->position().z - mid) < std::abs(b->position().z - mid);
  });
}
}  // namespace

bool isBattleLevel() {
  return rules() != nullptr;
}

int playBattle(const std::function<void()>& step, engine::RandomStream& rng, int frameLimit) {
  int frames = 0;
  auto wait = [&](int n) {
    for (int i = 0; i < n && frames < frameLimit; ++i, ++frames) step();
  };
  game::LevelEventsManager* events = game::LevelEventsManager::instance.get();
  engine::Button* fight = battleButton();
  if (!events || !fight || !fight->object()->activeInHierarchy()) return 0;
  auto* rect = fight->object()->getComponent<engine::RectTransform>();
  if (!rect) return 0;
  const engine::Vec2 at = rect->screenRect().center();
  engine::Input::injectPointer(at, true);
  wait(1);
  engine::Input::injectPointer(at, false);
  wait(2);
  int shots = 0;
  if (auto* r0 = rules())
    engine::log::debug("autoplay: battle begins with " + std::to_string(r0->unitsLeftToFire()) +
                       " units");
  auto decided = [&] { return !game::LevelEventsManager::instance || events->gameOver; };
  while (!decided() && frames < frameLimit) {
    game::BattleRules* r = rules();
    if (!r) break;
    if (r->flyingUnit() || r->unitsLeftToFire() == 0) {
      wait(1);
      continue;
    }
    const engine::SceneObject* target = pickTarget();
    if (!target) {
      wait(1);
      continue;
    }
    // A look at the field before the next shot.
    wait(12 + rng.integer(0, 30));
    if (decided()) break;
    const float z = target->position().z + rng.range(-kAimSpread, kAimSpread);
    const float px = std::clamp(z * 35.f, 1.f, float(engine::Screen::width() - 1));
    const float py = rng.range(220.f, 460.f);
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

}  // namespace app
