/*
 * Checks each easing curve against a table of sampled values, then the lookup of easings and loop
 * types by name. The table drives the first test: a row's name is turned into an Ease, which is
 * compared with the row's index, turned back into the name and evaluated at the ends, at two inner
 * times and outside the range. Rows must therefore stand in the order of the Ease values.
 */
#include <gtest/gtest.h>

#include "engine/tween/tween.h"

using engine::tween::Ease;

namespace {

// Values from the standard formulas, computed apart from the engine. Every curve starts at 0;
// all but the punch end at 1.
struct EaseCase {
  const char* name;
  float atEnd;
  // Two inner samples, each a time and the value expected there. For easeInOutQuad, 0.3 gives 2 *
  // 0.09 = 0.18 and 0.7 gives 1 - 0.18 = 0.82, so both halves are covered. The punch is sampled at
  // 0.1, because its sine passes through zero at 0.3.
  float t1, v1, t2, v2;
};

const EaseCase kEases[] = {
    {"easeInQuad", 1, .3f, 0.09f, .7f, 0.49f},
    {"easeOutQuad", 1, .3f, 0.51f, .7f, 0.91f},
    {"easeInOutQuad", 1, .3f, 0.18f, .7f, 0.82f},
    {"easeInCubic", 1, .3f, 0.027f, .7f, 0.343f},
    {"easeOutCubic", 1, .3f, 0.657f, .7f, 0.973f},
    {"easeInOutCubic", 1, .3f, 0.108f, .7f, 0.892f},
    {"easeInQuart", 1, .3f, 0.0081f, .7f, 0.2401f},
    {"easeOutQuart", 1, .3f, 0.7599f, .7f, 0.9919f},
    {"easeInOutQuart", 1, .3f, 0.0648f, .7f, 0.9352f},
    {"easeInQuint", 1, .3f, 0.00243f, .7f, 0.16807f},
    {"easeOutQuint", 1, .3f, 0.83193f, .7f, 0.99757f},
    {"easeInOutQuint", 1, .3f, 0.03888f, .7f, 0.96112f},
    {"easeInSine", 1, .3f, 0.1089935f, .7f, 0.5460095f},
    {"easeOutSine", 1, .3f, 0.4539905f, .7f, 0.8910065f},
    {"easeInOutSine", 1, .3f, 0.2061074f, .7f, 0.7938926f},
    {"easeInExpo", 1, .3f, 0.0078125f, .7f, 0.125f},
    {"easeOutExpo", 1, .3f, 0.875f, .7f, 0.9921875f},
    {"easeInOutExpo", 1, .3f, 0.03125f, .7f, 0.96875f},
    {"easeInCirc", 1, .3f, 0.0460608f, .7f, 0.2858572f},
    {"easeOutCirc", 1, .3f, 0.7141428f, .7f, 0.9539392f},
    {"easeInOutCirc", 1, .3f, 0.1f, .7f, 0.9f},
    {"linear", 1, .3f, 0.3f, .7f, 0.7f},
    {"spring", 1, .3f, 0.7614199f, .7f, 1.02208f},
    {"easeInBounce", 1, .3f, 0.069375f, .7f, 0.319375f},
    {"easeOutBounce", 1, .3f, 0.680625f, .7f, 0.930625f},
    {"easeInOutBounce", 1, .3f, 0.045f, .7f, 0.955f},
    {"easeInBack", 1, .3f, -0.08019954f, .7f, 0.09286774f},
    {"easeOutBack", 1, .3f, 0.9071323f, .7f, 1.0802f},
    {"easeInOutBack", 1, .3f, -0.07883348f, .7f, 1.078833f},
    {"easeInElastic", 1, .3f, -0.00390625f, .7f, 0.125f},
    {"easeOutElastic", 1, .3f, 0.875f, .7f, 1.003906f},
    {"easeInOutElastic", 1, .3f, 0.02393889f, .7f, 0.9760611f},
    {"punch", 0, .1f, 0.4330127f, .7f, 0.006765823f},
};

TEST(EasingTest, EveryNamedCurveMatchesTheStandardFormulaInTheListedOrder) {
  // Stops before the loop if the sizes differ, as the index runs to kEaseCount and would otherwise
  // read past a shorter table.
  ASSERT_EQ(std::size(kEases), size_t(engine::tween::kEaseCount));
  for (int i = 0; i < engine::tween::kEaseCount; ++i) {
    const EaseCase& c = kEases[i];
    SCOPED_TRACE(c.name);
    auto e = engine::tween::easeFromName(c.name);
    // The optional is dereferenced from here on, so a missing name must end the test.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(static_cast<int>(*e), i);
    EXPECT_STREQ(engine::tween::easeName(*e), c.name);
    EXPECT_NEAR(engine::tween::evaluate(*e, 0), 0, 1e-6f);
    EXPECT_NEAR(engine::tween::evaluate(*e, 1), c.atEnd, 1e-6f);
    // The tabled values are rounded, hence a wider tolerance than at the ends.
    EXPECT_NEAR(engine::tween::evaluate(*e, c.t1), c.v1, 1e-5f);
    EXPECT_NEAR(engine::tween::evaluate(*e, c.t2), c.v2, 1e-5f);
    // Time outside [0, 1] is clamped.
    EXPECT_EQ(engine::tween::evaluate(*e, -0.5f), engine::tween::evaluate(*e, 0));
    EXPECT_EQ(engine::tween::evaluate(*e, 7), engine::tween::evaluate(*e, 1));
  }
}

TEST(EasingTest, NamesMatchWithoutCaseAndUnknownNamesAreRefused) {
  EXPECT_EQ(engine::tween::easeFromName("EASEINOUTQUAD"), Ease::InOutQuad);
  // A known name with more letters after it is refused: the whole text has to match.
  EXPECT_FALSE(engine::tween::easeFromName("easeInQuadratic").has_value());
  EXPECT_FALSE(engine::tween::easeFromName("").has_value());
  EXPECT_EQ(engine::tween::kDefaultEase, Ease::OutQuad);

  using engine::tween::LoopType;
  const std::pair<const char*, LoopType> loops[] = {
      {"none", LoopType::None}, {"loop", LoopType::Loop}, {"pingPong", LoopType::PingPong}};
  // Each loop type is taken both ways, from name to value and back to the same spelling.
  for (const auto& [name, type] : loops) {
    EXPECT_EQ(engine::tween::loopFromName(name), type);
    EXPECT_STREQ(engine::tween::loopName(type), name);
  }
  EXPECT_EQ(engine::tween::loopFromName("PINGPONG"), LoopType::PingPong);
  EXPECT_FALSE(engine::tween::loopFromName("bounce").has_value());
}

}  // namespace
