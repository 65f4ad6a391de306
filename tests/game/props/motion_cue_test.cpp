// MotionCue on the real table-driven tween library: what each setting hands the library (the
// tween started, the named parameters), when it plays (start, click, every frame for the update
// forms), the restore on disable, and the debug-log lines.
#include "game/props/motion_cue.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/platform/log.h"
#include "engine/tween/tween.h"
#include "support/fixture.h"

namespace {

using engine::Vec3;
using game::MotionCue;
using Type = MotionCue::Type;
using Method = MotionCue::Method;
using Axis = MotionCue::Axis;
using Target = engine::tween::TableTween::Target;
using Kind = engine::tween::TableTween::Kind;

// Each test builds a cue with make(), lets frames or simulated time pass, then reads the result
// from three places: the parameters the cue prepared, the TableTween component on the cue's own
// object, and the log.
class Cue : public test::EngineTest {
 protected:
  // The cue's lines are debug lines, which the log keeps only when asked.
  void SetUp() override {
    EngineTest::SetUp();
    engine::log::setDebug(true);
  }
  void TearDown() override {
    // The debug switch belongs to the log and not to this fixture, so it is turned back off here;
    // otherwise later tests of other fixtures would run with it on.
    engine::log::setDebug(false);
    EngineTest::TearDown();
  }
  // A cube with a cue set up by `setup` before its object becomes active.
  MotionCue* make(const std::function<void(MotionCue&)>& setup, std::string name = "Cube") {
    engine::SceneObject* o = scene().createObject(name);
    o->setActive(false);
    MotionCue* c = o->addComponent<MotionCue>();
    // Set ahead of `setup`, so it is only a default: a test that wants a longer tween overwrites
    // it, as the ones with a time of 2 do.
    c->time = 1;
    setup(*c);
    // Activation has to stay last, since a repeating cue prepares itself as soon as it is enabled
    // and would otherwise read fields that `setup` had not filled in yet.
    o->setActive(true);
    return c;
  }
  // Null means the object has no TableTween component, which the tests take as proof that no tween
  // was started. The component stays after its tween ends, so a finished cue is checked with
  // runningCount() instead.
  static engine::tween::TableTween* runner(MotionCue* c) {
    return c->object()->getComponent<engine::tween::TableTween>();
  }
  static bool running(MotionCue* c, Target t, Kind k) {
    auto* r = runner(c);
    return r && r->find(t, k);
  }
  // Keeps the order of entries(), and callers compare whole vectors, so a test fails on a changed
  // order as well as on a missing or extra key.
  static std::vector<std::string> keys(const MotionCue* c) {
    std::vector<std::string> out;
    for (const auto& [k, v] : c->params().entries()) out.push_back(k);
    return out;
  }
  static std::vector<std::string> debugLines() {
    std::vector<std::string> out;
    for (const auto& e : engine::log::entries())
      if (e.level == engine::LogLevel::Debug) out.push_back(e.text);
    return out;
  }
};

TEST_F(Cue, ScaleToOnAxisXGivesTheLibraryOnlyX) {
  MotionCue* c = make([](MotionCue& c) {
    c.type = Type::Scale;
    c.method = Method::To;
    c.axis = Axis::X;
    c.x = 2;
    // y and z differ from the scale of 3 and 4 given below, so the later checks can tell that the
    // cue overwrote them.
    c.y = 5;
    c.z = 7;
    c.easeType = MotionCue::EaseType::linear;
  });
  // Set after activation but before the first frame. The cue picks up 3 and 4 all the same, so a
  // cue without repeat reads the object in its first frame and not on being enabled.
  c->object()->setLocalScale({1, 3, 4});
  frames(1);
  EXPECT_EQ(keys(c), (std::vector<std::string>{"EaseType", "LoopType", "time", "delay", "x"}));
  EXPECT_EQ(*c->params().find("EaseType")->get<std::string>(), "linear");
  EXPECT_EQ(*c->params().find("LoopType")->get<std::string>(), "none");
  EXPECT_TRUE(running(c, Target::Scale, Kind::To));
  EXPECT_EQ(c->actionCode(), 1);
  // The fields of the axes left out take the object's scale; the tween leaves those axes alone.
  EXPECT_EQ(c->y, 3);
  EXPECT_EQ(c->z, 4);
  // The tween lasts 1 s, so 1.2 s lets it finish. x is compared with a tolerance because it was
  // tweened; y and z must match exactly because nothing may write them.
  simulate(1.2f);
  EXPECT_NEAR(c->object()->localScale().x, 2, 1e-4f);
  EXPECT_EQ(c->object()->localScale().y, 3);
  EXPECT_EQ(c->object()->localScale().z, 4);
}

TEST_F(Cue, AClickArmedPunchPlaysOnceInTheFrameAfterTheClick) {
  MotionCue* c = make([](MotionCue& c) {
    c.type = Type::Move;
    c.method = Method::Punch;
    c.axis = Axis::Y;
    c.y = 1;
    c.Onclick = true;
  });
  // Thirty frames are enough for the cue to prepare, which sets code 13, and to show that
  // preparing alone does not start the punch.
  frames(30);
  EXPECT_EQ(c->actionCode(), 13);
  EXPECT_EQ(runner(c), nullptr) << "nothing plays before the click";
  EXPECT_EQ(c->object()->position(), Vec3(0));
  c->OnClickCue();
  EXPECT_TRUE(logged("enter"));
  frames(1);
  EXPECT_TRUE(running(c, Target::Position, Kind::Punch));
  // Playing replaces the prepared code 13 with kPlayed, so the action code has to be read before
  // the cue plays if the test wants to know which tween was chosen.
  EXPECT_EQ(c->actionCode(), MotionCue::kPlayed);
  // A punch ends where it starts, so its motion can only be seen partway through: five frames in,
  // well before the 1 s is over.
  frames(5);
  EXPECT_GT(c->object()->position().y, 0.01f) << "the punch moves the object";
  simulate(1.2f);
  EXPECT_EQ(runner(c)->runningCount(), 0u);
  EXPECT_NEAR(c->object()->position().y, 0, 1e-5f) << "and settles where it began";
  c->OnClickCue();
  frames(3);
  EXPECT_EQ(runner(c)->runningCount(), 0u) << "later clicks play nothing";
}

TEST_F(Cue, ARotationUpdateSetsNoEasingOrLoopAndRunsEveryFrame) {
  MotionCue* c = make([](MotionCue& c) {
    c.type = Type::Rotate;
    c.method = Method::Update;
    c.axis = Axis::Y;
    c.y = 90;
    c.time = 2;
  });
  frames(1);
  EXPECT_EQ(keys(c), (std::vector<std::string>{"time", "delay", "y"}));
  // Preparing with a method other than Update logs this line, so its absence shows that the update
  // branch was taken.
  EXPECT_FALSE(logged("update not"));
  EXPECT_EQ(c->actionCode(), 18);
  EXPECT_EQ(runner(c), nullptr) << "update forms need no runner";
  float last = c->object()->localEulerAngles().y;
  EXPECT_GT(last, 0);
  // Each frame must bring the angle strictly closer to 90 without reaching it, which rules out
  // both a jump to the target and a tween that ran for one frame only.
  for (int i = 0; i < 20; ++i) {
    frames(1);
    const float now = c->object()->localEulerAngles().y;
    EXPECT_GT(now, last) << "frame " << i;
    last = now;
  }
  EXPECT_LT(last, 90);
}

TEST_F(Cue, RepeatSnapsBackOnDisableAndPlaysAgainAtTheNextEnable) {
  MotionCue* c = make([](MotionCue& c) {
    c.type = Type::Move;
    c.method = Method::To;
    c.axis = Axis::XZ;
    c.x = 4;
    c.z = -2;
    c.time = 2;
    c.repeat = true;
    c.easeType = MotionCue::EaseType::linear;
  });
  engine::SceneObject* o = c->object();
  // make() has already enabled the cue once at the default pose. Switching it off before moving
  // the object makes the next enable save (1, 2, 3) as the pose to restore.
  o->setActive(false);
  o->setLocalPosition({1, 2, 3});
  o->setLocalScale({2, 2, 2});
  o->setActive(true);  // saves the pose, prepares and starts the move
  simulate(1);
  // Half of the 2 s linear move from (1, 2, 3) to (4, 2, -2) covers about 2.9 of its 5.8 units, so
  // a limit of 1 leaves ample room.
  ASSERT_GT(glm::distance(o->localPosition(), Vec3(1, 2, 3)), 1.f) << "mid-move";
  o->setActive(false);
  // Exact equality is right here: the saved pose is put back as it was, not reached by a tween.
  EXPECT_EQ(o->localPosition(), Vec3(1, 2, 3));
  EXPECT_EQ(o->localScale(), Vec3(2, 2, 2));
  simulate(0.5f);
  o->setActive(true);
  // Slightly more than the full 2 s, so the move must have begun afresh. y ends at 2, the restored
  // height, because the XZ axis leaves it out.
  simulate(2.2f);
  EXPECT_NEAR(glm::distance(o->position(), Vec3(4, 2, -2)), 0, 1e-4f) << "the move plays again";
}

// Every action code: the tween the library runs for it and the keys it was given.
TEST_F(Cue, EachActionCodeReachesTheLibraryWithItsTweenAndKeys) {
  engine::tween::table::registerPath("track", {{1, 0, 0}, {2, 1, 0}, {3, 0, 0}});
  // The stab case names this clip by its string "tick"; the handle is kept in a local until the
  // end of the test.
  auto clip = engine::AudioClip::fromSamples("tick", std::vector<float>(441, 0.1f), 44100);
  struct Case {
    int code;
    Type type;
    Method method;
    Axis axis;
    std::optional<Target> target;  // a runner tween of this target and kind; none: update form
    // Read only when `target` is set, so its value in the other rows has no effect.
    Kind kind;
    std::vector<std::string> keys;
  };
  using K = std::vector<std::string>;
  const K eased{"EaseType", "LoopType", "time", "delay"};
  // Appends to a copy of `eased`, so with({"z"}) gives EaseType, LoopType, time, delay, z, in the
  // order the cue adds them.
  auto with = [&](K extra) {
    K k = eased;
    k.insert(k.end(), extra.begin(), extra.end());
    return k;
  };
  const K update{"time", "delay", "x", "y", "z"};
  // Scale, Move and Rotate take seven codes each, in the method order To, From, Add, Update, By,
  // Punch, Shake. Rotate starts at 15, so its By, the fifth method, is 19. Stab, FollowPath and
  // the three audio forms follow from 22.
  const Case cases[] = {
      {1, Type::Scale, Method::To, Axis::XYZ, Target::Scale, Kind::To, with({"x", "y", "z"})},
      {2, Type::Scale, Method::From, Axis::XYZ, Target::Scale, Kind::From, with({"x", "y", "z"})},
      {3, Type::Scale, Method::Add, Axis::XYZ, Target::Scale, Kind::Add, with({"x", "y", "z"})},
      {4, Type::Scale, Method::Update, Axis::XYZ, std::nullopt, Kind::To, update},
      {5, Type::Scale, Method::By, Axis::XYZ, Target::Scale, Kind::By, with({"x", "y", "z"})},
      {6, Type::Scale, Method::Punch, Axis::XYZ, Target::Scale, Kind::Punch, with({"x", "y", "z"})},
      {7, Type::Scale, Method::Shake, Axis::XYZ, Target::Scale, Kind::Shake, with({"x", "y", "z"})},
      {8, Type::Move, Method::To, Axis::XY, Target::Position, Kind::To, with({"x", "y"})},
      {9, Type::Move, Method::From, Axis::XYZ, Target::Position, Kind::From, with({"x", "y", "z"})},
      {10, Type::Move, Method::Add, Axis::Z, Target::Position, Kind::Add, with({"z"})},
      {11, Type::Move, Method::Update, Axis::XYZ, std::nullopt, Kind::To, update},
      {12, Type::Move, Method::By, Axis::XYZ, Target::Position, Kind::By, with({"x", "y", "z"})},
      {13, Type::Move, Method::Punch, Axis::YZ, Target::Position, Kind::Punch, with({"y", "z"})},
      {14, Type::Move, Method::Shake, Axis::X, Target::Position, Kind::Shake, with({"x"})},
      {15, Type::Rotate, Method::To, Axis::Y, Target::Rotation, Kind::To, with({"y"})},
      {16, Type::Rotate, Method::From, Axis::XZ, Target::Rotation, Kind::From, with({"x", "z"})},
      {17, Type::Rotate, Method::Add, Axis::XYZ, Target::Rotation, Kind::Add,
       with({"x", "y", "z"})},
      {18, Type::Rotate, Method::Update, Axis::XYZ, std::nullopt, Kind::To, update},
      {19, Type::Rotate, Method::By, Axis::Z, Target::Rotation, Kind::By, with({"z"})},
      {20, Type::Rotate, Method::Punch, Axis::Y, Target::Rotation, Kind::Punch, with({"y"})},
      {21, Type::Rotate, Method::Shake, Axis::X, Target::Rotation, Kind::Shake, with({"x"})},
      {22, Type::Stab, Method::None, Axis::None, Target::Sound, Kind::Stab,
       with({"Audioclip", "pitch", "volume"})},
      {23, Type::FollowPath, Method::None, Axis::None, Target::Position, Kind::Path,
       with({"path"})},
      // An audio cue hands over no volume or pitch (those are the stab's), so the library has
      // nothing to tween and the source keeps its own.
      {24, Type::Audio, Method::To, Axis::None, std::nullopt, Kind::To, eased},
      {25, Type::Audio, Method::From, Axis::None, std::nullopt, Kind::From, eased},
      {26, Type::Audio, Method::Update, Axis::None, std::nullopt, Kind::From, {"time", "delay"}},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "code " << k.code);
    MotionCue* c = make(
        [&](MotionCue& c) {
          c.type = k.type;
          c.method = k.method;
          c.axis = k.axis;
          // All rows share these values, none of which equals the starting scale or position, so
          // an update form visibly changes its own value within one frame.
          c.x = 0.5f;
          c.y = 0.25f;
          c.z = 0.75f;
          c.pitch = 1.5f;
          c.volume = 0.2f;
          c.clip = "tick";
          c.pathName = "track";
          c.time = 1;
        },
        "Cube" + std::to_string(n++));
    auto* source = c->object()->addComponent<engine::AudioSource>();
    // Keeps the source from playing by itself, so that the count of played sounds can grow only
    // through the cue.
    source->playOnAwake = false;
    // Volume and pitch differ from the cue's 0.2 and 1.5, so the audio rows would show it if the
    // cue's values reached the source.
    source->setVolume(0.7f);
    source->setPitch(1.2f);
    const Vec3 scale0 = c->object()->localScale(), pos0 = c->object()->position(),
               rot0 = c->object()->localEulerAngles();
    const size_t playedBefore = engine::Audio::nullDevice()->played.size();
    frames(1);
    EXPECT_EQ(c->actionCode(), k.code);
    EXPECT_EQ(keys(c), k.keys);
    if (k.target) {
      // A stab need not be found as a running tween; its sound is checked below through the
      // device's list of played clips.
      EXPECT_TRUE(running(c, *k.target, k.kind) || k.kind == Kind::Stab);
    } else {
      // The audio rows come through here too. Their codes match none of the three comparisons, so
      // scale, position and rotation must all stay unchanged.
      EXPECT_EQ(runner(c), nullptr);
      // The update form moved its own value, and only that one, in this frame.
      EXPECT_EQ(c->object()->localScale() != scale0, k.code == 4);
      EXPECT_EQ(c->object()->position() != pos0, k.code == 11);
      EXPECT_EQ(c->object()->localEulerAngles() != rot0, k.code == 18);
    }
    if (k.code == 22) {
      // The list grows across cases, hence the comparison with the earlier count. It is an ASSERT
      // because back() on an empty list would be undefined.
      ASSERT_EQ(engine::Audio::nullDevice()->played.size(), playedBefore + 1);
      EXPECT_EQ(engine::Audio::nullDevice()->played.back().clip, "tick");
      EXPECT_FLOAT_EQ(engine::Audio::nullDevice()->played.back().pitch, 1.5f);
    }
    if (k.type == Type::Audio) {
      frames(2);
      EXPECT_FLOAT_EQ(source->volume, 0.7f);
      EXPECT_FLOAT_EQ(source->pitch, 1.2f);
    }
  }
  (void)clip;
}

