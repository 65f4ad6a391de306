/*
 * Fills the board's tiles with units, sells new ones and sets the buy button's state. A rebuild
 * collects the tiles first, then either makes units from the stored kinds or adopts the units
 * already placed and saves them. Units made here go through one helper that links unit and tile in
 * both directions and leaves saving to its caller. The purchase, the free unit and the button all
 * read those links to tell a free tile from a taken one.
 */
#include "game/board/player_spawn_manager.h"

#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/ui/ui.h"
#include "game/board/player_references.h"
#include "game/board/tile_references.h"
#include "game/core/game_manager.h"
#include "game/core/ui_refs.h"
#include "game/economy/coins_manager.h"
#include "game/fx/fx_manager.h"
#include "game/fx/sound_cues.h"

namespace game {

namespace {

void playHitParticles(const engine::Vec3& at) {
  if (FXManager* fx = FXManager::instance.get())
    fx->PlayPlayerHitParticles(fx->playerHit, at, true, false, nullptr);
}

// Makes a unit from `proto` on `tile` and records it on both sides.
engine::SceneObject* placeUnit(const engine::TemplateRef& proto, TileReferences& tile) {
  engine::Loop& loop = *engine::Runtime::of(tile);
  const engine::Vec3 at = tile.object()->position();
  engine::SceneObject* unit = engine::instantiate(loop, proto, at, engine::kIdentity);
  // Returns before the tile is touched, so a failed copy leaves it free.
  if (!unit) return nullptr;
  playHitParticles(unit->position());
  if (auto* refs = unit->getComponent<PlayerReferences>()) refs->currentTile = tile.object();
  tile.objectOnTile = unit;
  return unit;
}

}  // namespace

void PlayerSpawnManager::fields(engine::FieldVisitor& v) {
  v.field("basicPlayerPrefab", basicPlayerPrefab);
  v.field("manaulKey", manaulKey);
  v.field("tileReferences", tileReferences);
  v.field("gameManager", gameManager);
  v.op("LoadPlayers", [this] { LoadPlayers(); });
  v.op("LoadPlayer", [this] { LoadPlayer(); });
  v.op("LoadManual", [this] { LoadManual(); });
  v.op("LoadNew", [this] { LoadNew(); });
  v.op("GiveStarterUnit", [this] { GiveStarterUnit(); });
}

void PlayerSpawnManager::wake() {
  instance = this;
}

void PlayerSpawnManager::start() {
  // A board placed from a template cannot name the main scene's game manager.
  if (!gameManager) gameManager = GameManager::instance;
  // Looked up once; without it tick leaves the button alone.
  uiRefs = engine::findObjectOfType<UIRefs>(*engine::Runtime::of(*this));
  // The starter check counts units, so it is requested after the fill; run first on a stored
  // board, it could find none and give a unit that is not due.
  invoke("LoadPlayers", 0);
  invoke("GiveStarterUnit", 0);
}

void PlayerSpawnManager::LoadPlayers() {
  tileReferences.clear();
  for (TileReferences* t : engine::findObjectsOfType<TileReferences>(*engine::Runtime::of(*this)))
    tileReferences.emplace_back(t);
  engine::PreferencesStore& store = engine::prefs();
  if (store.hasKey(manaulKey)) {
    // The units already there go first, since LoadPlayer makes one for each stored tile without
    // looking at what stands on it.
    if (GameManager* gm = gameManager ? gameManager.get() : GameManager::instance.get())
      gm->DestroyAll();
    LoadPlayer();
  } else {
    LoadManual();
    // "Manual" says the board is in the store, so both go in at once: a first launch cut short
    // between them would start next time from an empty board.
    engine::PreferencesStore::Batch firstSave(store);
    store.setInt(manaulKey, 1);
    for (const engine::Ref<TileReferences>& ref : tileReferences)
      if (TileReferences* tile = ref.get()) tile->SavePlayer();
  }
}

// Works on the list LoadPlayers has just refilled. A tile that is gone or has no stored key is
// passed over; a tile storing 3 gets a copy of the template whose playerId is 3.
void PlayerSpawnManager::LoadPlayer() {
  engine::PreferencesStore& store = engine::prefs();
  for (const engine::Ref<TileReferences>& ref : tileReferences) {
    TileReferences* tile = ref.get();
    if (!tile || !store.hasKey(tile->tileId)) continue;
    const int32_t id = store.getInt(tile->tileId);
    const engine::TemplateRef* proto = unitTemplateOfKind(id);
    if (!proto) {
      engine::log::warning("board: tile '" + tile->tileId + "' holds kind " + std::to_string(id) +
                           ", which no unit template has; tile left empty");
      continue;
    }
    placeUnit(*proto, *tile);
  }
}

// Units are gathered once and matched to each tile by currentTile. If two name the same tile, the
// later one found is recorded; a tile that no unit names keeps the value it had.
void PlayerSpawnManager::LoadManual() {
  const auto units = engine::findObjectsOfType<PlayerReferences>(*engine::Runtime::of(*this));
  for (const engine::Ref<TileReferences>& ref : tileReferences) {
    TileReferences* tile = ref.get();
    if (!tile) continue;
    for (PlayerReferences* unit : units)
      if (unit->currentTile == tile->object()) tile->objectOnTile = unit->object();
  }
}

// Takes the first tile without a unit, in the order the search returns them. A full board or an
// unset template ends the call before anything is charged. The balance is not compared here; tick
// does that when it sets the button.
void PlayerSpawnManager::LoadNew() {
  TileReferences* freeTile = nullptr;
  for (TileReferences* t : engine::findObjectsOfType<TileReferences>(*engine::Runtime::of(*this))) {
    if (!t->objectOnTile) {
      freeTile = t;
      break;
    }
  }
  if (!freeTile) return;
  if (!basicPlayerPrefab) {
    engine::log::error("board: PlayerSpawnManager on '" + object()->name() +
                       "' has no basicPlayerPrefab ('" + basicPlayerPrefab.name +
                       "'); nothing bought");
    return;
  }
  placeUnit(basicPlayerPrefab, *freeTile);
  SoundCues::Play("Buy");
  // The unit is recorded on its tile together with its payment (the overlap's save follows
  // later as usual), so a process killed in between never keeps the coins without the unit.
  engine::PreferencesStore::Batch purchase(engine::prefs());
  // The batch stays open until the function returns, so this save and the payment below both fall
  // inside it.
  freeTile->SavePlayer();
  if (CoinsManager* wallet = CoinsManager::instance.get()) {
    // The fallback of 300 has to match the one in GiveStarterUnit and tick, or the button would
    // test a different price from the one charged.
    const int price = GameManager::instance ? GameManager::instance->coinsToUnlock : 300;
    wallet->DecreaseCoins(price);
  }
}

// Units already being destroyed do not count as present. On an empty board with a price of 300, a
// balance of 299 gets the free unit and 300 does not, since that buys one.
void PlayerSpawnManager::GiveStarterUnit() {
  for (PlayerReferences* unit :
       engine::findObjectsOfType<PlayerReferences>(*engine::Runtime::of(*this)))
    if (!unit->object()->isDestroying()) return;
  const std::string key = CoinsManager::instance ? CoinsManager::instance->coinsId : "Coin";
  const int price = GameManager::instance ? GameManager::instance->coinsToUnlock : 300;
  if (engine::prefs().getInt(key, 0) >= price || !basicPlayerPrefab) return;
  for (TileReferences* t : engine::findObjectsOfType<TileReferences>(*engine::Runtime::of(*this))) {
    if (t->objectOnTile) continue;
    engine::log::info("board: no unit and " + std::to_string(engine::prefs().getInt(key, 0)) +
                      " coins, under the price of one: a unit is given on '" + t->tileId + "'");
    placeUnit(basicPlayerPrefab, *t);
    t->SavePlayer();
    return;
  }
}

bool PlayerSpawnManager::CheckAllTilesFilled() {
  int active = 0, filled = 0;
  for (TileReferences* t : engine::findObjectsOfType<TileReferences>(*engine::Runtime::of(*this))) {
    ++active;
    if (t->objectOnTile) ++filled;
  }
  // With no tiles this compares 0 with 0 and reports a full board, which keeps the buy button off.
  return filled == active;
}

void PlayerSpawnManager::tick() {
  UIRefs* refs = uiRefs.get();
  if (!refs || !refs->buyButton) return;
  const std::string key = CoinsManager::instance ? CoinsManager::instance->coinsId : "Coin";
  const int price = GameManager::instance ? GameManager::instance->coinsToUnlock : 300;
  // Worked out afresh every tick, so a changed balance or a freed tile shows without any
  // notification. A balance equal to the price is enough: 300 coins at a price of 300 enable the
  // button if a tile is free.
  refs->buyButton->interactable = !CheckAllTilesFilled() && engine::prefs().getInt(key) >= price;
}

}  // namespace game
