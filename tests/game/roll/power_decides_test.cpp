// The roll levels of the real content decide by the bottle's power: from the third level on,
// five bottles two kinds short of what a level needs (the smallest kind whose bottle breaks its
// strongest jar), rolled as a player rolls them, win nothing however they pile up, while one
// bottle of the needed kind wins, from the middle of the roll zone and from its edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "game/board/player_references.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/jar_break_effect.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;
using Outcome = game::BottleRollController::Outcome;

constexpr float kRollGap = 8.f;  // game seconds between rolls: the camera's way back and a drag

class PowerDecides : public test::GameTest {
 protected:
  void startLevel(int index) {
    restart({{"Manual", 1}, {"Level", index}});
    ASSERT_TRUE(click("PlayButton"));
    frames(1);
  }
  static int bottlePowerOf(int kind) {
    const engine::TemplateRef* unit = game::unitTemplateOfKind(kind);
    auto* refs = unit ? unit->get()->getComponent<game::PlayerReferences>() : nullptr;
    auto* bottle = refs && refs->rollableBotle
                       ? refs->rollableBotle.get()->getComponent<game::BottleRollController>()
                       : nullptr;
    return bottle ? bottle->bottlePower : -1;
  }
  // The smallest kind whose bottle (at strength level 1) breaks the strongest jar in play.
  static int neededKind() {
    int strongest = 0;
    for (auto* j : engine::findObjectsOfType<game::JarBreakEffect>())
      strongest = std::max(strongest, int(j->jarPower));
    for (int kind = 1; bottlePowerOf(kind) > 0; ++kind)
      if (bottlePowerOf(kind) >= strongest) return kind;
    return 0;
  }
  // Where a roll start makes its bottle: over the zone's middle and towards its sides.
  static std::vector<Vec3> dropPoints() {
    engine::SceneObject* spot = engine::findWithTag("Roll");
    if (!spot) return {};
    const Vec3 mid = spot->getComponent<engine::Collider>()->bounds().center();
    std::vector<Vec3> out;
    for (float dx : {0.f, 0.35f, -0.35f, 0.8f, -0.8f}) out.push_back({mid.x + dx, 2.5f, mid.z});
    return out;
  }
  engine::SceneObject* make(int kind, const Vec3& at) {
    const engine::TemplateRef* unit = game::unitTemplateOfKind(kind);
    if (!unit) return nullptr;
    const engine::TemplateRef& bottle =
        unit->get()->getComponent<game::PlayerReferences>()->rollableBotle;
    return engine::instantiate(bottle, at, bottle.get()->rotation());
  }
  // Bottles of `kind` dropped in turn at `points`, one every kRollGap seconds, then watched for
  // `watch` seconds: the outcome of the first bottle that won, or none.
  Outcome rollAll(int kind, const std::vector<Vec3>& points, float watch) {
    std::vector<engine::Ref<game::BottleRollController>> bottles;
    const float t0 = rt().time();
    const float end = kRollGap * float(points.size() - 1) + watch;
    for (float t = 0; t < end && gm().gamePlaying; t = rt().time() - t0) {
      if (bottles.size() < points.size() && t >= kRollGap * float(bottles.size())) {
        engine::SceneObject* made = make(kind, points[bottles.size()]);
        bottles.emplace_back(made ? made->getComponent<game::BottleRollController>() : nullptr);
      }
      frames(1);
    }
    for (auto& b : bottles)
      if (b && (b->outcome() == Outcome::finishWin || b->outcome() == Outcome::clearingWin))
        return b->outcome();
    return Outcome::none;
  }
};

TEST_F(PowerDecides, FiveBottlesTwoKindsShortNeverWinAndOneOfTheNeededKindDoes) {
  const std::vector<std::string> list = test::levelList();
  int levels = 0;
  for (int index : test::rollLevelIndices()) {
    if (index < 2) continue;  // the first two levels teach the verbs
    SCOPED_TRACE(list[size_t(index)]);
    startLevel(index);
    const int need = neededKind();
    ASSERT_GE(need, 3) << "a level from the third on needs a kind two above the first";
    const std::vector<Vec3> points = dropPoints();
    ASSERT_EQ(points.size(), 5u);
    const Outcome weak = rollAll(need - 2, points, 12);
    EXPECT_NE(weak, Outcome::finishWin) << "weak bottles reached the finish";
    EXPECT_NE(weak, Outcome::clearingWin) << "weak bottles broke every jar";
    for (const Vec3& at : {points[0], points[3], points[4]}) {
      startLevel(index);
      const Outcome strong = rollAll(need, {at}, 6);
      EXPECT_TRUE(strong == Outcome::finishWin || strong == Outcome::clearingWin)
          << "the needed kind " << need << " dropped at x " << at.x << " did not win";
    }
    ++levels;
  }
  EXPECT_GE(levels, 8);
}

}  // namespace
