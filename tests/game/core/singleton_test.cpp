// The lazily found or made manager instance of Singleton<T>.
#include "game/core/singleton.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace {

// Exercises a lazily created singleton component through a minimal probe type: lookup, creation on
// demand, rejection of duplicates, and survival across a scene load. The recorded instance and the
// verbose flag are static, so they are shared by every probe in a test. Tests either let
// instance() create the object or build one with addProbe, then step frames so that destruction or
// loading takes effect before looking again.
class ProbeManager : public game::Singleton<ProbeManager> {
  ENGINE_COMPONENT(ProbeManager)
};

class SingletonTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The flag is static, so a test that turned it on would otherwise leave it on for the next
    // one.
    ProbeManager::verbose = false;
  }
  int objectsNamed(std::string_view name) {
    int n = 0;
    scene().forEachObject([&](engine::SceneObject* o) { n += o->name() == name; }, true);
    return n;
  }
  // An object whose ProbeManager wakes after `keepAlive` was set.
  ProbeManager* addProbe(const char* name, bool keepAlive = false) {
    // The object is switched off before the component is added, which holds back its wake until
    // setActive(true). By then keepAlive is set and the wake code can read it.
    engine::SceneObject* o = scene().createObject(name);
    o->setActive(false);
    auto* p = o->addComponent<ProbeManager>();
    p->keepAlive = keepAlive;
    o->setActive(true);
    return p;
  }
};

TEST_F(SingletonTest, InstanceWithNoneInTheSceneMakesExactlyOneNamedAfterTheType) {
  EXPECT_FALSE(ProbeManager::isInstanceAlive());
  EXPECT_FALSE(ProbeManager::isInstanceAlive()) << "asking does not make one";
  EXPECT_EQ(objectsNamed("ProbeManager"), 0);
  ProbeManager* first = ProbeManager::instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->object()->name(), "ProbeManager");
  EXPECT_EQ(ProbeManager::instance(), first);
  EXPECT_EQ(objectsNamed("ProbeManager"), 1);
  EXPECT_TRUE(ProbeManager::isInstanceAlive());
}

TEST_F(SingletonTest, WakeRecordsTheFirstAndDestroysADuplicate) {
  ProbeManager::verbose = true;
  ProbeManager* a = addProbe("A");
  EXPECT_TRUE(logged("SingleAccessPoint instance found ProbeManager"));
  ProbeManager* b = addProbe("B");
  EXPECT_TRUE(logged("SingleAccessPoint, Destroy duplicate instance B of A"));
  // B is looked up only after a frame has passed, since the log line alone does not show that the
  // object is gone.
  frames(1);
  EXPECT_EQ(ProbeManager::instance(), a);
  EXPECT_EQ(scene().findByName("B"), nullptr);
  (void)b;
}

TEST_F(SingletonTest, DestroyedInstanceIsFoundAgainBySearch) {
  ProbeManager* a = addProbe("A");
  ASSERT_EQ(ProbeManager::instance(), a);
  scene().destroy(a->object());
  frames(1);
  EXPECT_FALSE(ProbeManager::isInstanceAlive());
  // One added while another was recorded is not an instance until a search finds it.
  engine::SceneObject* c = scene().createObject("C");
  // C stays inactive, so its probe neither wakes and records itself nor turns up in the search,
  // and instance() has to make a new object.
  c->setActive(false);
  auto* probe = c->addComponent<ProbeManager>();
  ProbeManager* made = ProbeManager::instance();
  EXPECT_EQ(made->object()->name(), "ProbeManager") << "inactive objects are not searched";
  EXPECT_NE(made, probe);
}

TEST_F(SingletonTest, KeepAliveSurvivesASceneLoad) {
  ASSERT_TRUE(rt().loadSceneList());
  ProbeManager* kept = addProbe("Kept", true);
  EXPECT_TRUE(kept->object()->keepAlive());
  ASSERT_TRUE(rt().loadSceneNow(0));
  frames(1);
  EXPECT_TRUE(ProbeManager::isInstanceAlive());
  EXPECT_EQ(ProbeManager::instance(), kept);
}

}  // namespace