TEST_F(Cue, APathNobodyRegisteredOrAMissingLocationStartsNothing) {
  MotionCue* path = make([](MotionCue& c) {
    c.type = Type::FollowPath;
    c.pathName = "nowhere";
  });
  MotionCue* located = make([](MotionCue& c) {
    c.type = Type::Move;
    c.method = Method::To;
    c.axis = Axis::Sceneobject;
  });
  frames(2);
  // Both failures leave the code at 0, although the type and method alone would have given 23 and
  // 8.
  EXPECT_EQ(path->actionCode(), 0);
  EXPECT_EQ(runner(path), nullptr);
  EXPECT_TRUE(loggedError("'nowhere'"));
  EXPECT_EQ(located->actionCode(), 0);
  EXPECT_EQ(runner(located), nullptr);
  EXPECT_TRUE(loggedError("Location"));
}

TEST_F(Cue, ASceneObjectTargetAndARegisteredPathMoveTheObjectThere) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Goal", "id": "goal", "position": [3, 1, -2], "scale": [2, 2, 2]},
    {"name": "Path", "components": [{"type": "TweenPath", "pathName": "loop",
      "points": [[0, 0, 4], [2, 0, 4]]}]},
    {"name": "Mover", "components": [{"type": "MotionCue", "fields": {"type": "Move",
      "method": "To", "axis": "Sceneobject", "Location": "goal", "time": 1,
      "easeType": "easeOutBack"}}]},
    {"name": "Grower", "components": [{"type": "MotionCue", "fields": {"type": "Scale",
      "method": "From", "axis": "Sceneobject", "Location": "goal", "time": 1,
      "loopType": "pingPong"}}]},
    {"name": "Follower", "components": [{"type": "MotionCue", "fields": {"type": "FollowPath",
      "pathName": "loop", "time": 1, "easeType": "linear"}}]}]})"));
  // The from-tween must be looked at after a single frame, while it is still at the goal's scale;
  // later it moves away.
  frames(1);
  auto* grower = object("Grower")->getComponent<MotionCue>();
  // With a scene object as target the cue hands over one whole vector under "scale" instead of
  // separate x, y and z keys.
  EXPECT_EQ(*grower->params().find("scale")->get<Vec3>(), Vec3(2));
  EXPECT_EQ(*grower->params().find("LoopType")->get<std::string>(), "pingPong");
  EXPECT_EQ(object("Grower")->localScale(), Vec3(2)) << "a from-tween starts at the given scale";
  simulate(1.5f);
  EXPECT_NEAR(glm::distance(object("Mover")->position(), Vec3(3, 1, -2)), 0, 1e-4f);
  EXPECT_NEAR(glm::distance(object("Follower")->position(), Vec3(2, 0, 4)), 0, 1e-4f);
}

