// The screen flow of a level: gameplay, level-complete and level-failed panels, the level
// events, reloading the scene for the next level or a retry, chance markers, greyed buttons.
#pragma once
#include <cstdint>

#include "engine/runtime/sequence.h"
#include "engine/scene/scene.h"

namespace engine {
class Button;
}

namespace game {

class UIRefs;

class UIManager : public engine::Component {
  ENGINE_COMPONENT(UIManager)
 public:
  engine::Ref<UIRefs> uiRefs;  // given in the scene
  bool isStarted = false;
  static inline engine::Ref<UIManager> instance;

  // Shows (true) or hides (false) the gameplay panel.
  void StartGame(bool valueToSet);
  // Gameplay panel hidden, level-failed panel shown, fail event reported, all at once.
  void LevelFail();
  // After 2 s of game time: gameplay panel hidden, level-complete panel shown, complete event.
  // The caller starts it on a host of its own.
  engine::Sequence LevelComplete();
  // Advances the level and loads the active scene again.
  void LoadNextLevel();
  // Saves the level unchanged and loads the active scene again.
  void RestartLevel();
  // Paints chances[chanceNo] opaque red.
  void ChangeChancesColor(int chanceNo);
  // Sets the button's interactable flag; when false, also lowers to 0.3 the alpha of every image
  // on the button's tree except the first found (the button's own when it has one).
  void SetUIInteractability(engine::Button* button, bool valueToSet);
  // Alpha of levelText's face colour; red, green and blue stay.
  void SetLevelNumberTransparecy(uint8_t valueToSet);
  // Shows or hides the tutorial panel.
  void TutorialSetter(bool valueToSet);

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
};

}  // namespace game
