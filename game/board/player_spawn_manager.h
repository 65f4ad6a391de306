// Puts units on the board: at level start from the hand-placed units (the very first run, then
// "Manual" is stored) or from the per-tile keys (every later start, and 1 s of real time after
// each roll), and sells one basicPlayerPrefab on the first free tile for
// GameManager::coinsToUnlock coins. Every tick it sets whether the buy button can be pressed.
//
// Content: the main scene carries this (basicPlayerPrefab "units/unit1"; gameManager may be left
// unset, the game manager instance is then used). The board is the template "board/board": 15
// tiles "Board/Tiles/Tile_rRcC" (tileId = the name, shared by every level), the six extra spots
// "Board/Spots/Spot1".."Spot6" (switched off, each carrying one tile) for GameManager::allSpots,
// the roll spot "Board/RollSpot" with its label, the "Rectangle" highlight "Board/Highlight",
// LevelReferences on "Board", and the hand-placed units of the first run. Unit templates are
// "units/unit1".."units/unit10" (playerId 1..10, power 1, 2, 4 ... 512; unit10 is the top kind),
// bottles "bottles/bottle1".."bottle10". The main camera rig is "board/camera_rig".
#pragma once
#include <string>
#include <vector>

#include "engine/scene/scene.h"

namespace game {

class GameManager;
class TileReferences;
class UIRefs;

class PlayerSpawnManager : public engine::Component {
  ENGINE_COMPONENT(PlayerSpawnManager)
 public:
  static inline engine::Ref<PlayerSpawnManager> instance;

  engine::TemplateRef basicPlayerPrefab;  // what a purchase makes
  std::string manaulKey = "Manual";       // stored as 1 once the hand-placed units were taken
  std::vector<engine::Ref<TileReferences>> tileReferences;  // active tiles at the last LoadPlayers
  engine::Ref<GameManager> gameManager;  // hides the hand-placed units before a rebuild

  // Fills or rebuilds the board. Scheduled at start (0 s, game time) and 1 s (real time) after
  // each roll start.
  void LoadPlayers();
  // Makes the stored units on the tiles in tileReferences. A stored kind with no template leaves
  // its tile empty and logs a warning naming the tile and the kind.
  void LoadPlayer();
  // Records the hand-placed units on the tiles their currentTile names.
  void LoadManual();
  // The buy action: one basic unit on the first free active tile, charged coinsToUnlock.
  void LoadNew();
  // At level start: a board with no unit and a balance that cannot buy one gets one basic unit
  // free on the first free tile, stored at once; nothing could ever be rolled otherwise.
  void GiveStarterUnit();
  // True when every active tile has a unit recorded (also with no active tile).
  bool CheckAllTilesFilled();

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;

 private:
  engine::Ref<UIRefs> uiRefs;  // found at start; its buyButton is set every tick
};

}  // namespace game
