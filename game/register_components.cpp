// The game's component types. One line per type.
#include "game/register_components.h"

#include "engine/scene/registry.h"
#include "game/battle/battle_hud.h"
#include "game/battle/battle_rules.h"
#include "game/battle/drawn_lines.h"
#include "game/battle/level_events_manager.h"
#include "game/battle/parabola_controller.h"
#include "game/battle/parabola_jump.h"
#include "game/battle/prediction.h"
#include "game/battle/shot_battle.h"
#include "game/board/drag.h"
#include "game/board/level_references.h"
#include "game/board/merge_hint.h"
#include "game/board/player_references.h"
#include "game/board/player_spawn_manager.h"
#include "game/board/ray_cast_hit_detection.h"
#include "game/board/roll_pad.h"
#include "game/board/tile_references.h"
#include "game/core/analytics_manager.h"
#include "game/core/game_manager.h"
#include "game/core/level_manager.h"
#include "game/core/save_notice.h"
#include "game/core/settings_panel.h"
#include "game/core/ui_manager.h"
#include "game/core/ui_refs.h"
#include "game/economy/coins_manager.h"
#include "game/economy/upgrades.h"
#include "game/fx/fx_manager.h"
#include "game/fx/sound_cues.h"
#include "game/props/motion_cue.h"
#include "game/props/small_props.h"
#include "game/props/turret.h"
#include "game/props/waypoint_controller.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/break_bottle.h"
#include "game/roll/break_jar_with_ground_collision.h"
#include "game/roll/camera_follow.h"
#include "game/roll/camera_move.h"
#include "game/roll/camera_shake.h"
#include "game/roll/jar_break_effect.h"
#include "game/roll/stair.h"

namespace game {

using engine::registerComponent;

namespace {

// These functions are the parts that registerComponentsPart runs one at a time, so a caller that
// spreads the work over frames pays for one whole function per call. A new component type needs
// its header included above and a line in one of them, or registerComponents does not register it.
void registerCoreAndBoard() {
  registerComponent<GameManager>();
  registerComponent<LevelManager>();
  registerComponent<UIManager>();
  registerComponent<UIRefs>();
  registerComponent<AnalyticsInitializer>();
  registerComponent<SettingsPanel>();
  registerComponent<SaveNotice>();
  // board
  registerComponent<Drag>();
  registerComponent<LevelReferences>();
  registerComponent<MergeHint>();
  registerComponent<PlayerReferences>();
  registerComponent<PlayerSpawnManager>();
  registerComponent<RayCastHitDetection>();
  registerComponent<TileReferences>();
  registerComponent<RollPad>();
}

void registerEconomyFxAndRoll() {
  registerComponent<CoinsManager>();
  registerComponent<SpotUpgradeManager>();
  registerComponent<StrengthUpgradeManager>();
  // fx
  registerComponent<FXManager>();
  registerComponent<SoundCues>();
  // roll
  registerComponent<BottleRollController>();
  registerComponent<BreakBottle>();
  registerComponent<BreakJarWithGroundCollision>();
  // CamFollow and CameraFollow are two separate types, and each needs its own line for content to
  // name it.
  registerComponent<CamFollow>();
  registerComponent<CameraFollow>();
  registerComponent<CameraMove>();
  registerComponent<CameraShake>();
  registerComponent<JarBreakEffect>();
  registerComponent<Stair>();
}

// Keep each type in just one of the four functions, so that a full run registers it once.
void registerBattle() {
  registerComponent<BattleUnit>();
  registerComponent<BattleRules>();
  registerComponent<StrengthBars>();
  registerComponent<LevelEventsManager>();
  registerComponent<ParabolaController>();
  registerComponent<ParabolaJump>();
  registerComponent<ShotBattle>();
  registerComponent<ShotImpact>();
  registerComponent<LineRendererDraw>();
  registerComponent<DrawPhysicsLine>();
  registerComponent<PredictionManager>();
  registerComponent<Myscript>();
  registerComponent<Shooter>();
  registerComponent<MyParabola>();
  registerComponent<DummyCollision>();
}

void registerProps() {
  registerComponent<MotionCue>();
  registerComponent<Bouncer>();
  registerComponent<BoundaryLimitation>();
  registerComponent<ObjectMover>();
  registerComponent<Rotator>();
  registerComponent<SceneObjectManager>();
  registerComponent<AnimatedShoot>();
  registerComponent<SwitchPanels>();
  // The types from here to CommonOnScreenControl have no behaviour of their own, yet they are
  // registered so that scenes can still attach them by name.
  registerComponent<ProjectionRotation>();
  registerComponent<AnimatedShoot1>();
  registerComponent<RayCastDestination>();
  registerComponent<Shoot>();
  registerComponent<ShootAbleHit>();
  registerComponent<CommonOnScreenControl>();
  registerComponent<VariableManager>();
  registerComponent<UIparticleHandler>();
  registerComponent<Turret>();
  // A BottleSight does nothing without a Turret on its own object, so content that uses the sight
  // needs both types.
  registerComponent<BottleSight>();
  registerComponent<WaypointController>();
}

}  // namespace

// Runs one part and returns the total, so a caller can start with part 0 and learn from that call
// how many more to make. The number is unsigned, so the single upper bound check covers bad values
// too: a -1 passed in becomes a huge number and registers nothing.
size_t registerComponentsPart(size_t part) {
  // The position in this table is the part number: 0 is core and board, 3 is props. A new function
  // has to be added here to be run.
  constexpr void (*kParts[])() = {registerCoreAndBoard, registerEconomyFxAndRoll, registerBattle,
                                  registerProps};
  // The count comes from the table itself, so it follows when an entry is added or removed; the
  // four entries now give 4.
  constexpr size_t kCount = sizeof(kParts) / sizeof(kParts[0]);
  if (part < kCount) kParts[part]();
  return kCount;
}

void registerComponents() {
  // This call already registers part 0 while fetching the count, which is why the loop starts at
  // 1. With 4 parts the loop runs 1, 2 and 3; starting it at 0 would register the first part
  // twice.
  const size_t parts = registerComponentsPart(0);
  for (size_t i = 1; i < parts; ++i) registerComponentsPart(i);
}

}  // namespace game
