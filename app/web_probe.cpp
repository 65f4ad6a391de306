// What the page's driver (smoke test, screenshots, frame-rate bench) reads to act as a player
// would: where PLAY, BUY and each unit are on the screen, and what the store holds. Read-only.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/board/drag.h"
#include "game/board/player_references.h"
#include "game/board/tile_references.h"
#include "game/core/game_manager.h"
#include "game/core/settings_panel.h"
#include "game/core/ui_refs.h"
#include "game/economy/coins_manager.h"
#include "game/roll/camera_move.h"

namespace {

bool pressable(engine::Button* b) {
  return b && b->interactable && b->object()->activeInHierarchy();
}

std::string point(engine::Vec2 p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%.1f,%.1f]", p.x, p.y);
  return buf;
}

std::string buttonAt(engine::Button* b) {
  if (!pressable(b)) return "null";
  auto* rect = b->object()->getComponent<engine::RectTransform>();
  return rect ? point(rect->screenRect().center()) : "null";
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

extern "C" {

// One JSON object; points are in drawable pixels, y up (the page converts them to its own).
EMSCRIPTEN_KEEPALIVE const char* rollmerge_probe() {
  // Called by the page with no object in hand: the searches below walk the main runtime.
  static std::string out;
  out = "{\"size\":" + point({float(engine::Screen::width()), float(engine::Screen::height())});
  auto* ui = engine::findObjectOfType<game::UIRefs>();
  auto* gm = game::GameManager::instance.get();
  out += ",\"playing\":";
  out += gm && gm->gamePlaying ? "true" : "false";
  engine::Button* play = nullptr;
  if (ui && ui->levelStartPanel && ui->levelStartPanel->activeInHierarchy())
    play = ui->levelStartPanel->getComponentInChildren<engine::Button>();
  out += ",\"play\":" + buttonAt(play);
  out += ",\"buy\":" + buttonAt(ui ? ui->buyButton.get() : nullptr);
  // The settings: the gear, the panel's close button and vibration switch while it shows, and
  // the switch's state.
  engine::Button *gear = nullptr, *close = nullptr;
  for (auto* b : engine::findObjectsOfType<engine::Button>()) {
    if (b->object()->name() == "SettingsButton") gear = b;
    if (b->object()->name() == "CloseButton") close = b;
  }
  out += ",\"settings\":" + buttonAt(gear) + ",\"settingsClose\":" + buttonAt(close);
  std::string vibrationAt = "null";
  for (auto* t : engine::findObjectsOfType<engine::Toggle>()) {
    auto* row = t->object()->parent();
    auto* rect = t->object()->getComponent<engine::RectTransform>();
    if (row && row->name() == "VibrationRow" && rect && t->interactable)
      vibrationAt = point(rect->screenRect().center());
  }
  out += ",\"vibrationToggle\":" + vibrationAt;
  auto* settingsPanel = engine::findObjectOfType<game::SettingsPanel>();
  out += std::string(",\"vibration\":") +
         (!settingsPanel || settingsPanel->vibration() ? "true" : "false");
  auto* coins = game::CoinsManager::instance.get();
  out += ",\"coins\":" + std::to_string(engine::prefs().getInt(coins ? coins->coinsId : "Coin", 0));

  out += ",\"units\":[";
  engine::Camera* cam = engine::Camera::main();
  engine::Vec3 lift{0, 0, 0};  // a held unit rides this far above and off the finger's point
  bool first = true;
  for (auto* u : engine::findObjectsOfType<game::PlayerReferences>()) {
    auto* drag = u->getComponentInChildren<game::Drag>();
    if (u->object()->isDestroying() || !drag || !cam) continue;
    engine::Vec3 s = cam->worldToScreenPoint(drag->object()->position());
    lift = drag->increaseAbleOffset;
    out += first ? "" : ",";
    first = false;
    out += "{\"kind\":" + std::to_string(int(u->playerId)) + ",\"at\":" + point({s.x, s.y}) + "}";
  }
  out += "]";

  // Where a finger drops a held unit on the roll spot, and whether the camera is back over the
  // board (not following a run).
  engine::SceneObject* spot = engine::findWithTag("Roll");
  out += ",\"roll\":";
  if (spot && cam) {
    engine::Vec3 p = spot->position();
    engine::Vec3 s = cam->worldToScreenPoint({p.x - lift.x, lift.y, p.z - lift.z});
    out += point({s.x, s.y});
  } else {
    out += "null";
  }
  auto* move = cam ? cam->object()->getComponent<game::CameraMove>() : nullptr;
  bool atBoard =
      cam && (!move || !move->initialCamPos ||
              glm::distance(cam->object()->position(), move->initialCamPos->position()) < 0.05f);
  out += std::string(",\"atBoard\":") + (atBoard ? "true" : "false");

  // The upgrade cards' boxes on the screen ([x, y, width, height]), so the driver can tell that
  // every one fits the page.
  out += ",\"cards\":[";
  first = true;
  for (const auto& row : ui ? ui->upgradeInfos : std::vector<game::UIRefs::UpgradeInfo>{}) {
    engine::SceneObject* card = row.upgradeButton ? row.upgradeButton->object()->parent() : nullptr;
    auto* rect = card ? card->getComponent<engine::RectTransform>() : nullptr;
    if (!rect || !card->activeInHierarchy()) continue;
    const engine::Rect r = rect->screenRect();
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%.1f,%.1f,%.1f,%.1f]", r.x, r.y, r.width, r.height);
    out += (first ? "" : ",") + std::string(buf);
    first = false;
  }
  out += "]";

  // The stored board: each tile's saved unit, as the next launch will read it.
  std::vector<std::string> tiles;
  for (auto* t : engine::findObjectsOfType<game::TileReferences>(true)) tiles.push_back(t->tileId);
  std::sort(tiles.begin(), tiles.end());
  std::string board;
  for (const auto& id : tiles)
    if (engine::prefs().hasKey(id))
      board += id + "=" + std::to_string(engine::prefs().getInt(id)) + ";";
  out += ",\"board\":" + quoted(board) + "}";
  return out.c_str();
}
}
