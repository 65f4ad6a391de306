/*
 * Registers two component types under the same name, one after the other, and checks that the
 * second is logged as a replacement and is the one create() then builds.
 */
#include "engine/scene/registry.h"

#include <gtest/gtest.h>

#include "support/scene_fixture.h"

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

using RegistryTest = SceneFixture;

TEST_F(RegistryTest, AnotherTypeUnderATakenNameReplacesItWithAWarning) {
  engine::registerComponent<Plum>();
  engine::registerComponent<FakePlum>();
  EXPECT_TRUE(logged("registry: component type 'Plum' registered again by another type"));
  // The cast tells which class was built; the name cannot, as both types share it.
  EXPECT_NE(dynamic_cast<FakePlum*>(ComponentRegistry::create("Plum").get()), nullptr);
  engine::registerComponent<Plum>();  // put back for the other tests
}

}  // namespace
}  // namespace test
