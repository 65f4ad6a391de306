/*
 * Steps a Runtime by hand and checks its clocks, delayed calls, sequences, tick and physics loops,
 * per-runtime data and scene list. Small components count or stamp what the runtime calls on them;
 * a test sets them up, advances time with frames(), simulate() or step(), and then reads the
 * counts. Some tests make a second runtime to show that each one keeps its own time and data. The
 * tests at the end write a small content folder and load its scenes by index.
 */
#include "engine/runtime/runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/content/loader.h"
#include "support/fixture.h"

namespace test {
namespace {
using engine::Runtime;
using engine::SceneObject;

struct Counter : engine::Component {
  ENGINE_COMPONENT(Counter)
 public:
  int calls = 0;
  int steps = 0;
  std::vector<float> stamps;
  void fields(engine::FieldVisitor& v) override {
    // This gives the operation the name by which invoke() and invokeRepeating() find it. Each call
    // also stamps the game time, so a test can check when it ran as well as how often.
    v.op("Count", [this] {
      ++calls;
      stamps.push_back(engine::gameTime());
    });
  }
  // Counts n + 1 steps: one before each wait and one after the last. Steps(2, 0.25) counts at
  // once, after 0.25 s and after 0.5 s, then ends.
  engine::Sequence Steps(int n, double seconds) {
    for (int i = 0; i < n; ++i) {
      ++steps;
      co_await engine::waitSeconds(seconds);
    }
    ++steps;
  }
  engine::Sequence RealSteps(double seconds) {
    ++steps;
    co_await engine::waitRealSeconds(seconds);
    ++steps;
  }
  engine::Sequence Thrower() {
    // The wait puts the throw in a later frame, where the runtime resumes the sequence, and not
    // inside the startSequence() call.
    co_await engine::nextFrame();
    throw std::runtime_error("bad step");
  }
};

// A static field outlives scene loads.
struct Keeper : engine::Component {
  ENGINE_COMPONENT(Keeper)
 public:
  static inline int wakes = 0;
  // A handle rather than a raw pointer, because the static outlives the scene that owns the
  // Keeper; once that scene is replaced, an old handle reads as null.
  static inline engine::Ref<Keeper> instance;
  void wake() override {
    ++wakes;
    instance = this;
  }
};

class RuntimeTest : public EngineTest {
 protected:
  // Each call makes a new object with its own Counter, so a test that calls this repeatedly gets
  // separate counts.
  Counter* counter() {
    SceneObject* o = scene().createObject("counter");
    return o->addComponent<Counter>();
  }
};

TEST_F(RuntimeTest, GameTimeCallsStretchWithTheTimeScaleRealTimeOnesDoNot) {
  Counter* c = counter();
  bool realFired = false;
  float realAt = 0;
  // At this scale 1.05 s of real time is 0.315 s of game time, so the call on the real clock is
  // due while the one on the game clock is not.
  rt().setTimeScale(0.3f);
  c->invoke("Count", 1.f);
  rt().callLater(
      1.f,
      [&] {
        realFired = true;
        realAt = rt().realTime();
      },
      engine::Clock::Real);
  simulate(1.05f);
  EXPECT_TRUE(realFired);
  EXPECT_NEAR(realAt, 1.f, 0.02f);
  EXPECT_EQ(c->calls, 0) << "only 0.3 s of game time has passed";
  // The total is now 3.35 s of real time, or 1.005 s of game time, just past the 1 s delay.
  simulate(2.3f);
  EXPECT_EQ(c->calls, 1) << "1 s of game time is 3.33 s of real time";
}

TEST_F(RuntimeTest, RepeatingCallRunsAtLeastOncePerFrameWhenItsIntervalIsShorter) {
  Counter* c = counter();
  // Several intervals may fit into one frame, yet ten frames give exactly ten calls: the missed
  // repeats are not made up.
  c->invokeRepeating("Count", 0, 0.005f);
  frames(10);
  EXPECT_EQ(c->calls, 10);
  c->cancelInvoke("Count");
  frames(3);
  EXPECT_EQ(c->calls, 10);
  EXPECT_FALSE(c->isInvoking("Count"));
}

TEST_F(RuntimeTest, RepeatingCallKeepsItsInterval) {
  Counter* c = counter();
  c->invokeRepeating("Count", 0.5f, 0.25f);
  // 1.51 s lies just past the fifth due time and well before the sixth at 1.75 s, so rounding in
  // the frame times cannot change the count.
  simulate(1.51f);
  ASSERT_EQ(c->calls, 5);  // 0.5, 0.75, 1.0, 1.25, 1.5
  EXPECT_NEAR(c->stamps[0], 0.5f, 0.02f);
  EXPECT_NEAR(c->stamps[4], 1.5f, 0.02f);
}

TEST_F(RuntimeTest, UnknownOperationIsLoggedNotCalled) {
  Counter* c = counter();
  c->invoke("Nope", 0);
  frames(1);
  EXPECT_TRUE(loggedError("'Nope'"));
}

TEST_F(RuntimeTest, SequenceRunsItsFirstStepAtOnceAndWaitsGameTime) {
  Counter* c = counter();
  c->startSequence(c->Steps(2, 0.25));
  // The first step has already run inside startSequence(), before any frame.
  EXPECT_EQ(c->steps, 1);
  // The checks fall at 0.2, 0.3 and 0.6 s in total, around the ends of the waits near 0.25 and 0.5
  // s.
  simulate(0.2f);
  EXPECT_EQ(c->steps, 1);
  simulate(0.1f);
  EXPECT_EQ(c->steps, 2);
  simulate(0.3f);
  EXPECT_EQ(c->steps, 3);
}

TEST_F(RuntimeTest, RealTimeWaitIgnoresTheTimeScale) {
  Counter* c = counter();
  rt().setTimeScale(0.1f);
  c->startSequence(c->RealSteps(0.5));
  // 0.52 s of real time is only 0.052 s of game time here, so a wait on the game clock would still
  // be pending and the count would be 1.
  simulate(0.52f);
  EXPECT_EQ(c->steps, 2);
}

TEST_F(RuntimeTest, CallsAndSequencesEndWithTheirComponent) {
  Counter* c = counter();
  bool linkedFired = false;
  c->invoke("Count", 0.1f);
  c->startSequence(c->Steps(3, 0.1));
  // The handle ties this call to the component, so it is dropped with it although it was not made
  // through the component.
  rt().callLater(
      0.1f, [&] { linkedFired = true; }, engine::Clock::Real, c->handle());
  // One destroy has to end three things: the named call, the sequence and the linked call. The
  // checks below do not touch c, which is gone after the first frame.
  engine::destroy(c->object());
  simulate(0.5f);
  EXPECT_FALSE(linkedFired);
  EXPECT_EQ(rt().pendingCallCount(), 0u);
  EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 0);
}

TEST_F(RuntimeTest, DeactivatingTheHostEndsItsSequence) {
  Counter* c = counter();
  c->startSequence(c->Steps(5, 0.1));
  // Deactivation ends the sequence for good. Reactivating the object neither resumes nor restarts
  // it, so the count stays at the one step that ran at once.
  c->object()->setActive(false);
  simulate(0.3f);
  c->object()->setActive(true);
  simulate(0.3f);
  EXPECT_EQ(c->steps, 1);
}

TEST_F(RuntimeTest, AThrowingSequenceIsLoggedAndEnds) {
  Counter* c = counter();
  c->startSequence(c->Thrower());
  frames(3);
  EXPECT_TRUE(loggedError("bad step"));
}

// Records the frame of its own runtime at each delayed call and sequence step.
struct FrameStamper : engine::Component {
  ENGINE_COMPONENT(FrameStamper)
 public:
  std::vector<int64_t> calls, steps;
  // Asks for the runtime that owns this component rather than the current one, so with two
  // runtimes each stamp is in its owner's frames.
  int64_t frame() const { return Runtime::of(*this)->frameCount(); }
  void fields(engine::FieldVisitor& v) override {
    v.op("Stamp", [this] { calls.push_back(frame()); });
  }
  engine::Sequence Steps() {
    steps.push_back(frame());
    co_await engine::nextFrame();
    steps.push_back(frame());
    co_await engine::waitSeconds(0.05);
    steps.push_back(frame());
  }
};

TEST_F(RuntimeTest, TwoRuntimesEachRunTheirOwnDelayedCallsAndSequences) {
  Runtime& a = rt();
  auto b = std::make_unique<Runtime>();  // made last: the main runtime
  ASSERT_EQ(&Runtime::current(), b.get());
  auto stamper = [](Runtime& r) {
    // Each stamper gets one call due after 0.03 s, one that repeats from the next frame, and a
    // sequence that stamps the present frame at once.
    auto* s = r.activeScene().createObject("stamper")->addComponent<FrameStamper>();
    s->invoke("Stamp", 0.03f);
    s->invokeRepeating("Stamp", 0.f, 1.f);
    s->startSequence(s->Steps());
    return s;
  };
  FrameStamper* sa = stamper(a);
  // B is now at frame 5 while A is still at 0, so a stamp taken from the wrong runtime shows up as
  // a wrong number.
  for (int i = 0; i < 5; ++i) b->step(1.f / 60);  // B runs ahead; A's calls must not notice
  FrameStamper* sb = stamper(*b);
  EXPECT_TRUE(sa->calls.empty());
  EXPECT_EQ(sa->steps, (std::vector<int64_t>{0}));
  for (int i = 0; i < 5; ++i) a.step(1.f / 60);
  // Frame 1: the repeating call; 0.03 s is due at frame 2 (0.033 s); the sequence steps on the
  // next frame and again 0.05 s later.
  EXPECT_EQ(sa->calls, (std::vector<int64_t>{1, 2}));
  // 0.05 s is three frames of 1/60 s, so the wait that began at frame 1 ends at frame 4.
  EXPECT_EQ(sa->steps, (std::vector<int64_t>{0, 1, 4}));
  EXPECT_TRUE(sb->calls.empty()) << "B's calls ran on A's frames";
  EXPECT_EQ(sb->steps, (std::vector<int64_t>{5}));
  for (int i = 0; i < 5; ++i) b->step(1.f / 60);
  // These are A's numbers moved on by the five frames B had already run: calls 1 and 2 become 6
  // and 7, and steps 0, 1 and 4 become 5, 6 and 9.
  EXPECT_EQ(sb->calls, (std::vector<int64_t>{6, 7}));
  EXPECT_EQ(sb->steps, (std::vector<int64_t>{5, 6, 9}));
  EXPECT_EQ(sa->calls.size(), 2u);
  b.reset();
  EXPECT_EQ(&Runtime::current(), &a) << "the main runtime is again the one left";
}

TEST_F(RuntimeTest, PerRuntimeDataIsEachRuntimesOwnAndEndsWithIt) {
  // The -1 marks a slot nobody has written yet, and the shared pointer lets a weak one outside see
  // when the slot's data is destroyed.
  struct Mark {
    int64_t frame = -1;
    std::shared_ptr<int> alive = std::make_shared<int>();
  };
  std::weak_ptr<int> ended;
  {
    Runtime other;
    other.step(0.01f);
    other.slot<Mark>().frame = other.frameCount();
    ended = other.slot<Mark>().alive;
    // Asking for a slot the first time makes it with its defaults, so this runtime gives -1 even
    // though the other has just written its own.
    EXPECT_EQ(rt().slot<Mark>().frame, -1) << "another runtime's mark is not this one's";
  }
  EXPECT_TRUE(ended.expired());
  // A runtime made where the last one was (as a static keyed on its address would see it).
  auto next = std::make_unique<Runtime>();
  EXPECT_EQ(next->slot<Mark>().frame, -1);
}

// Writes its name to a shared list at each tick, and runs what a test gives it once.
struct Ticker : engine::Component {
  ENGINE_COMPONENT(Ticker)
 public:
  std::string name;
  std::string* out = nullptr;
  std::function<void()> once;
  void tick() override {
    *out += name;
    // The exchange empties once before the call, so the function runs a single time, and f keeps
    // it alive while it runs. The name is written first, so a ticker's own letter comes before any
    // effect of its change.
    if (auto f = std::exchange(once, nullptr)) f();
  }
};

struct MidLoopCase {
  const char* what;
  // What A's first tick does to B and C (D: a new component it may make).
  std::function<void(engine::Scene&, Ticker* b, Ticker* c, std::string* out)> act;
  // The letters expected in the frame where A makes the change; frame2 holds those of the frame
  // after it.
  const char* frame1;
  const char* frame2;
};

TEST_F(RuntimeTest, ChangesMadeByATickFollowTheLoopsRules) {
  const MidLoopCase cases[] = {
      {"nothing", [](auto&, auto*, auto*, auto*) {}, "ABC", "ABC"},
      {"destroy a later one",
       [](engine::Scene& s, Ticker* b, auto*, auto*) { s.destroy(b->object()); }, "AC", "AC"},
      {"disable a later one", [](auto&, Ticker* b, auto*, auto*) { b->setEnabled(false); }, "AC",
       "AC"},
      {"deactivate a later one's object",
       [](auto&, Ticker* b, auto*, auto*) { b->object()->setActive(false); }, "AC", "AC"},
      // Back on before its turn, it ticks in its place; from then on it is the last enabled.
      {"disable and enable a later one",
       [](auto&, Ticker* b, auto*, auto*) {
         b->setEnabled(false);
         b->setEnabled(true);
       },
       "ABC", "ACB"},
      // A new one starts at the next frame's start, then ticks.
      {"make a new one",
       [](engine::Scene& s, auto*, auto*, std::string* out) {
         auto* d = s.createObject("d")->addComponent<Ticker>();
         d->name = "D";
         d->out = out;
       },
       "ABC", "ABCD"},
      {"destroy a later component", [](engine::Scene& s, auto*, Ticker* c, auto*) { s.destroy(c); },
       "AB", "AB"},
  };
  for (const MidLoopCase& k : cases) {
    SCOPED_TRACE(k.what);
    // The old runtime is destroyed before the new one is made, so the two never exist together and
    // each case starts with no objects from the one before.
    runtime_.reset();
    runtime_ = std::make_unique<Runtime>();
    std::string out;
    Ticker* t[3];
    for (int i = 0; i < 3; ++i) {
      t[i] = scene().createObject(std::string(1, char('a' + i)))->addComponent<Ticker>();
      t[i]->name = std::string(1, char('A' + i));
      t[i]->out = &out;
    }
    // This frame gets the three tickers started and is not part of the comparison; its letters are
    // cleared before A is given its change.
    frames(1);
    out.clear();
    t[0]->once = [&, b = t[1], c = t[2]] { k.act(scene(), b, c, &out); };
    frames(1);
    EXPECT_EQ(out, k.frame1);
    out.clear();
    frames(1);
    EXPECT_EQ(out, k.frame2);
  }
}

TEST_F(RuntimeTest, FixedStepsFollowGameTime) {
  Counter* c = counter();
  struct Phys : engine::Component {
    ENGINE_COMPONENT(Phys)
   public:
    int n = 0;
    void physicsTick() override { ++n; }
  };
  auto* p = c->object()->addComponent<Phys>();
  simulate(1.f);
  // One second gives 50 fixed steps, 0.02 s each. At half the time scale the next second adds only
  // 25, which makes 75.
  EXPECT_EQ(p->n, 50);
  rt().setTimeScale(0.5f);
  simulate(1.f);
  EXPECT_EQ(p->n, 75);
}

TEST_F(RuntimeTest, TheGameKeepsTheWallClocksPaceDownToEightFramesASecond) {
  struct Phys : engine::Component {
    ENGINE_COMPONENT(Phys)
   public:
    int n = 0;
    void physicsTick() override { ++n; }
  };
  // The pace drops below 1 when a frame is longer than 1/8 s. At 4 frames a second each 0.25 s
  // frame counts as 0.125 s, giving 0.5; at 0.5 a second each 2 s frame also counts as 0.125 s,
  // giving 1/16.
  struct Case {
    double fps;
    double pace;  // game seconds per wall second
  } cases[] = {{60, 1}, {8, 1}, {9.5, 1}, {4, 0.5}, {0.5, 1.0 / 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    auto* p = counter()->object()->addComponent<Phys>();
    double wall = 30, t0 = rt().time();
    int n = int(wall * c.fps);
    // frameSeconds() turns the wall time of a frame into the time to step by, and this is where
    // long frames are cut short.
    for (int i = 0; i < n; ++i) rt().step(Runtime::frameSeconds(1 / c.fps));
    double expect = wall * c.pace;
    EXPECT_NEAR(rt().time() - t0, expect, 0.05 * expect);
    // Every fixed step the game time needs ran: physics is not left behind.
    EXPECT_NEAR(p->n * double(Runtime::kFixedDeltaTime), expect, 0.05 * expect);
    // The destroy takes effect at the end of a frame, so one is run before the next case adds its
    // own Phys and reads the start time.
    engine::destroy(p);
    frames(1);
  }
  // A stall is not game time, and a clock that went back is none either.
  EXPECT_FLOAT_EQ(Runtime::frameSeconds(5), float(Runtime::kLongestFrameSeconds));
  EXPECT_EQ(Runtime::frameSeconds(-1), 0.f);
}

// The loops call only the handlers a class has, wherever in its line they were declared.
struct TicksBoth : engine::Component {
  ENGINE_COMPONENT(TicksBoth)
 public:
  int ticks = 0, physicsTicks = 0;

 protected:  // handlers need not be public
  void tick() override { ++ticks; }
  void physicsTick() override { ++physicsTicks; }
};
// Declares no handler of its own, so both loops have to find the ones in its base class.
struct InheritsTicks : TicksBoth {
  ENGINE_COMPONENT(InheritsTicks)
};
struct InheritsAndTicks : TicksBoth {
  ENGINE_COMPONENT(InheritsAndTicks)
 public:
  int own = 0;

 private:
  // A private override that still calls the base, so own and ticks rise together, while
  // physicsTick comes from the base unchanged.
  void tick() override {
    ++own;
    TicksBoth::tick();
  }
};
// Written without ENGINE_COMPONENT.
struct ByHand : engine::Component {
  int ticks = 0, physicsTicks = 0;
  const char* typeName() const override { return "ByHand"; }
  // Without the macro the class supplies its own copy function; copying the whole object carries
  // the counts along.
  std::unique_ptr<engine::Component> cloneComponent() const override {
    return std::make_unique<ByHand>(*this);
  }
  void tick() override { ++ticks; }
  void physicsTick() override { ++physicsTicks; }
};

TEST_F(RuntimeTest, EveryTickAndPhysicsTickRunsWhereverTheClassDeclaredIt) {
  SceneObject* o = scene().createObject("tickers");
  auto* both = o->addComponent<TicksBoth>();
  auto* inherits = o->addComponent<InheritsTicks>();
  auto* overrides = o->addComponent<InheritsAndTicks>();
  // This overload takes ownership and returns a pointer to the base class; the cast is valid
  // because the object was made as a ByHand on the same line.
  auto* byHand = static_cast<ByHand*>(o->addComponent(std::make_unique<ByHand>()));
  // With frames exactly one fixed step long, each frame runs one physics tick, so the same number
  // is expected of both counts.
  frameTime = Runtime::kFixedDeltaTime;
  frames(4);
  for (TicksBoth* t :
       {both, static_cast<TicksBoth*>(inherits), static_cast<TicksBoth*>(overrides)}) {
    EXPECT_EQ(t->ticks, 4) << t->typeName();
    EXPECT_EQ(t->physicsTicks, 4) << t->typeName();
  }
  EXPECT_EQ(overrides->own, 4);
  EXPECT_EQ(byHand->ticks, 4);
  EXPECT_EQ(byHand->physicsTicks, 4);
  // A copy ticks as its original does (from the counts it was copied with).
  SceneObject* copy = engine::instantiate(*o, {0, 0, 0}, engine::kIdentity);
  frames(2);
  EXPECT_EQ(copy->getComponent<InheritsTicks>()->ticks, 4 + 2);
  EXPECT_EQ(copy->getComponent<InheritsTicks>()->physicsTicks, 4 + 2);
}

TEST_F(RuntimeTest, ThrowingHandlerIsContained) {
  struct Bad : engine::Component {
    ENGINE_COMPONENT(Bad)
   public:
    int ticks = 0;
    void tick() override {
      // Counted before the throw, so three ticks in three frames show that a component that throws
      // is still called in the next frame.
      ++ticks;
      throw std::runtime_error("boom");
    }
  };
  SceneObject* o = scene().createObject("bad");
  auto* b = o->addComponent<Bad>();
  Counter* c = counter();
  c->invokeRepeating("Count", 0, 0.01f);
  frames(3);
  EXPECT_EQ(b->ticks, 3);
  // The repeating call ran in each frame as well, so the exception did not cut the rest of the
  // frame short.
  EXPECT_EQ(c->calls, 3);
  EXPECT_TRUE(loggedError("Bad on 'bad': tick: boom"));
}

class SceneListTest : public EngineTest {
 protected:
  // The order matters: the types are registered, the files written and the content root set before
  // the scene list is loaded. Keeper's count is static and is reset for each test.
  void SetUp() override {
    EngineTest::SetUp();
    engine::registerComponent<Counter>();
    engine::registerComponent<Keeper>();
    Keeper::wakes = 0;
    dir = tempPath("content");
    std::filesystem::create_directories(dir + "/scenes");
    // The position in this list is the scene's index, so a.json is 0 and b.json is 1. The
    // temporary stream closes at the end of the statement, so the file is complete before it is
    // read.
    std::ofstream(dir + "/scenes.json") << R"({"scenes": ["scenes/a.json", "scenes/b.json"]})";
    std::ofstream(dir + "/scenes/a.json") << R"({"objects": [
      {"name": "Keeper", "components": [{"type": "Keeper"}, {"type": "Counter"}]},
      {"name": "Extra"}]})";
    std::ofstream(dir + "/scenes/b.json") << R"({"objects": [{"name": "B"}]})";
    engine::SceneLoader::setContentRoot(dir);
    ASSERT_TRUE(rt().loadSceneList());
  }
  std::string dir;
};

