// The engine's list of its component types, registered above every module.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/scene/registry.h"
#include "support/fixture.h"

namespace test {
namespace {
using engine::ComponentRegistry;

// A name no other suite uses: the browser build runs every suite in one process, one registry.
struct Damson : engine::Component {
  ENGINE_COMPONENT(Damson)
};

class RegistrationTest : public EngineTest {};

TEST_F(RegistrationTest, TheEnginesListNamesItsTypesAndRegisteringAgainChangesNothing) {
  auto before = ComponentRegistry::names();  // the fixture registered the list once already
  for (const char* name : {"BoxCollider", "RigidBody", "Camera", "MeshRenderer", "Canvas", "Button",
                           "TableTween", "AudioSource"})
    EXPECT_TRUE(ComponentRegistry::has(name)) << name;
  engine::registerComponents();
  engine::registerComponent<Damson>();
  engine::registerComponent<Damson>();
  auto after = ComponentRegistry::names();
  EXPECT_EQ(after.size(),
            before.size() + (std::count(before.begin(), before.end(), "Damson") ? 0 : 1));
  auto made = ComponentRegistry::create("Damson");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<Damson*>(made.get()), nullptr);
  EXPECT_EQ(ComponentRegistry::create("Damsons"), nullptr);
  EXPECT_EQ(engine::log::count(engine::LogLevel::Warning), 0);
}

}  // namespace
}  // namespace test
