// The first-time hand of the merge board: on the first level, while play runs and two units of
// the same kind stand on the board, a hand glides from one to the other, showing the drag that
// merges them. It goes while a unit is held, and for good once the player has merged (the store
// keeps kKey at 1).
#pragma once
#include <cstdint>

#include "engine/scene/scene.h"

namespace engine {
class RectTransform;
}

namespace game {

class PlayerReferences;

class MergeHint : public engine::Component {
  ENGINE_COMPONENT(MergeHint)
 public:
  engine::Ref<engine::RectTransform> hand;  // a UI object, moved over the screen
  static constexpr const char* kKey = "MergeHand";
  int32_t level = 0;   // the level index it shows on
  float glide = 1.1f;  // seconds of real time from one unit to the other
  float rest = 0.6f;   // seconds of real time it waits on the second one

  // Marks the hint as learnt (a merge happened): it does not show again.
  static void noteMerge();
  // The pair the hand shows now (null when hidden).
  PlayerReferences* from() const { return from_.get(); }
  PlayerReferences* to() const { return to_.get(); }

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;

 private:
  bool wanted();
  void show(bool on);
  engine::Ref<PlayerReferences> from_, to_;
  float clock_ = 0;
};

}  // namespace game
