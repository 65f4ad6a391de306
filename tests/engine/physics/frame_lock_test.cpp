// Scene changes asked for by handlers during a frame wait for the frame's end, so nothing the loop
// is walking is freed under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/content/loader.h"
#include "engine/physics/physics.h"
#include "engine/runtime/runtime.h"
#include "support/fixture.h"

namespace test {
namespace {
using engine::Ref;
using engine::Runtime;
using engine::Scene;
using engine::SceneObject;

// caseName indexes its name tables with the integer values of both enums, so adding or reordering
// enumerators here means changing those tables too.
enum class When { Tick, PhysicsTick, Contact, DelayedCall };
enum class Ask { UnloadOther, LoadNext };

// Runs its action once, from the handler it was told.
struct Asker : engine::Component {
  ENGINE_COMPONENT(Asker)
 public:
  When when = When::Tick;
  std::function<void()> action;
  void tick() override { fire(When::Tick); }
  void physicsTick() override { fire(When::PhysicsTick); }
  void contactBegins(const engine::Collision&) override { fire(When::Contact); }

 private:
  // The action is moved into a local and the member cleared before the call. A later handler call
  // then finds nothing to run, and the running closure does not depend on this component staying
  // alive.
  void fire(When w) {
    if (w != when || !action) return;
    auto a = std::move(action);
    action = nullptr;
    a();
  }
};

struct Victim : engine::Component {
  ENGINE_COMPONENT(Victim)
 public:
  // Static, so the counts can still be read after the victims are destroyed; SetUp zeroes them.
  // Frame ticks and physics ticks share one counter, so a single frame with one physics step adds
  // 2 per victim.
  static inline int ticks = 0, destroys = 0;
  void tick() override { ++ticks; }
  void physicsTick() override { ++ticks; }
  void onDestroy() override { ++destroys; }
};

// Compares addresses without dereferencing `s`, so the tests can pass a pointer to a scene that
// has already been freed.
bool listed(Runtime& rt, const Scene* s) {
  auto all = rt.scenes();
  return std::find(all.begin(), all.end(), s) != all.end();
}

class FrameLockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    frameTime = Runtime::kFixedDeltaTime;  // one physics step per frame
    Victim::ticks = Victim::destroys = 0;
    std::string dir = tempPath("content");
    std::filesystem::create_directories(dir + "/scenes");
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before loadSceneList reads them. The list has one entry, so index 0 loads the scene holding
    // the object "Next".
    std::ofstream(dir + "/scenes.json") << R"({"scenes": ["scenes/next.json"]})";
    std::ofstream(dir + "/scenes/next.json") << R"({"objects": [{"name": "Next"}]})";
    engine::SceneLoader::setContentRoot(dir);
    ASSERT_TRUE(rt().loadSceneList());
  }

  // Ticking victims with bodies and colliders, made after the asker so the loops reach them
  // after the ask.
  std::vector<Ref<Victim>> victims(Scene& where, int n) {
    std::vector<Ref<Victim>> out;
    for (int i = 0; i < n; ++i) {
      SceneObject* o = where.createObject("Victim" + std::to_string(i));
      // Bodies start at x = 0, 3, 6 and so on, five units up, apart from each other and from the
      // asker near the origin.
      o->setPosition({float(i) * 3, 5, 0});
      o->addComponent<engine::SphereCollider>();
      o->addComponent<engine::RigidBody>();
      // The refs are what callers test afterwards: one turns false once its victim is destroyed.
      out.emplace_back(o->addComponent<Victim>());
    }
    return out;
  }

  // Sets `action` to run from `when` during the next frames.
  void ask(When when, std::function<void()> action) {
    if (when == When::DelayedCall) {
      // With one fixed step per frame this delay is about two frames, so the call comes from
      // inside a later frame, not from the test body.
      rt().callLater(2 * Runtime::kFixedDeltaTime, std::move(action));
      return;
    }
    SceneObject* o = scene().createObject("Asker");
    auto* a = o->addComponent<Asker>();
    a->when = when;
    a->action = std::move(action);
    // A contact needs something to land on. The ground is 1 high and centred at y = -0.5, which
    // puts its top at 0, and the asker's sphere starts just above at 0.5.
    if (when == When::Contact) {
      SceneObject* ground = scene().createObject("Ground");
      ground->setPosition({0, -0.5f, 0});
      ground->addComponent<engine::BoxCollider>()->setSize({10, 1, 10});
      o->setPosition({0, 0.5f, 0});
      o->addComponent<engine::SphereCollider>();
      o->addComponent<engine::RigidBody>();
    }
  }
};

