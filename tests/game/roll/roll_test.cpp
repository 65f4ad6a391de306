// The roll run on the real content and physics: levels played through the pointer from the start
// control to the complete or failed panel, the three outcomes and their payouts, the first
// outcome being final, and the jars (break, hole, stacked, ground) on a stage beside the level.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/platform/analytics.h"
#include "game/board/drag.h"
#include "game/economy/upgrades.h"
#include "game/roll/bottle_roll_controller.h"
#include "game/roll/break_jar_with_ground_collision.h"
#include "game/roll/camera_shake.h"
#include "game/roll/jar_break_effect.h"
#include "game/roll/stair.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Vec3;
using Outcome = game::BottleRollController::Outcome;
using Store = std::map<std::string, int>;

class Roll : public test::BoardTest {
 protected:
  int coins() { return store().getInt("Coin"); }
  int jarsLeft() { return int(engine::findAllWithTag("Bottle").size()); }
  std::vector<game::JarBreakEffect*> jars() {
    return engine::findObjectsOfType<game::JarBreakEffect>();
  }
  game::PlayerReferences* strongest() {
    game::PlayerReferences* best = nullptr;
    for (auto* u : units())
      if (!best || u->playerPower > best->playerPower) best = u;
    return best;
  }
  // Drags the pointer from the unit to the roll pad (x offset dx) until the unit turns into its
  // bottle.
  game::BottleRollController* roll(game::PlayerReferences* unit, float dx = 0) {
    EXPECT_NE(unit, nullptr);
    if (!unit) return nullptr;
    engine::Ref<game::PlayerReferences> held(unit);
    const Vec3 from = unit->object()->position();
    const Vec3 pad = rollPadMiddle() + Vec3(dx, 0, 0);
    pickUp(unit);
    for (int i = 1; i <= 20 && held; ++i) dragTo(from + (pad - from) * (float(i) / 20.f));
    EXPECT_FALSE(held) << "the unit never became a bottle";
    releaseHere();
    auto all = engine::findObjectsOfType<game::BottleRollController>();
    return all.empty() ? nullptr : all.back();
  }
  // Drags unit a onto unit b; the merged unit, or null.
  game::PlayerReferences* merge(game::PlayerReferences* a, game::PlayerReferences* b) {
    const std::string tileId = b->currentTile->getComponent<game::TileReferences>()->tileId;
    pickUp(a);
    const Vec3 p = b->object()->position();
    holdOver(p.x, p.z, 6);
    releaseHere();
    settle();
    return unitOn(tileId);
  }
  // Runs frames until `done` holds or `seconds` of game time pass; whether it held.
  template <class F>
  bool runUntil(F&& done, float seconds) {
    const float t0 = rt().time();
    while (!done()) {
      if (rt().time() - t0 > seconds) return false;
      frames(1);
    }
    return true;
  }
  // Waits for the roll's return (the camera back on the board and the chance counted).
  void waitForReturn(int chancesBefore) {
    EXPECT_TRUE(runUntil([&] { return gm().noOfChances > chancesBefore; }, 8));
    frames(70);  // the camera's one-second way back
  }
  bool progression(engine::ProgressionStatus status) {
    for (const auto& e : analytics().events)
      if (e.status == status) return true;
    return false;
  }
};

// ---------------------------------------------------------------------------------------------
// Whole levels through the pointer.

