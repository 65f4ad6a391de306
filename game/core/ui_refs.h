// The scene's UI references: one per scene, a plain field set that every component needing the
// UI finds by a search by type when it starts.
//
// In content/scenes/main.json it sits on the object "UIRefs" (under "Canvas"). Rows of
// upgradeInfos: 0 coin bonus, 1 spots, 2 strength.
#pragma once
#include <string>
#include <vector>

#include "engine/scene/scene.h"
#include "engine/ui/ui.h"

namespace game {

class UIRefs : public engine::Component {
  ENGINE_COMPONENT(UIRefs)
 public:
  // One upgrade row of the UI.
  struct UpgradeInfo {
    std::string selectedOption;           // unread
    engine::Ref<engine::Text> priceText;  // the row's price
    engine::Ref<engine::Text> levelText;  // "Lvl: " level " / " maximum
    engine::Ref<engine::Button> upgradeButton;
    void fields(engine::FieldVisitor& v);
  };

  // Panels
  engine::Ref<engine::SceneObject> levelCompletePanel;
  engine::Ref<engine::SceneObject> levelFailPanel;
  engine::Ref<engine::SceneObject> levelStartPanel;
  engine::Ref<engine::SceneObject> tutorial;
  engine::Ref<engine::SceneObject> joystick;
  engine::Ref<engine::SceneObject> LeaderBoard;
  engine::Ref<engine::SceneObject> gamePlayPanel;
  engine::Ref<engine::SceneObject> liftUpMessage;
  // Buttons
  engine::Ref<engine::Button> restartButton;    // bound to UIManager.RestartLevel in the scene
  engine::Ref<engine::Button> nextLevelButton;  // bound to UIManager.LoadNextLevel in the scene
  engine::Ref<engine::Button> buyButton;        // interactable set by the spawn manager
  // Texts
  engine::Ref<engine::Text> levelText;  // "Level N"; its face alpha by SetLevelNumberTransparecy
  engine::Ref<engine::Text> coinsText;  // the balance; its parent is the coin counter
  engine::Ref<engine::Text> coinsUnavailableText;
  engine::Ref<engine::Text> callMessage;
  engine::Ref<engine::Text> angleText;  // aim readout; its parent is the aim panel
  engine::Ref<engine::Text> powerText;
  engine::Ref<engine::Text> coinsToUnlockText;  // unit price, "300$"
  // The end panels' lines under their headings; the scene's words are the roll levels', and
  // other kinds of level put theirs in at their start.
  engine::Ref<engine::Text> levelCompleteLine;
  engine::Ref<engine::Text> levelFailLine;
  // Images
  engine::Ref<engine::Image> levelCompletionImage;
  std::vector<engine::Ref<engine::Image>> chances;  // chance markers, painted red one by one
  // Other scene objects
  engine::Ref<engine::SceneObject> levelTextParent;
  engine::Ref<engine::SceneObject> backGround;
  std::vector<UpgradeInfo> upgradeInfos;

  void fields(engine::FieldVisitor& v) override;
};

using UpgradeInfo = UIRefs::UpgradeInfo;

}  // namespace game