// A repeating path cue placed before the TweenPath it names: the first enable comes before the
// path is registered, and the cue must find it all the same.
TEST_F(Cue, ARepeatingPathCueFindsAPathPlacedAfterIt) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Follower", "components": [{"type": "MotionCue", "fields": {"type": "FollowPath",
      "pathName": "later", "time": 1, "easeType": "linear", "repeat": true}}]},
    {"name": "Path", "components": [{"type": "TweenPath", "pathName": "later",
      "points": [[0, 0, 4], [2, 0, 4]]}]}]})"));
  frames(1);
  auto* cue = object("Follower")->getComponent<MotionCue>();
  EXPECT_EQ(cue->actionCode(), 23);
  EXPECT_FALSE(loggedError("'later'"));
  simulate(1.5f);
  EXPECT_NEAR(glm::distance(object("Follower")->position(), Vec3(2, 0, 4)), 0, 1e-4f);
  // Re-enabled, it prepares again and plays the path once more from where it was put back.
  engine::SceneObject* follower = object("Follower");
  follower->setActive(false);
  follower->setActive(true);
  // Halfway through the 1 s path the follower must be clear of the end point. Had it stayed there
  // after the first run, the final check alone would pass without a replay.
  simulate(0.5f);
  EXPECT_GT(glm::distance(follower->position(), Vec3(2, 0, 4)), 0.2f);
  simulate(1.f);
  EXPECT_NEAR(glm::distance(follower->position(), Vec3(2, 0, 4)), 0, 1e-4f);
}