TEST_F(Roll, FirstLevelFromPlayToTheCompletePanelThroughThePointer) {
  const int start = coins();
  tapUi("PlayButton");
  ASSERT_TRUE(gm().gamePlaying);
  // The first run's hand-placed units: two of kind 1 and one of kind 2.
  ASSERT_EQ(units().size(), 3u);
  std::vector<game::PlayerReferences*> ones;
  for (auto* u : units())
    if (u->playerId == 1) ones.push_back(u);
  ASSERT_EQ(ones.size(), 2u);
  game::PlayerReferences* two = merge(ones[0], ones[1]);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->playerId, 2);
  game::PlayerReferences* other = nullptr;
  for (auto* u : units())
    if (u->playerId == 2 && u != two) other = u;
  game::PlayerReferences* three = merge(other, two);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->playerId, 3);

  const int jarsBefore = jarsLeft();
  ASSERT_GT(jarsBefore, 0);
  game::BottleRollController* bottle = roll(three);
  ASSERT_NE(bottle, nullptr);
  EXPECT_EQ(bottle->bottlePower, 4);
  engine::Ref<game::BottleRollController> ref(bottle);
  ASSERT_TRUE(runUntil([&] { return shown("LevelCompletePanel"); }, 40)) << "no win";
  ASSERT_TRUE(ref);
  EXPECT_LT(jarsLeft(), jarsBefore) << "jars broken on the way";
  const int bonus = gm().levelWinBonus;
  const int paid = ref->outcome() == Outcome::finishWin ? ref->maxPowerValue() * bonus : 4 * bonus;
  EXPECT_NE(ref->outcome(), Outcome::none);
  EXPECT_EQ(coins(), start + paid) << "power x levelWinBonus x coin level 1, saved";
  EXPECT_TRUE(progression(engine::ProgressionStatus::Complete));
  EXPECT_FALSE(shown("LevelFailPanel"));
}

// A lone unit of kind 1 on the last level: its bottle never gets through.
class WeakRoll : public Roll {
 protected:
  void SetUp() override {
    seed = {{"Manual", 1},
            {"Level", test::levelIndex("levels/09_roll")},
            {"Tile_r2c1", 1},
            {"Coin", 0}};
    Roll::SetUp();
  }
};

TEST_F(WeakRoll, FiveRollsWithAJarLeftFailInSlowMotionAndPayTheFailBonus) {
  tapUi("PlayButton");
  frames(5);
  for (int chance = 0; chance < 5; ++chance) {
    ASSERT_EQ(units().size(), 1u) << "the rolled unit comes back on its tile, roll " << chance;
    const int before = gm().noOfChances;
    ASSERT_NE(roll(units().front(), 0.3f * float(chance - 2)), nullptr);
    if (chance < 4) {
      waitForReturn(before);
      EXPECT_FALSE(shown("LevelFailPanel"));
      continue;
    }
    ASSERT_TRUE(runUntil([&] { return shown("LevelFailPanel"); }, 8));
  }
  EXPECT_GT(jarsLeft(), 0);
  EXPECT_FLOAT_EQ(rt().timeScale(), 0.3f) << "slow motion";
  EXPECT_EQ(coins(), 1 * gm().levelFailBonus) << "power 1 x levelFailBonus";
  EXPECT_TRUE(progression(engine::ProgressionStatus::Fail));
  runUntil([] { return false; }, 0.3f);
  EXPECT_FLOAT_EQ(rt().timeScale(), 1.f) << "back to normal after 0.25 s of game time";
  EXPECT_FALSE(shown("LevelCompletePanel"));
}

// A strong unit dropped at the right edge misses the left jars and reaches the finish.
class FinishRoll : public Roll {
 protected:
  void SetUp() override {
    seed = {{"Manual", 1}, {"Level", 0}, {"Tile_r2c1", 9}, {"Coin", 0}};
    Roll::SetUp();
  }
};