TEST_F(SceneListTest, ReloadReplacesEveryObjectWhileStaticFieldsSurvive) {
  ASSERT_TRUE(rt().loadSceneNow(0));
  SceneObject* first = object("Keeper");
  engine::Ref<SceneObject> firstRef(first);
  Counter* c = first->getComponent<Counter>();
  // The call and the sequence are left pending on purpose, so that the reload has something to
  // end.
  c->invoke("Count", 0.5f);
  c->startSequence(c->Steps(3, 0.1));
  int stepsBefore = c->steps;
  EXPECT_EQ(stepsBefore, 1);
  // A handle, not an address: the new Keeper may well be allocated where the old one was.
  engine::Ref<Keeper> k1 = Keeper::instance;
  // loadScene() only asks for the load, unlike loadSceneNow(), which has replaced the scene by the
  // time it returns.
  rt().loadScene(0);
  EXPECT_TRUE(firstRef) << "the load happens at the end of the frame";
  frames(1);
  EXPECT_FALSE(firstRef);
  // One wake for each of the two loads; the static count runs on across them.
  EXPECT_EQ(Keeper::wakes, 2);
  ASSERT_TRUE(Keeper::instance);
  EXPECT_FALSE(k1) << "the static field holds the new scene's Keeper";
  EXPECT_NE(object("Extra"), nullptr);
  EXPECT_EQ(rt().activeSceneIndex(), 0);
  simulate(1.f);
  EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 0);
  // The new Counter has no calls even after a full second, so the 0.5 s call made on the old one
  // did not pass to its successor.
  EXPECT_EQ(object("Keeper")->getComponent<Counter>()->calls, 0);
}

TEST_F(SceneListTest, LoadingAnotherIndexAndABadIndex) {
  ASSERT_TRUE(rt().loadSceneNow(0));
  ASSERT_TRUE(rt().loadSceneNow(1));
  EXPECT_EQ(object("Keeper"), nullptr);
  EXPECT_NE(object("B"), nullptr);
  // The list has two scenes, so only 0 and 1 are valid; another index returns false and logs an
  // error.
  EXPECT_FALSE(rt().loadSceneNow(7));
  EXPECT_TRUE(loggedError("no scene at index 7"));
}

}  // namespace
}  // namespace test
