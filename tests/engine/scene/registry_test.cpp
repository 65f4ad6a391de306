/*
 * Checks how component types are registered by name and created from that name. The registry is
 * shared by the whole process and outlasts a test, so the tests allow for types registered earlier
 * and restore what they replace. Two classes that claim one name show the difference between a
 * harmless repeat and a takeover.
 */
#include "engine/scene/registry.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace test {
namespace {
using engine::ComponentRegistry;

struct Plum : engine::Component {
  ENGINE_COMPONENT(Plum)
};
// Another type that claims Plum's name.
struct FakePlum : engine::Component {
  static const char* staticTypeName() { return "Plum"; }
  const char* typeName() const override { return "Plum"; }
  std::unique_ptr<engine::Component> cloneComponent() const override {
    return std::make_unique<FakePlum>(*this);
  }
};

class RegistryTest : public EngineTest {};

TEST_F(RegistryTest, TheEnginesListNamesItsTypesAndRegisteringAgainChangesNothing) {
  auto before = ComponentRegistry::names();  // the fixture registered the list once already
  for (const char* name : {"BoxCollider", "RigidBody", "Camera", "MeshRenderer", "Canvas", "Button",
                           "TableTween", "AudioSource"})
    EXPECT_TRUE(ComponentRegistry::has(name)) << name;
  engine::registerComponents();
  engine::registerComponent<Plum>();
  engine::registerComponent<Plum>();
  auto after = ComponentRegistry::names();
  // Plum may already be listed if another test ran first, so the list grows by one only when the
  // name was absent before.
  EXPECT_EQ(after.size(),
            before.size() + (std::count(before.begin(), before.end(), "Plum") ? 0 : 1));
  auto made = ComponentRegistry::create("Plum");
  ASSERT_NE(made, nullptr);
  // The cast tells the classes apart where the name cannot, since FakePlum also answers "Plum".
  EXPECT_NE(dynamic_cast<Plum*>(made.get()), nullptr);
  EXPECT_EQ(ComponentRegistry::create("Plums"), nullptr);
  EXPECT_EQ(engine::log::count(engine::LogLevel::Warning), 0);
}

TEST_F(RegistryTest, AnotherTypeUnderATakenNameReplacesItWithAWarning) {
  engine::registerComponent<Plum>();
  engine::registerComponent<FakePlum>();
  EXPECT_TRUE(logged("registry: component type 'Plum' registered again by another type"));
  EXPECT_NE(dynamic_cast<FakePlum*>(ComponentRegistry::create("Plum").get()), nullptr);
  engine::registerComponent<Plum>();  // put back for the other tests
}

}  // namespace
}  // namespace test