TEST_F(FinishRoll, FinishWinPaysTheHighestStepTimesTheBonusAndLaterOutcomesDoNothing) {
  int maxStair = 0;
  engine::Ref<game::BottleRollController> ref;
  // Dropped off the middle, the bottle misses a jar on its way to the finish.
  for (float dx : {0.9f, 1.2f, 0.3f, -0.6f}) {
    restart(seed);
    tapUi("PlayButton");
    frames(5);
    for (auto* s : engine::findObjectsOfType<game::Stair>()) maxStair = std::max(maxStair, s->id);
    ref = roll(units().front(), dx);
    ASSERT_TRUE(ref);
    ASSERT_TRUE(runUntil([&] { return ref && ref->outcome() != Outcome::none; }, 30));
    if (ref->outcome() == Outcome::finishWin) break;
  }
  ASSERT_EQ(ref->outcome(), Outcome::finishWin);
  EXPECT_GT(jarsLeft(), 0) << "a jar was missed: the clearing win could not have come first";
  EXPECT_EQ(ref->maxPowerValue(), maxStair);
  const int bonus = gm().levelWinBonus;
  EXPECT_EQ(coins(), maxStair * bonus) << "maxPower, not the bottle's 256";
  EXPECT_FALSE(gm().gamePlaying);

  // The fail of a later return, and the clearing of every jar, change nothing now.
  const size_t events = analytics().events.size();
  ref->LevelFail(ref->bottlePower);
  for (auto* j : jars()) j->object()->setTag("Untagged");
  runUntil([] { return false; }, 3);
  EXPECT_EQ(coins(), maxStair * bonus);
  EXPECT_FALSE(shown("LevelFailPanel"));
  EXPECT_TRUE(shown("LevelCompletePanel"));
  EXPECT_EQ(ref->outcome(), Outcome::finishWin);
  EXPECT_FLOAT_EQ(rt().timeScale(), 1.f) << "no second slow motion";
  EXPECT_FALSE(progression(engine::ProgressionStatus::Fail));
  EXPECT_GE(analytics().events.size(), events);
  EXPECT_FLOAT_EQ(engine::Camera::main()->fieldOfView, 70.f);
}

TEST_F(FinishRoll, ClearingWinComesOneSecondOfRealTimeAfterTheLastJarAlsoInSlowMotion) {
  tapUi("PlayButton");
  // Keep the bottle in the air above the pad: only the jar count decides.
  frames(5);
  game::BottleRollController* bottle = roll(units().front());
  ASSERT_NE(bottle, nullptr);
  engine::Ref<game::BottleRollController> ref(bottle);
  bottle->getComponent<engine::RigidBody>()->setKinematic(true);
  frames(90);
  auto all = jars();
  for (size_t i = 1; i < all.size(); ++i) all[i]->object()->setTag("Untagged");
  frames(90);
  ASSERT_EQ(jarsLeft(), 1);
  rt().setTimeScale(0.3f);
  all[0]->object()->setActive(false);  // leaving the count by deactivation counts too
  const float t0 = rt().realTime();
  ASSERT_TRUE(runUntil([&] { return !gm().gamePlaying; }, 2));
  const float waited = rt().realTime() - t0;
  EXPECT_NEAR(waited, 1.0f, 2.5f / 60.f) << "one second of real time, not slowed";
  EXPECT_EQ(ref->outcome(), Outcome::clearingWin);
  EXPECT_EQ(coins(), 256 * gm().levelWinBonus);
  EXPECT_TRUE(logged("Win"));
}

// ---------------------------------------------------------------------------------------------
// Jars on a stage beside the level, with the real jar and bottle templates.

class JarStage : public Roll {
 protected:
  void SetUp() override {
    seed = {{"Manual", 1}};
    Roll::SetUp();
    gm().gamePlaying = true;
  }
  // A floor at x = 60 (tagged "Ground" or not) and the named jars on it.
  void stage(bool ground) {
    std::string floor = R"({"name": "StageFloor", "tag": ")" +
                        std::string(ground ? "Ground" : "Untagged") +
                        R"(", "position": [60, -0.25, 0], "scale": [8, 0.5, 8],
                            "components": [{"type": "BoxCollider"}]})";
    ASSERT_TRUE(load(R"({"objects": [)" + floor + R"(,
      {"template": "jars/clay", "name": "StageJar", "position": [60, 0, 0]},
      {"template": "jars/blue", "name": "StageBase", "position": [63, 0, 0]},
      {"template": "jars/stack", "name": "StageTop", "position": [63, 0.85, 0]}]})"));
    frames(1);
    base()->connectedJars = {engine::Ref<engine::SceneObject>(object("StageTop"))};
  }
  game::JarBreakEffect* jar() { return object("StageJar")->getComponent<game::JarBreakEffect>(); }
  game::JarBreakEffect* base() { return object("StageBase")->getComponent<game::JarBreakEffect>(); }
  // The bottle of `kind`, dropped onto the stage jar from above.
  engine::SceneObject* dropBottle(int kind) {
    auto t = engine::SceneLoader::getTemplate("bottles/bottle" + std::to_string(kind));
    return engine::instantiate(t, {60, 2.2f, -0.1f}, t.get()->rotation());
  }
  bool solidAt(const Vec3& from) {
    engine::RaycastHit hit;
    return engine::raycast(from, {0, -1, 0}, 5, hit, engine::QueryTriggers::Ignore) &&
           hit.collider->object() == jar()->jar.get();
  }
};

