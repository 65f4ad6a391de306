// The person-like player's finger, eye and aim memory, and the win-rate interval.
#include <gtest/gtest.h>

#include <cmath>

#include "app/autoplay.h"
#include "app/autoplay_person.h"
#include "engine/platform/screen.h"

namespace {

TEST(PersonModel, OneSeedGivesOneFingerAnotherSeedAnother) {
  engine::Screen::setSize(540, 960);
  app::PersonModel a(7), b(7), c(8);
  bool differs = false;
  for (int i = 0; i < 50; ++i) {
    const engine::Vec2 pa = a.tap({270, 480}), pb = b.tap({270, 480}), pc = c.tap({270, 480});
    EXPECT_EQ(pa.x, pb.x);
    EXPECT_EQ(pa.y, pb.y);
    EXPECT_EQ(a.reactionFrames(), b.reactionFrames());
    c.reactionFrames();
    differs = differs || pa.x != pc.x;
  }
  EXPECT_TRUE(differs);
}

TEST(PersonModel, TouchesSpreadByTheirShareOfTheScreenAndReactionsTakeAQuarterSecondOrMore) {
  struct Case {
    int width, height;
  };
  for (const Case& size : {Case{540, 960}, Case{1170, 2532}}) {
    engine::Screen::setSize(size.width, size.height);
    app::PersonModel p(3);
    const engine::Vec2 aim{size.width / 2.f, size.height / 2.f};
    double tapSq = 0, releaseSq = 0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
      const engine::Vec2 t = p.tap(aim), r = p.release(aim);
      tapSq += double(t.x - aim.x) * (t.x - aim.x);
      releaseSq += double(r.x - aim.x) * (r.x - aim.x);
    }
    const double tap = std::sqrt(tapSq / n) / size.width;
    const double release = std::sqrt(releaseSq / n) / size.width;
    EXPECT_NEAR(tap, app::PersonModel::kTapSpread, 0.002) << size.width;
    EXPECT_NEAR(release, app::PersonModel::kReleaseSpread, 0.003) << size.width;
  }
  app::PersonModel p(4);
  for (int i = 0; i < 500; ++i) {
    const int f = p.reactionFrames();
    EXPECT_GE(f, 13);  // 0.22 s at 60 frames a second
    EXPECT_LE(f, 30);
  }
}

TEST(AimMemory, StartsInTheMiddleThenCorrectsFromTheShotsItSaw) {
  app::AimMemory m;
  EXPECT_FLOAT_EQ(m.aimFor(15), 0.5f);
  // One shot, 4 short: the finger moves right by its guessed scale.
  m.shots.push_back({0.5f, 11});
  EXPECT_GT(m.aimFor(15), 0.5f);
  EXPECT_LT(m.aimFor(7), 0.5f);
  // Two shots on the line landed = 5 + 20 x: the line gives the aim.
  m.shots.push_back({0.6f, 17});
  m.shots.front().landed = 15;
  EXPECT_NEAR(m.aimFor(13), 0.4f, 1e-4);
  // Landings that run the wrong way (out of reach both times) leave the one-shot guess.
  app::AimMemory clamped;
  clamped.shots = {{0.3f, 10.2f}, {0.5f, 10.f}};
  EXPECT_GT(clamped.aimFor(14), 0.5f);
  // Never off the screen.
  EXPECT_LE(clamped.aimFor(500), 0.97f);
  EXPECT_GE(clamped.aimFor(-500), 0.03f);
}

TEST(WinRate, WilsonIntervalsOfKnownCases) {
  struct Case {
    int wins, n;
    double low, high;
  };
  const Case cases[] = {
      {0, 10, 0.0, 0.2775},      {5, 10, 0.2366, 0.7634}, {10, 10, 0.7225, 1.0},
      {85, 100, 0.7672, 0.9069}, {0, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    double low = -1, high = -1;
    app::wilsonInterval(c.wins, c.n, low, high);
    EXPECT_NEAR(low, c.low, 1e-4) << c.wins << "/" << c.n;
    EXPECT_NEAR(high, c.high, 1e-4) << c.wins << "/" << c.n;
  }
}

}  // namespace
