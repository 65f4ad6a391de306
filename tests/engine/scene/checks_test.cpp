// The engine's invariant checks: each kind aborts with the module and the thing named, in builds
// that check them.
#include "engine/platform/checks.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/scene_fixture.h"

namespace test {
namespace {
using engine::SceneObject;

struct Apple : engine::Component {
  ENGINE_COMPONENT(Apple)
};
struct Pear : engine::Component {
  ENGINE_COMPONENT(Pear)
};

class ChecksTest : public SceneFixture {
 protected:
  void SetUp() override {
    // A skip in SetUp returns at once and keeps the test body from running, so the scene is not
    // needed on that path.
    if (!engine::kChecksEnabled) GTEST_SKIP() << "this build does not check invariants";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SceneFixture::SetUp();
  }
};

TEST_F(ChecksTest, AHandleReadAsTheWrongTypeAborts) {
  Apple* apple = scene().createObject("Tree")->addComponent<Apple>();
  // Making the reference from a handle of another type does not abort; the check comes when get()
  // resolves it.
  auto wrong = engine::Ref<Pear>::fromHandle(apple->handle());
  EXPECT_DEATH_IF_SUPPORTED(wrong.get(),
                            "assertion failed: scene: a handle to a .*Pear names a .*Apple");
}

TEST_F(ChecksTest, AttachingAnObjectThatIsAlreadyInASceneAborts) {
  SceneObject* placed = scene().createObject("Placed");
  // The unique_ptr claims an object the scene already owns. The statement runs only in the death
  // test's child process, so the parent's scene stays the sole owner.
  EXPECT_DEATH_IF_SUPPORTED(
      scene().attach(std::unique_ptr<SceneObject>(placed)),
      "assertion failed: scene: attaching 'Placed' to 'main', but it is not a detached");
}

}  // namespace
}  // namespace test