TEST_F(JarStage, EqualPowerBreaksTheJarAndOneLessHolesItUntilItIsSolidAgain) {
  struct Case {
    int jarPower, bottleKind;
    bool breaks;
    int powerAfter;
  };
  for (const Case c : {Case{2, 2, true, 2}, Case{3, 2, false, 1}}) {
    SCOPED_TRACE(c.jarPower);
    restart({{"Manual", 1}});
    gm().gamePlaying = true;
    stage(false);
    jar()->jarPower = c.jarPower;
    engine::Ref<engine::SceneObject> bottle(dropBottle(c.bottleKind));
    ASSERT_TRUE(runUntil([&] { return !jar()->jar->activeSelf(); }, 3)) << "no contact";
    EXPECT_TRUE(jar()->brokenJar->activeSelf());
    EXPECT_EQ(jar()->jarPower, c.powerAfter);
    EXPECT_EQ(jar()->object()->tag(), c.breaks ? "Untagged" : "Bottle");
    if (c.breaks) {
      for (auto& part : jar()->brokenParts) EXPECT_FALSE(part->isKinematic());
      continue;
    }
    // Holed: still counted; invisible but solid again five seconds of real time later.
    engine::destroy(bottle.get());
    const float holed = rt().realTime();
    runUntil([&] { return rt().realTime() - holed > 4.8f; }, 6);
    EXPECT_FALSE(jar()->jar->activeSelf());
    EXPECT_FALSE(solidAt({60, 3, 0}));
    runUntil([&] { return rt().realTime() - holed > 5.1f; }, 1);
    EXPECT_TRUE(jar()->jar->activeSelf());
    EXPECT_TRUE(solidAt({60, 3, 0}));
    for (auto* r : jar()->jar->getComponentsInChildren<engine::MeshRenderer>(true))
      EXPECT_FALSE(r->enabled());
    EXPECT_TRUE(jar()->brokenJar->activeSelf());
    EXPECT_EQ(jar()->object()->tag(), "Bottle");
  }
}

TEST_F(JarStage, BreakBlastsOnlyThePiecesNearTheHitAndReleasesTheRest) {
  stage(false);
  const Vec3 hit = jar()->brokenParts.front()->object()->position() + Vec3(0, 0, 0.05f);
  std::vector<bool> near;  // as the pieces stood when the jar broke
  for (auto& part : jar()->brokenParts)
    near.push_back(glm::distance(part->object()->position(), hit) < 0.2f);
  jar()->BreakJar(hit);
  rt().step(engine::Runtime::kFixedDeltaTime);
  int blasted = 0, released = 0;
  for (size_t i = 0; i < jar()->brokenParts.size(); ++i) {
    auto& part = jar()->brokenParts[i];
    ASSERT_FALSE(part->isKinematic());
    const Vec3 v = part->velocity();
    if (near[i])
      blasted += std::abs(v.x) + std::abs(v.z) > 0.05f ? 1 : 0;
    else
      released += std::abs(v.x) + std::abs(v.z) < 0.02f ? 1 : 0;
  }
  EXPECT_GE(blasted, 1);
  EXPECT_EQ(released, int(jar()->brokenParts.size()) - 1) << "far pieces only fall";
  EXPECT_EQ(jar()->object()->tag(), "Untagged");
}

