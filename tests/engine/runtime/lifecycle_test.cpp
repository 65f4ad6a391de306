// The lifecycle as the loop runs it: wake, start, tick and destroy over frames, on scenes loaded
// from content and on copies.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/content/loader.h"
#include "engine/platform/checks.h"
#include "engine/runtime/runtime.h"
#include "support/fixture.h"

namespace test {
namespace {

// The list is a function-local static, so it outlives each test and is shared by all Probes; SetUp
// empties it, or entries from an earlier test would count in the next.
std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

// Writes each handler's first call to the journal.
class Probe : public engine::Component {
  ENGINE_COMPONENT(Probe)
 public:
  std::string label;
  int ticks = 0;

  // The JSON key "label" fills the member through this field, which lets the tests tell one
  // Probe's entries from another's.
  void fields(engine::FieldVisitor& v) override { v.field("label", label); }
  void wake() override { journal().push_back("wake " + label); }
  void onEnable() override { journal().push_back("enable " + label); }
  void start() override { journal().push_back("start " + label); }
  void tick() override {
    // The post-increment compares the old value, so the first tick is journaled and later ones
    // only raise the count.
    if (ticks++ == 0) journal().push_back("tick " + label);
  }
  void onDisable() override { journal().push_back("disable " + label); }
  void onDestroy() override { journal().push_back("destroy " + label); }
};

using engine::SceneLoader;
using engine::SceneObject;

class LifecycleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Scenes and templates name their components by a type string, so Probe has to be registered
    // before a test reads JSON that mentions it.
    engine::registerComponent<Probe>();
    journal().clear();
  }
  int count(const std::string& entry) {
    return int(std::count(journal().begin(), journal().end(), entry));
  }
  // Gives the position of the first matching entry, or the journal's size when there is none, so a
  // missing entry sorts after every present one.
  size_t indexOf(const std::string& entry) {
    auto it = std::find(journal().begin(), journal().end(), entry);
    return size_t(it - journal().begin());
  }
};

TEST_F(LifecycleTest, EveryWakeOfALoadedSceneRunsBeforeAnyStart) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "A", "components": [{"type": "Probe", "label": "a"}]},
    {"name": "B", "components": [{"type": "Probe", "label": "b"}],
     "children": [{"name": "C", "components": [{"type": "Probe", "label": "c"}]}]}]})"));
  frames(1);
  // Comparing the latest wake with the earliest start covers all nine pairings at once. C is a
  // child of B, so nested objects are covered too.
  size_t lastWake = std::max({indexOf("wake a"), indexOf("wake b"), indexOf("wake c")});
  size_t firstStart = std::min({indexOf("start a"), indexOf("start b"), indexOf("start c")});
  // A missing wake has the journal's size as its index, and max() carries that into lastWake, so
  // this fails if even one object did not wake.
  ASSERT_LT(lastWake, journal().size());
  ASSERT_LT(firstStart, journal().size());
  EXPECT_LT(lastWake, firstStart);
  EXPECT_LT(indexOf("start a"), indexOf("tick a"));
}

TEST_F(LifecycleTest, CopyWakesWhenMadeAndStartsBeforeItsFirstTick) {
  ASSERT_TRUE(engine::SceneLoader::defineTemplate(
      "probe", R"({"name": "T", "components": [{"type": "Probe", "label": "copy"}]})"));
  // This frame runs with the template defined and no copy made, so a template that took part in
  // the loop would show up in the count below.
  frames(1);
  auto t = engine::SceneLoader::getTemplate("probe");
  ASSERT_TRUE(t);
  EXPECT_EQ(count("wake copy"), 0) << "templates never wake";
  SceneObject* c = engine::instantiate(t, {1, 2, 3}, engine::kIdentity);
  EXPECT_EQ(count("wake copy"), 1);
  // The wake happens inside instantiate(), while the start is left to the next frame.
  EXPECT_EQ(count("start copy"), 0);
  EXPECT_NEAR(glm::distance(c->position(), engine::Vec3(1, 2, 3)), 0, 1e-4f);
  frames(1);
  EXPECT_LT(indexOf("start copy"), indexOf("tick copy"));
}

TEST_F(LifecycleTest, DestroyTakesEffectAtTheEndOfTheFrame) {
  SceneObject* o = scene().createObject("doomed");
  // The label is set after addComponent returns, so anything journaled during the add lacks the
  // "d"; the test counts only the later disable and destroy entries.
  o->addComponent<Probe>()->label = "d";
  // The handle can be asked whether its target still exists; the raw pointer must not be used once
  // the frame has ended.
  engine::Ref<SceneObject> ref(o);
  frames(1);
  engine::destroy(o);
  EXPECT_TRUE(ref) << "still there until the frame ends";
  EXPECT_EQ(scene().findByName("doomed"), nullptr) << "but no longer found";
  frames(1);
  EXPECT_FALSE(ref);
  EXPECT_EQ(count("destroy d"), 1);
  EXPECT_EQ(count("disable d"), 1);
}

