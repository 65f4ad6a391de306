/*
 * Keeps a unit's power label current, finds unit templates by kind and swaps a unit for its
 * bottle. The label is formatted again only when the power's bits change. In the swap the unit is
 * destroyed last, because its position and template are needed to make the bottle.
 */
#include "game/board/player_references.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/log.h"
#include "engine/ui/ui.h"
#include "game/core/game_manager.h"

namespace game {

std::string formatPower(float power) {
  char buf[32];
  // Seven significant digits without trailing zeros: 0.1f prints as 0.1, and 12345678 as
  // 1.234568e+07.
  std::snprintf(buf, sizeof buf, "%.7g", double(power));
  return buf;
}

// The first match in list order wins; empty entries and templates without a PlayerReferences are
// skipped. The result points into the manager's own list, so use it before that list can change.
const engine::TemplateRef* unitTemplateOfKind(int32_t playerId) {
  if (!GameManager::instance) return nullptr;
  for (const engine::TemplateRef& t : GameManager::instance->allTanksPrefabs) {
    engine::SceneObject* proto = t.get();
    if (!proto) continue;
    if (auto* refs = proto->getComponent<PlayerReferences>(); refs && refs->playerId == playerId)
      return &t;
  }
  return nullptr;
}

void PlayerReferences::fields(engine::FieldVisitor& v) {
  v.field("playerId", playerId);
  v.field("playerPower", playerPower);
  v.field("currentTile", currentTile);
  v.field("powerUI", powerUI);
  v.field("rollableBotle", rollableBotle);
  v.op("InstantiateBottle", [this] { InstantiateBottle(); });
}

void PlayerReferences::tick() {
  if (engine::Text* text = powerUI.get()) {
    Printed& p = *printed_;
    // Bit for bit: -0 equals 0 but prints apart, and NaN equals nothing.
    if (!p.set || std::memcmp(&p.power, &playerPower, sizeof playerPower) != 0) {
      p = {playerPower, formatPower(playerPower), true};
    }
    // Compared with the label itself, not just the cached power, so a text changed elsewhere is
    // put back.
    if (text->text != p.text) text->setText(p.text);
  }
}

engine::SceneObject* PlayerReferences::InstantiateBottle() {
  engine::SceneObject* proto = rollableBotle.get();
  if (!proto) {
    engine::log::error("board: unit '" + object()->name() + "' (kind " + std::to_string(playerId) +
                       ") has no bottle template '" + rollableBotle.name + "'; the unit stays");
    return nullptr;
  }
  const engine::Vec3 at = object()->position() + engine::Vec3(0, 0.5f, 0);
  engine::SceneObject* bottle =
      engine::instantiate(*engine::Runtime::of(*this), rollableBotle, at, proto->rotation());
  if (GameManager::instance) GameManager::instance->LoadAllMoveableBottles(bottle);
  engine::destroy(object());
  return bottle;
}

}  // namespace game
