/*
 * Glides a hand between two units of equal kind until a merge is on record in the preferences.
 * Each tick asks whether the hint is wanted, then keeps or picks a pair, then places the hand from
 * a clock. The pair is held across frames, and the clock restarts only when a new pair is chosen.
 */
#include "game/board/merge_hint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"
#include "game/board/drag.h"
#include "game/board/player_references.h"
#include "game/core/game_manager.h"
#include "game/core/level_manager.h"

namespace game {

void MergeHint::noteMerge() {
  engine::PreferencesStore& store = engine::prefs();
  if (store.getInt(kKey, 0) != 1) store.setInt(kKey, 1);
}

void MergeHint::fields(engine::FieldVisitor& v) {
  v.field("hand", hand);
  v.field("level", level);
  v.field("glide", glide);
  v.field("rest", rest);
}

void MergeHint::start() {
  show(false);
}

void MergeHint::show(bool on) {
  if (hand && hand->object()->activeSelf() != on) hand->object()->setActive(on);
}

bool MergeHint::wanted() {
  // The cheap tests come first, so the scene is searched for a held unit only when the hint could
  // otherwise show.
  if (engine::prefs().getInt(kKey, 0) == 1 || LevelManager::currentLevel != level) return false;
  GameManager* gm = GameManager::instance.get();
  if (!gm || !gm->gamePlaying) return false;
  for (Drag* d : engine::findObjectsOfType<Drag>(*engine::Runtime::of(*this)))
    if (d->isPressed) return false;  // the player is at it
  return true;
}

void MergeHint::tick() {
  if (!hand) return;
  if (!wanted()) {
    show(false);
    from_.reset();
    to_.reset();
    return;
  }
  auto standing = [](const engine::Ref<PlayerReferences>& u) {
    return u && !u->object()->isDestroying() && u->currentTile && u->object()->activeInHierarchy();
  };
  // The pair stays while both units stand and share a kind. The order matters: playerId is read
  // only once both references are known to be set.
  if (!standing(from_) || !standing(to_) || from_->playerId != to_->playerId) {
    from_.reset();
    to_.reset();
    // The weakest pair on the board: the merge a newcomer can make first.
    std::vector<PlayerReferences*> units;
    for (PlayerReferences* u :
         engine::findObjectsOfType<PlayerReferences>(*engine::Runtime::of(*this)))
      if (standing(engine::Ref<PlayerReferences>(u))) units.push_back(u);
    // Sorting makes equal kinds neighbours: 3, 1, 2, 2 becomes 1, 2, 2, 3 and the two 2s are
    // picked. A kind with no template one above it is passed over.
    std::stable_sort(units.begin(), units.end(),
                     [](auto* a, auto* b) { return a->playerId < b->playerId; });
    for (size_t i = 1; i < units.size() && !from_; ++i)
      if (units[i]->playerId == units[i - 1]->playerId &&
          unitTemplateOfKind(units[i]->playerId + 1)) {
        from_ = units[i - 1];
        to_ = units[i];
        clock_ = 0;
      }
  }
  engine::Camera* cam = engine::Camera::main();
  if (!from_ || !cam) {
    show(false);
    return;
  }
  show(true);
  clock_ += engine::Runtime::of(*this)->realDeltaTime();
  const float period = std::max(0.1f, glide + rest);
  // With glide 1.1 and rest 0.6 the period is 1.7 s: at 0.55 s t is 0.5, and from 1.1 s on the
  // clamp holds the hand on the second unit until the clock wraps. The lower bounds keep both
  // divisors above zero.
  const float t = std::fmod(clock_, period) / std::max(0.05f, glide);
  const float s = std::clamp(t, 0.f, 1.f);
  const float eased = s * s * (3 - 2 * s);
  const engine::Vec3 a = cam->worldToScreenPoint(from_->object()->position());
  const engine::Vec3 b = cam->worldToScreenPoint(to_->object()->position());
  hand->setScreenPosition(engine::Vec2{a.x + (b.x - a.x) * eased, a.y + (b.y - a.y) * eased});
}

}  // namespace game
