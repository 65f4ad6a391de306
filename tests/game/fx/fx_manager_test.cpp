// Coin flights to the counter, the icon's punch, particle bursts and confetti.
#include <gtest/gtest.h>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "game/support/game_fixture.h"

namespace {

// Drives the effects manager inside a started game and reads back coin images, anchored positions,
// the icon's scale and particle systems. A transfer spaces its coins out on game time and gives
// each one an image from the pool, whose index i holds the image taken last. The flight itself
// runs on real time; its arrival counts the coin, hides the image unless a newer flight has taken
// it, and punches the icon with a tween. Each test therefore has to step by the clock that its
// subject follows.
class Effects : public test::GameTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a game whose play
  // button could not be clicked.
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_TRUE(click("PlayButton"));
    frames(1);
  }
  // Lists the shown images by pool index in ascending order, which is not always launch order:
  // once the pool wraps, image 0 comes first although it left last.
  std::vector<int> flying() {
    std::vector<int> out;
    for (size_t k = 0; k < fx().coinImages.size(); ++k)
      if (fx().coinImages[k]->activeSelf()) out.push_back(int(k));
    return out;
  }
  engine::RectTransform* rect(int k) {
    return fx().coinImages[size_t(k)]->getComponent<engine::RectTransform>();
  }
  engine::Vec2 counter() {
    return fx().coinsTarget->getComponent<engine::RectTransform>()->anchoredPosition;
  }
  engine::SceneObject* icon() { return fx().uicoin.get(); }
  const engine::Vec3 from{1.5f, 0.5f, 2.f};
};

// The index moves on before an image is taken, so from 0 the first three coins get 1, 2 and 3 and
// the next five get 4, 5, 6, 7 and 0. No frame runs between the calls, so no flight can land and
// free an image.
TEST_F(Effects, CoinsTakeThePoolInTurnStartingAfterTheFirst) {
  ASSERT_EQ(fx().coinImages.size(), 8u);
  EXPECT_TRUE(flying().empty()) << "idle coin images are hidden";
  for (int k = 0; k < 3; ++k) fx().TransferCoins(from);
  EXPECT_EQ(flying(), (std::vector<int>{1, 2, 3}));
  for (int k = 0; k < 5; ++k) fx().TransferCoins(from);
  EXPECT_EQ(fx().i, 0) << "after the last image the pool starts again at 0";
  EXPECT_EQ(flying().size(), 8u);
}

TEST_F(Effects, AFlightStartsOnTheWorldPointAndEndsOnTheCounterInPointSevenRealSeconds) {
  fx().TransferCoins(from);
  engine::RectTransform* r = rect(1);
  engine::Vec3 s = engine::Camera::main()->worldToScreenPoint(from);
  // Read before any frame runs, so this is the exact launch position that the progress below is
  // measured from.
  engine::Vec2 start = r->anchoredPosition;
  EXPECT_NEAR(r->screenPosition().x, s.x, 0.5f);
  EXPECT_NEAR(r->screenPosition().y, s.y, 0.5f);

  // Game time stands still (time scale 0): the flight runs on real time.
  float scale = rt().timeScale();
  rt().setTimeScale(0);
  // Projects the distance covered onto the line from start to counter and divides by that line's
  // squared length, giving 0 at the start and 1 at the counter.
  auto fraction = [&] {
    engine::Vec2 d = counter() - start;
    return glm::dot(r->anchoredPosition - start, d) / glm::dot(d, d);
  };
  double r0 = rt().realTime();
  // Steps whole frames up to a real time after launch; the small tolerance keeps rounding in the
  // clock from costing an extra frame.
  auto until = [&](double t) {
    while (rt().realTime() - r0 + 1e-6 < t) frames(1);
  };
  until(0.175);  // a quarter of the way in time: in-out quadratic gives 2 t^2 = 0.125
  EXPECT_NEAR(fraction(), 0.125f, 0.03f);
  until(0.35);
  EXPECT_NEAR(fraction(), 0.5f, 0.03f);
  // Three quarters of 0.7 s: the second half of the curve gives 1 - 2 * 0.25^2 = 0.875.
  until(0.525);
  EXPECT_NEAR(fraction(), 0.875f, 0.03f);
  // The samples at 0.68 and 0.72 bracket the landing at 0.7, so a flight that is too short or too
  // long fails one of them.
  until(0.68);
  EXPECT_TRUE(fx().coinImages[1]->activeSelf());
  EXPECT_EQ(icon()->getComponent<engine::tween::TableTween>(), nullptr) << "no punch yet";
  until(0.72);
  // Restored ahead of the ASSERT_NE below, which leaves the test at once when it fails.
  rt().setTimeScale(scale);
  EXPECT_FALSE(fx().coinImages[1]->activeSelf()) << "hidden on arrival";
  EXPECT_NEAR(r->anchoredPosition.x, counter().x, 0.01f);
  EXPECT_NEAR(r->anchoredPosition.y, counter().y, 0.01f);
  auto* punch = icon()->getComponent<engine::tween::TableTween>();
  ASSERT_NE(punch, nullptr);
  EXPECT_EQ(punch->runningCount(), 1u);
}