// A radial push placed in the scene moves the pieces of a broken jar outwards and leaves the
// still-kinematic pieces of a holed one where they are.
TEST_F(JarStage, RadialPushMovesReleasedPiecesOutwardsAndLeavesKinematicOnesAlone) {
  stage(false);
  jar()->MakeHoleInJar({60, 2, 0}, 0.01f);  // broken model shown, nothing released
  base()->BreakJar({63, 3, 0});             // far above the pieces: all released, none blasted
  ASSERT_TRUE(load(R"({"objects": [
      {"name": "Push1", "position": [60, 0.3, 0],
       "components": [{"type": "BreakBottle", "radius": 1.5, "power": 6}]},
      {"name": "Push2", "position": [63, 0.3, 0],
       "components": [{"type": "BreakBottle", "radius": 1.5, "power": 6}]}]})"));
  rt().step(engine::Runtime::kFixedDeltaTime);  // the pushes start, then act in this step
  rt().step(engine::Runtime::kFixedDeltaTime);
  for (auto& part : jar()->brokenParts) {
    EXPECT_TRUE(part->isKinematic());
    EXPECT_EQ(part->velocity(), Vec3(0));
  }
  for (auto& part : base()->brokenParts) {
    const Vec3 away = part->object()->position() - Vec3(63, 0.3f, 0);
    if (glm::length(Vec3(away.x, 0, away.z)) < 0.05f) continue;  // the bottom piece
    EXPECT_GT(glm::dot(part->velocity(), Vec3(away.x, 0, away.z)), 0.f)
        << part->object()->name() << " flies outwards";
  }
}

TEST_F(JarStage, JarBrokenAfterAHoleStaysBrokenWhenTheHoleCleanUpComes) {
  stage(false);
  jar()->MakeHoleInJar({60, 0.8f, 0}, 0.5f);
  frames(30);
  jar()->BreakJar({60, 0.8f, 0});
  runUntil([] { return false; }, 5.5f);
  EXPECT_FALSE(jar()->jar->activeSelf()) << "no invisible shell left behind";
  EXPECT_EQ(jar()->object()->tag(), "Untagged");
}

// A stacked jar holed after its release: its fall timer untags it before the hole's clean-up.
// Only a landing breaks it; without one the clean-up brings its (unrendered) colliders back.
TEST_F(JarStage, HoledStackedJarUntaggedByItsFallGetsItsCollidersBackUnlessItLanded) {
  for (bool ground : {false, true}) {
    SCOPED_TRACE(ground ? "landed" : "never landed");
    restart({{"Manual", 1}});
    gm().gamePlaying = true;
    stage(ground);
    engine::SceneObject* top = object("StageTop");
    auto* holed = top->getComponent<game::JarBreakEffect>();
    base()->BreakJar({63, 0.4f, -0.3f});
    frames(6);
    holed->MakeHoleInJar(top->position(), 0.01f);
    const float at = rt().realTime();
    runUntil([&] { return rt().realTime() - at > 5.1f; }, 6);
    EXPECT_EQ(top->tag(), "Untagged");
    EXPECT_EQ(holed->jar->activeSelf(), !ground);
    if (!ground) {
      for (auto* r : holed->jar->getComponentsInChildren<engine::MeshRenderer>(true)) {
        EXPECT_FALSE(r->enabled()) << "back as colliders only";
      }
    }
  }
}

TEST_F(JarStage, ReleasedStackedJarStopsCountingFiveSecondsLaterOrAtOnceOnTheGround) {
  for (bool ground : {false, true}) {
    SCOPED_TRACE(ground ? "on the ground" : "never on the ground");
    restart({{"Manual", 1}});
    gm().gamePlaying = true;
    stage(ground);
    engine::SceneObject* top = object("StageTop");
    auto* falling = top->getComponent<game::BreakJarWithGroundCollision>();
    ASSERT_TRUE(top->getComponent<engine::RigidBody>()->isKinematic());
    base()->BreakJar({63, 0.4f, -0.3f});
    EXPECT_FALSE(top->getComponent<engine::RigidBody>()->isKinematic()) << "released";
    const float released = rt().realTime();
    runUntil([&] { return rt().realTime() - released > 4.8f; }, 6);
    if (ground) {
      EXPECT_EQ(top->tag(), "Untagged") << "broke on landing";
      EXPECT_FALSE(falling->jar->activeSelf());
      EXPECT_TRUE(falling->brokenJar->activeSelf());
      continue;
    }
    EXPECT_EQ(top->tag(), "Bottle");
    runUntil([&] { return rt().realTime() - released > 5.1f; }, 1);
    EXPECT_EQ(top->tag(), "Untagged");
    EXPECT_TRUE(falling->jar->activeSelf()) << "never touched the ground, so never broke";
  }
}