TEST_F(LifecycleTest, DelayedDestroyWaitsGameTime) {
  SceneObject* o = scene().createObject("later");
  engine::Ref<SceneObject> ref(o);
  engine::destroy(o, 0.5f);
  // 0.4 s falls short of the 0.5 s delay, and the next 0.2 s brings the total to 0.6 s, so the two
  // checks lie on either side of the deadline with 0.1 s to spare.
  simulate(0.4f);
  EXPECT_TRUE(ref);
  simulate(0.2f);
  EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, InactiveObjectsAreNeitherTickedNorFound) {
  // Only Parent is marked inactive. Kid has no flag of its own, so what the checks see of it comes
  // from its parent.
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "Parent", "tag": "Box", "active": false,
     "children": [{"name": "Kid", "tag": "Box", "components": [{"type": "Probe", "label": "kid"}]}]}]})"));
  frames(3);
  EXPECT_EQ(count("wake kid"), 0);
  EXPECT_EQ(engine::findWithTag("Box"), nullptr);
  EXPECT_EQ(engine::findObjectOfType<Probe>(), nullptr);
  // Passing true widens the search to inactive objects, which shows that the Probe was loaded and
  // merely skipped by the plain search.
  EXPECT_NE(engine::findObjectOfType<Probe>(true), nullptr);

  object("Parent");  // inactive objects are not found by name either
  EXPECT_EQ(object("Parent"), nullptr);
  // The list of roots includes inactive objects, so it reaches Parent where the search by name
  // gives null.
  SceneObject* parent = scene().roots().front();
  parent->setActive(true);
  EXPECT_EQ(count("wake kid"), 1) << "wakes when its object first becomes active";
  frames(1);
  EXPECT_EQ(count("start kid"), 1);
  // Parent and Kid both carry the tag, and both count now that activating Parent has made Kid
  // active as well.
  EXPECT_EQ(engine::findAllWithTag("Box").size(), 2u);
  auto* probe = engine::findObjectOfType<Probe>();
  ASSERT_NE(probe, nullptr);
  // The count is taken while the object is active; deactivating it does not destroy the probe, so
  // the same pointer can be read two frames later.
  int ticks = probe->ticks;
  parent->setActive(false);
  frames(2);
  EXPECT_EQ(probe->ticks, ticks);
}

// Counts its wakes and whether its object's whole file was in the scene by then.
struct Waker : engine::Component {
  ENGINE_COMPONENT(Waker)
 public:
  // These are static so that the test can read them without a pointer to a Waker, even before one
  // has woken. They keep their values between tests, hence the reset at the start of the test.
  static inline int wakes = 0;
  static inline bool sawSibling = false;
  void wake() override {
    ++wakes;
    // The flag reflects the latest wake only. First comes before Sibling in the file, so waking
    // each object as soon as it was attached would leave this false.
    sawSibling = scene()->findByName("Sibling") != nullptr;
  }
};

TEST_F(LifecycleTest, ReadObjectsStayDetachedUntilTheRuntimeAttachesAndWakesThemTogether) {
  engine::registerComponent<Waker>();
  Waker::wakes = 0;
  // The vector owns the objects after the read. Until it is moved into attachLoaded() they belong
  // to no scene and have not woken.
  std::vector<std::unique_ptr<engine::SceneObject>> roots;
  ASSERT_TRUE(SceneLoader::readString(
      R"({"objects": [{"name": "First", "components": [{"type": "Waker"}]}, {"name": "Sibling"}]})",
      "inline", roots));
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0]->scene(), nullptr);
  EXPECT_EQ(Waker::wakes, 0);
  EXPECT_TRUE(scene().roots().empty());
  rt().attachLoaded(scene(), std::move(roots));
  EXPECT_EQ(Waker::wakes, 1);
  EXPECT_TRUE(Waker::sawSibling) << "every object of the file is in place before any wake";

  std::vector<std::unique_ptr<engine::SceneObject>> none;
  // The misspelled key makes the whole read fail, and the output vector is left empty rather than
  // holding a half-read object.
  EXPECT_FALSE(SceneLoader::readString(R"({"objects": [{"nmae": "x"}]})", "bad.json", none));
  EXPECT_TRUE(none.empty());
}

// Runs a frame from its own tick.
struct Nested : engine::Component {
  ENGINE_COMPONENT(Nested)
 public:
  // The runtime is already inside step() when it calls this tick, so the call re-enters the same
  // runtime.
  void tick() override { engine::Runtime::of(*this)->step(0.01f); }
};

TEST_F(LifecycleTest, AFrameRunFromInsideAFrameAborts) {
  if (!engine::kChecksEnabled) GTEST_SKIP() << "this build does not check invariants";
  // In this style the death test runs the test program again for its child process instead of
  // continuing from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scene().createObject("Loop")->addComponent<Nested>();
  // The expected text is a regular expression, so the parentheses of step() are escaped, with each
  // backslash doubled for the string literal.
  EXPECT_DEATH_IF_SUPPORTED(frames(2),
                            "assertion failed: runtime: step\\(\\) called from inside frame");
}

}  // namespace
}  // namespace test
