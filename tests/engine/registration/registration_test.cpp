// The engine's list of its component types, registered above every module.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/scene/registry.h"
#include "support/fixture.h"

namespace test {
namespace {
using engine::ComponentRegistry;

struct Plum : engine::Component {
  ENGINE_COMPONENT(Plum)
};

class RegistrationTest : public EngineTest {};

TEST_F(RegistrationTest, TheEnginesListNamesItsTypesAndRegisteringAgainChangesNothing) {
  auto before = ComponentRegistry::names();  // the fixture registered the list once already
  for (const char* name : {"BoxCollider", "RigidBody", "Camera", "MeshRenderer", "Canvas", "Button",
                           "TableTween", "AudioSource"})
    EXPECT_TRUE(ComponentRegistry::has(name)) << name;
  engine::registerComponents();
  engine::registerComponent<Plum>();
  engine::registerComponent<Plum>();
  auto after = ComponentRegistry::names();
  EXPECT_EQ(after.size(),
            before.size() + (std::count(before.begin(), before.end(), "Plum") ? 0 : 1));
  auto made = ComponentRegistry::create("Plum");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<Plum*>(made.get()), nullptr);
  EXPECT_EQ(ComponentRegistry::create("Plums"), nullptr);
  EXPECT_EQ(engine::log::count(engine::LogLevel::Warning), 0);
}

}  // namespace
}  // namespace test