// ---------------------------------------------------------------------------------------------
// The strength upgrade on a rolled bottle.

class StrongRoll : public Roll {
 protected:
  void SetUp() override {
    seed = {{"Manual", 1}, {"strengthLevel", 3}, {"Tile_r2c1", 3}};
    Roll::SetUp();
  }
};

TEST_F(StrongRoll, StrengthLevelThreeAddsTwoToTheBottle) {
  tapUi("PlayButton");
  frames(5);
  ASSERT_EQ(units().size(), 1u);
  EXPECT_EQ(units().front()->playerPower, 4.f);
  game::BottleRollController* bottle = roll(units().front());
  ASSERT_NE(bottle, nullptr);
  frames(1);
  EXPECT_EQ(bottle->bottlePower, 6);
}

}  // namespace

// A hit has weight: chips in the jar's colour, a shake of the resting camera and a sound (a
// hole's own, softer burst); a bigger jar sounds lower. None of it moves a piece.
TEST_F(JarStage, BreakAndHoleBurstShakeAndSoundByTheJarsSize) {
  stage(false);
  engine::SceneObject* cam = engine::Camera::main()->object();
  cam->setPosition(findAny("RunView")->position());  // the camera rests on the run
  struct Hit {
    int bursts = 0, chips = 0;
    engine::Color colour;
    bool shaking = false;
    float pitch = 0, volume = 0;
    std::string clip;
  };
  auto hit = [&](game::JarBreakEffect* j, bool broke) {
    engine::NullAudioDevice* audio = engine::Audio::nullDevice();
    EXPECT_NE(audio, nullptr);
    const size_t played = audio ? audio->played.size() : 0;
    const Vec3 at = j->position() + Vec3(0, 0.4f, -0.3f);
    if (broke)
      j->BreakJar(at);
    else
      j->MakeHoleInJar(at, 0.3f);
    Hit h;
    scene().forEachObject([&](engine::SceneObject* o) {
      if (o->name() != "JarBurst" || o->isDestroying()) return;
      auto* ps = o->getComponent<engine::ParticleSystem>();
      ++h.bursts;
      h.chips = ps->bursts.at(0).count;
      h.colour = ps->palette.at(0);
      engine::destroy(o);
    });
    h.shaking = game::CameraShake::instance->isInvoking("StartCameraShaking");
    if (audio && audio->played.size() == played + 1) {
      h.clip = audio->played.back().clip;
      h.pitch = audio->played.back().pitch;
      h.volume = audio->played.back().volume;
    }
    simulate(0.5f);  // the shake ends
    return h;
  };
  const Vec3 piece = jar()->brokenParts.at(0)->object()->position();
  const Hit hole = hit(jar(), false);
  EXPECT_EQ(jar()->brokenParts.at(0)->object()->position(), piece) << "the weight moved a piece";
  const Hit small = hit(jar(), true);
  const Hit wide = hit(base(), true);
  for (const Hit& h : {hole, small, wide}) {
    EXPECT_EQ(h.bursts, 1);
    EXPECT_TRUE(h.shaking);
    EXPECT_GT(h.volume, 0.f);
  }
  const engine::Color clay =
      jar()->jar->getComponentInChildren<engine::MeshRenderer>(true)->material().color;
  EXPECT_EQ(small.colour, clay);
  EXPECT_LT(hole.chips, small.chips);
  EXPECT_EQ(hole.clip, "sounds/jar_hole.wav");
  EXPECT_EQ(small.clip, "sounds/jar_break.wav");
  EXPECT_LE(wide.pitch, small.pitch) << "a jar at least as big sounds no higher";

  // On the board the camera stays still under the player's finger.
  cam->setPosition(findAny("BoardView")->position());
  EXPECT_FALSE(hit(object("StageTop")->getComponent<game::JarBreakEffect>(), true).shaking);
}