TEST_F(Effects, ArrivalPunchesTheIconAndItSettlesBackWithinASecond) {
  engine::Vec3 rest = icon()->localScale();
  fx().TransferCoins(from);
  // Just past the 0.7 s flight, so the punch has begun. It swings the scale around its rest value,
  // hence the peak over many frames instead of a single sample.
  advanceRealTime(0.75f);
  float peak = 0;
  for (int f = 0; f < 30; ++f) {
    frames(1);
    peak = std::max(peak, icon()->localScale().x);
  }
  EXPECT_GT(peak, rest.x + 0.02f) << "the punch overshoots";
  simulate(1.1f);
  EXPECT_NEAR(icon()->localScale().x, rest.x, 1e-3f);
  EXPECT_NEAR(icon()->localScale().y, rest.y, 1e-3f);
}

// A pool of one: every coin takes image 0 again while it flies. The image follows the newest
// flight; every earlier flight still runs out and arrives, so each coin punches the icon once.
TEST_F(Effects, ARetakenImageFollowsTheNewestFlightAndEveryCoinStillArrives) {
  // With one image the index wraps to 0 on each transfer, so all three flights compete for the
  // same RectTransform.
  fx().coinImages.resize(1);
  engine::RectTransform* r = rect(0);
  double sent[3];
  for (int k = 0; k < 3; ++k) {
    const engine::Vec3 at = from + engine::Vec3(float(k), 0, 0);
    fx().TransferCoins(at);
    sent[k] = rt().realTime();
    EXPECT_EQ(fx().i, 0);
    const engine::Vec2 s = screenOf(at);
    EXPECT_NEAR(r->screenPosition().x, s.x, 0.5f) << "coin " << k << " starts on its own point";
    // Six frames are far shorter than a flight, so all three coins are under way together.
    frames(6);
  }
  std::vector<int> arrivals;  // coins arrived by 0.71 s after each coin left
  for (double left : sent) {
    while (rt().realTime() - left < 0.71) frames(1);
    arrivals.push_back(fx().coinsArrived());
    // The comparison of doubles is exact because left is a copy of an element of sent; it is false
    // for the last coin alone.
    EXPECT_EQ(fx().coinImages[0]->activeSelf(), left != sent[2])
        << "shown until the newest flight lands";
  }
  EXPECT_EQ(arrivals, (std::vector<int>{1, 2, 3}));
  EXPECT_NEAR(r->anchoredPosition.x, counter().x, 0.01f);
  EXPECT_NEAR(r->anchoredPosition.y, counter().y, 0.01f);
  auto* punch = icon()->getComponent<engine::tween::TableTween>();
  ASSERT_NE(punch, nullptr);
  EXPECT_EQ(punch->runningCount(), 1u) << "the last arrival's punch runs";
}

// A win on the main scene: three coin spheres of five coins each share a pool of eight.
TEST_F(Effects, EveryCoinOfAWinReachesTheCounter) {
  auto t = engine::SceneLoader::getTemplate("bottles/bottle3");
  engine::SceneObject* bottle = engine::instantiate(t, {40, 1, 0}, t.get()->rotation());
  ASSERT_NE(bottle, nullptr);
  bottle->getComponent<engine::RigidBody>()->setKinematic(true);  // only its coins matter here
  ASSERT_EQ(bottle->getComponentsInChildren<engine::SphereCollider>().size(), 3u);
  // Three spheres times five coins give the 15 arrivals expected below, more than the eight
  // images, so some images must be reused.
  ASSERT_EQ(fx().numberOfCoins, 5);
  ASSERT_EQ(fx().coinImages.size(), 8u);
  gm().CallTransferCoins(bottle);
  simulate(4.f);
  EXPECT_EQ(fx().coinsArrived(), 15);
  EXPECT_TRUE(flying().empty()) << "every image is hidden once its last flight landed";
}