class FrameLockCase : public FrameLockTest,
                      public ::testing::WithParamInterface<std::tuple<When, Ask>> {};

TEST_P(FrameLockCase, ASceneChangeAskedMidFrameFreesNothingUntilTheFrameEnds) {
  const When when = std::get<0>(GetParam());
  const Ask what = std::get<1>(GetParam());  // a plain variable: lambdas below capture it
  Scene* other = &rt().createScene("Other");
  // An added scene's world is otherwise stepped only by hand, and the physics loop would not be
  // walking the victims when the ask comes.
  engine::worldOf(*other).setAutoStep(true);  // its bodies fall while its scene is listed
  bool asked = false, stillThere = false, accepted = false;
  int ticksAtAsk = -1;
  std::vector<Ref<Victim>> doomed;
  // `doomed` is still empty here. It is captured by reference and filled below, before the first
  // frame, so the handler sees all four victims when it runs.
  ask(when, [&] {
    asked = true;
    // Taken before the change is asked for, so any victim tick later in the same frame shows up as
    // a difference.
    ticksAtAsk = Victim::ticks;
    if (what == Ask::UnloadOther) {
      rt().unloadScene(*other);
      accepted = true;
    } else {
      accepted = rt().loadSceneNow(0);
    }
    stillThere = listed(rt(), other) &&
                 std::all_of(doomed.begin(), doomed.end(), [](auto& v) { return bool(v); });
  });
  doomed = victims(what == Ask::UnloadOther ? *other : scene(), 4);
  // Stops right after the frame in which the handler ran, so the checks below see the state at
  // that frame's end. Contacts and delayed calls need more than one frame, hence the limit of 30.
  for (int i = 0; i < 30 && !asked; ++i) frames(1);

  ASSERT_TRUE(asked);
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(stillThere) << "nothing is freed while the frame runs";
  for (auto& v : doomed) EXPECT_FALSE(v) << "freed at the frame's end";
  EXPECT_EQ(Victim::destroys, 4);
  if (what == Ask::UnloadOther) {
    EXPECT_FALSE(listed(rt(), other));
    // Checked for unloading only; the loading case makes no claim about victims ticking for the
    // rest of the frame.
    EXPECT_EQ(Victim::ticks, ticksAtAsk) << "an unloaded scene's components tick no more";
  } else {
    EXPECT_NE(object("Next"), nullptr);
    // The asker lived in the scene that was replaced, so it has to be gone along with the victims.
    EXPECT_EQ(object("Asker"), nullptr);
  }
  frames(3);
  EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 0);
}