TEST_F(Cue, DebugLinesAreExactlyTheOnesOfEachPreparation) {
  struct Case {
    Type type;
    Method method;
    std::vector<std::string> lines;
  };
  // "update not" comes first for any method but Update, then the complaint about the type or
  // method, if there is one. Type(42) and Method(9) stand for values outside the enums, which are
  // reported like None.
  const Case cases[] = {
      {Type::None, Method::Update, {"please choose a correct type"}},
      {Type::None, Method::To, {"update not", "please choose a correct type"}},
      {Type(42), Method::Update, {"please choose a correct type"}},
      {Type::Scale, Method::None, {"update not", "there is no method in TypeScale"}},
      {Type::Move, Method(9), {"update not", "there is no method in TypeMove"}},
      {Type::Rotate, Method::Update, {}},
      {Type::Audio, Method::Punch, {"update not", "there is no method in Type Audio"}},
      {Type::Scale, Method::Shake, {"update not"}},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(k.type) << " method " << int(k.method));
    // Entries pile up across cases, and the comparison is with the whole list, so each case needs
    // an empty log before its cue is made.
    engine::log::clear();
    MotionCue* c = make(
        [&](MotionCue& c) {
          c.type = k.type;
          c.method = k.method;
          c.axis = Axis::X;
          c.x = 1;
        },
        "Cube" + std::to_string(n++));
    frames(1);
    EXPECT_EQ(debugLines(), k.lines);
    if (k.type == Type::None) {
      EXPECT_EQ(c->actionCode(), 0);
      EXPECT_EQ(runner(c), nullptr);
    }
  }
  engine::log::clear();
  // No frame runs between making the cue and the click, so the preparation lines cannot appear and
  // only the click's own line is left.
  make([](MotionCue&) {})->OnClickCue();
  EXPECT_EQ(debugLines(), (std::vector<std::string>{"enter"}));
}

}  // namespace