TEST_F(Effects, ATransferSendsItsCoinsATenthOfAGameSecondApartAndTwoInterleave) {
  fx().numberOfCoins = 3;
  engine::SceneObject* a = scene().createObject("A");
  engine::SceneObject* b = scene().createObject("B");
  a->setPosition({-1, 0, 1});
  b->setPosition({1, 0, 3});
  fx().TransferCoinFromWorldToCanvas(a);
  fx().TransferCoinFromWorldToCanvas(b);
  EXPECT_TRUE(flying().empty());
  double t0 = rt().time();
  std::vector<size_t> counts;
  // Each sample lies 5 ms after a launch. Both transfers send a coin at 0.1, 0.2 and 0.3 s, giving
  // 2, 4 and 6 images; at 0.5 s the oldest has flown only 0.4 s, so all six still show.
  for (double at : {0.105, 0.205, 0.305, 0.5}) {
    while (rt().time() - t0 < at) frames(1);
    counts.push_back(flying().size());
  }
  EXPECT_EQ(counts, (std::vector<size_t>{2, 4, 6, 6}));
  EXPECT_EQ(fx().i, 6);
}

TEST_F(Effects, SlowMotionSpacesTheCoinsOutButNotTheirFlights) {
  fx().numberOfCoins = 2;
  rt().setTimeScale(0.3f);
  engine::SceneObject* a = scene().createObject("A");
  double r0 = rt().realTime();
  fx().TransferCoinFromWorldToCanvas(a);
  while (flying().empty()) frames(1);
  // The tenth of a second is game time, so at scale 0.3 it takes 0.1 / 0.3 = 0.33 real seconds
  // before the first coin leaves.
  EXPECT_NEAR(rt().realTime() - r0, 0.1 / 0.3, 0.03);
  // Image 1 belongs to the first coin; the second takes image 2 and cannot prolong this wait.
  double left = rt().realTime();
  while (fx().coinImages[1]->activeSelf()) frames(1);
  EXPECT_NEAR(rt().realTime() - left, 0.7, 0.03);
}

TEST_F(Effects, NoCoinsMeansNoImageAndNoPunch) {
  fx().numberOfCoins = 0;
  fx().TransferCoinFromWorldToCanvas(scene().createObject("A"));
  // Longer than the 0.1 s wait plus the 0.7 s flight, so a stray coin would have punched the icon
  // by now.
  simulate(1.5f);
  EXPECT_TRUE(flying().empty());
  EXPECT_EQ(icon()->getComponent<engine::tween::TableTween>(), nullptr);
}

TEST_F(Effects, HitBurstsPlayAboveTheirPointAndGoAfterTwoOrEightSeconds) {
  engine::SceneObject* parent = scene().createObject("Holder");
  parent->setPosition({5, 0, 0});
  engine::SceneObject* quick =
      fx().PlayPlayerHitParticles(fx().playerHit, {1, 0, 2}, true, false, nullptr);
  engine::SceneObject* slow =
      fx().PlayPlayerHitParticles(fx().playerHit, {-1, 1, 0}, false, true, parent);
  ASSERT_TRUE(quick && slow);
  // The refs turn false once their objects are destroyed, whereas the raw pointers must not be
  // used after that.
  engine::Ref<engine::SceneObject> q(quick), s(slow);
  EXPECT_NEAR(glm::distance(quick->position(), engine::Vec3(1, 0.3f, 2)), 0, 1e-4f);
  EXPECT_EQ(slow->parent(), parent);
  // The point is in world space: the holder at x = 5 does not shift the burst, which sits 0.3
  // above the given y.
  EXPECT_NEAR(glm::distance(slow->position(), engine::Vec3(-1, 1.3f, 0)), 0, 1e-4f);
  EXPECT_TRUE(quick->getComponent<engine::ParticleSystem>()->isPlaying());
  simulate(1.9f);
  EXPECT_TRUE(q);
  simulate(0.2f);
  EXPECT_FALSE(q);
  EXPECT_TRUE(s);
  // Brings the total to 8.1 s, just past the longer lifetime, as 2.1 s was for the shorter one.
  simulate(6.0f);
  EXPECT_FALSE(s);

  EXPECT_EQ(fx().PlayPlayerHitParticles(engine::TemplateRef{}, {0, 0, 0}, true, false, nullptr),
            nullptr);
  EXPECT_TRUE(loggedError("FXManager: the particle template"));
}

TEST_F(Effects, ConfettiMovesAboveItsObjectAndPlays) {
  engine::SceneObject* at = scene().createObject("Winner");
  at->setPosition({2, 0.5f, 4});
  fx().PlayConfettiParticles(at);
  // The manager's own confetti object is moved to one unit above the winner, from y 0.5 to 1.5.
  EXPECT_NEAR(glm::distance(fx().confetti->object()->position(), engine::Vec3(2, 1.5f, 4)), 0,
              1e-4f);
  EXPECT_TRUE(fx().confetti->isPlaying());
  fx().PlayConfettiOnLevelEnd();
  EXPECT_TRUE(fx().confettiOnLevelEnd->isPlaying());
}

}  // namespace