// Joins the two names, as in "TickUnloadOther"; gtest needs each name to be unique and free of
// spaces and punctuation.
std::string caseName(const ::testing::TestParamInfo<std::tuple<When, Ask>>& info) {
  const char* when[] = {"Tick", "PhysicsTick", "Contact", "DelayedCall"};
  const char* what[] = {"UnloadOther", "LoadNext"};
  return std::string(when[int(std::get<0>(info.param))]) + what[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryHandler, FrameLockCase,
                         ::testing::Combine(::testing::Values(When::Tick, When::PhysicsTick,
                                                              When::Contact, When::DelayedCall),
                                            ::testing::Values(Ask::UnloadOther, Ask::LoadNext)),
                         caseName);

TEST_F(FrameLockTest, ASceneMadeInATickIsUsableAtOnceAndListedAtTheFrameEnd) {
  Scene* made = nullptr;
  Scene* dropped = nullptr;
  // Starts true so that the check below fails if the handler never sets it.
  bool listedAtOnce = true;
  ask(When::Tick, [&] {
    made = &rt().createScene("Made");
    made->createObject("Inside")->addComponent<Victim>();
    dropped = &rt().createScene("Dropped");
    dropped->createObject("Gone")->addComponent<Victim>();
    rt().unloadScene(*dropped);  // made and unloaded in one frame: never listed
    listedAtOnce = listed(rt(), made);
  });
  frames(1);
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(listedAtOnce);
  EXPECT_TRUE(listed(rt(), made));
  EXPECT_FALSE(listed(rt(), dropped));
  // The main scene and "Made".
  EXPECT_EQ(rt().scenes().size(), 2u);
  // This is the victim in "Dropped": its onDestroy runs even though its scene was never listed.
  EXPECT_EQ(Victim::destroys, 1);
  frames(1);
  // One physicsTick and one tick in this second frame, 1 + 1 = 2, so the component did not tick in
  // the frame that created it.
  EXPECT_EQ(Victim::ticks, 2) << "the made scene's component starts, physics-ticks and ticks";
}

TEST_F(FrameLockTest, OnDestroyAtTheFrameEndMayMakeAndUnloadScenes) {
  struct Changer : engine::Component {
    ENGINE_COMPONENT(Changer)
   public:
    Scene* target = nullptr;
    // Points at the test's own variable, which outlives the component; each Changer overwrites it,
    // leaving the last scene made.
    Scene** made = nullptr;
    void onDestroy() override {
      // All three Changers ask for the same scene, so the second and third requests repeat one
      // already made. The destroy count of 2 below shows that each victim was still destroyed
      // once.
      Runtime::current().unloadScene(*target);
      *made = &Runtime::current().createScene("Late");
    }
  };
  Scene& other = rt().createScene("Other");
  std::vector<Ref<Victim>> doomed = victims(other, 2);
  Scene* made = nullptr;
  for (int i = 0; i < 3; ++i) {  // several, so the flush walks on after the first asks
    auto* c = scene().createObject("Changer")->addComponent<Changer>();
    c->target = &other;
    c->made = &made;
    engine::destroy(c->object());
  }
  frames(1);
  EXPECT_FALSE(listed(rt(), &other));
  EXPECT_TRUE(listed(rt(), made));
  EXPECT_EQ(Victim::destroys, 2);
  EXPECT_EQ(rt().scenes().size(), 4u);  // main and three made
}

TEST_F(FrameLockTest, AnOnDestroyThatUnloadsItsOwnSceneAgainIsHarmless) {
  struct SelfUnloader : Victim {
    ENGINE_COMPONENT(SelfUnloader)
   public:
    void onDestroy() override {
      Victim::onDestroy();
      // Runs while this very scene is being torn down, so the request comes back in from inside
      // the unload, once for each of the two components.
      Runtime::current().unloadScene(*scene());
    }
  };
  for (bool inFrame : {false, true}) {
    SCOPED_TRACE(inFrame ? "during a frame" : "between frames");
    Scene& other = rt().createScene("Other");
    other.createObject("A")->addComponent<SelfUnloader>();
    other.createObject("B")->addComponent<SelfUnloader>();
    if (inFrame)
      ask(When::Tick, [&] { rt().unloadScene(other); });
    else
      rt().unloadScene(other);
    // The second frame would bring out any request left over from the first.
    frames(2);
    EXPECT_EQ(rt().scenes().size(), 1u);
  }
  // Two components in each of two rounds, 2 * 2 = 4, so the repeated unload destroyed none of them
  // twice.
  EXPECT_EQ(Victim::destroys, 4);
  EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 0);
}

TEST_F(FrameLockTest, BetweenFramesSceneChangesTakeEffectAtOnce) {
  Scene& other = rt().createScene("Other");
  EXPECT_TRUE(listed(rt(), &other));
  std::vector<Ref<Victim>> doomed = victims(other, 1);
  rt().unloadScene(other);
  // No frame has run since the unload, so the ref can only be false if the scene was freed inside
  // the call.
  EXPECT_FALSE(doomed[0]);
  EXPECT_TRUE(rt().loadSceneNow(0));
  EXPECT_NE(object("Next"), nullptr);
  EXPECT_FALSE(rt().inFrame());
}

}  // namespace
}  // namespace test
