/*
 * Builds small object trees in a fixture scene and checks how destroying, copying, moving, turning
 * and searching them behaves. Expected positions and directions are worked out by hand and
 * compared within a small tolerance, while references and lookups are compared by address.
 * Destroyed objects stay until endFrame(), so tests that destroy something call it before they
 * look at the result. The component classes here exist to give copies references to remap and to
 * give lookups by type some awkward class shapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "engine/platform/math.h"
#include "support/scene_fixture.h"

namespace test {
namespace {

// References of each kind, for copies to remap.
class Probe : public engine::Component {
  ENGINE_COMPONENT(Probe)
 public:
  engine::Ref<engine::SceneObject> other;
  engine::Ref<Probe> otherProbe;
  std::vector<engine::Ref<engine::SceneObject>> list;

  void fields(engine::FieldVisitor& v) override {
    v.field("other", other);
    v.field("otherProbe", otherProbe);
    v.field("list", list);
  }
};

using engine::Quat;
using engine::SceneObject;
using engine::Vec3;

using SceneTest = SceneFixture;

// Compares each axis by itself with an absolute tolerance, since composed float transforms seldom
// come out exact.
void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(SceneTest, DestroyingSomeRootsKeepsTheOthersInTheirOrder) {
  std::vector<SceneObject*> roots;
  for (int i = 0; i < 6; ++i) roots.push_back(scene().createObject("r" + std::to_string(i)));
  engine::Ref<SceneObject> kept(roots[5]);
  // The first root and two neighbours in the middle go, so the survivors have to close gaps of
  // different sizes.
  for (int i : {0, 2, 3}) engine::destroy(roots[size_t(i)]);
  endFrame();
  std::vector<std::string> names;
  for (SceneObject* r : scene().roots()) names.push_back(r->name());
  EXPECT_EQ(names, (std::vector<std::string>{"r1", "r4", "r5"}));
  // r5 has moved from sixth to third in the list, yet the handle still resolves to the same object
  // at the same address.
  EXPECT_EQ(kept.get(), roots[5]);
}

TEST_F(SceneTest, CopiesRemapInnerReferencesAndKeepOuterOnes) {
  SceneObject* outside = scene().createObject("Outside");
  SceneObject* orig = scene().createObject("Orig");
  SceneObject* child = scene().createObject("Child", orig);
  auto* childProbe = child->addComponent<Probe>();
  // This points out of the tree that will be copied, so the copy must keep it; rootProbe's two
  // references below point into the tree and must follow the copy.
  childProbe->other = outside;
  auto* rootProbe = orig->addComponent<Probe>();
  rootProbe->other = child;
  rootProbe->otherProbe = childProbe;
  // One outer, one inner and one null entry, so the copy has to decide for each element and keep
  // the list's length and order.
  rootProbe->list = {outside, child, nullptr};
  SceneObject* copy = scene().instantiate(*orig, {5, 0, 0}, engine::kIdentity);
  auto* p = copy->getComponent<Probe>();
  SceneObject* copyChild = copy->find("Child");
  ASSERT_NE(copyChild, nullptr);
  EXPECT_EQ(p->other.get(), copyChild);
  EXPECT_EQ(p->otherProbe.get(), copyChild->getComponent<Probe>());
  ASSERT_EQ(p->list.size(), 3u);
  EXPECT_EQ(p->list[0].get(), outside);
  EXPECT_EQ(p->list[1].get(), copyChild);
  EXPECT_FALSE(p->list[2]);
  EXPECT_EQ(copyChild->getComponent<Probe>()->other.get(), outside);
  EXPECT_EQ(orig->getComponent<Probe>()->other.get(), orig->find("Child")) << "source untouched";
}

TEST_F(SceneTest, TransformsComposeThroughParents) {
  SceneObject* parent = scene().createObject("p");
  SceneObject* child = scene().createObject("c", parent);
  parent->setPosition({1, 0, 0});
  parent->setLocalEulerAngles({0, 90, 0});
  parent->setLocalScale({2, 2, 2});
  // The scale makes this (0, 0, 2), the quarter turn about y makes it (2, 0, 0), and the parent's
  // position adds 1 to x.
  child->setLocalPosition({0, 0, 1});
  expectNear(child->position(), {3, 0, 0});  // +z turned to +x, scaled by 2
  child->setPosition({1, 5, 0});
  // Undone in reverse: (1, 5, 0) less the parent's position is (0, 5, 0), the turn about y leaves
  // it alone, and halving gives 2.5.
  expectNear(child->localPosition(), {0, 2.5f, 0});
  // Passing true keeps the world placement, so the parent's scale of 2 ends up in the child
  // itself.
  child->setParent(nullptr, true);
  expectNear(child->position(), {1, 5, 0});
  expectNear(child->lossyScale(), {2, 2, 2});
}

TEST_F(SceneTest, EulerAnglesFollowOneConvention) {
  struct Case {
    Vec3 euler;
    Vec3 forward;  // where +z ends up
    Vec3 up;       // where +y ends up
  };
  const Case cases[] = {
      {{0, 90, 0}, {1, 0, 0}, {0, 1, 0}},
      {{90, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      {{0, 0, 90}, {0, 0, 1}, {-1, 0, 0}},
      {{90, 90, 0}, {0, -1, 0}, {1, 0, 0}},  // z, then x, then y
  };
  for (const Case& c : cases) {
    Quat q = engine::quatFromEuler(c.euler);
    expectNear(q * engine::kForward, c.forward);
    expectNear(q * engine::kUp, c.up);
  }
  const Vec3 roundTrip[] = {{10, 20, 30}, {350, 5, 270}, {-30, -45, 0}, {0, 0, 0}, {80, 190, 10}};
  for (Vec3 e : roundTrip) {
    // The angles may come back as another set for the same rotation, at least because they are
    // brought into 0 to 360, so the rotations are compared and not the numbers.
    Vec3 back = engine::eulerFromQuat(engine::quatFromEuler(e));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(back[i], 0.f);
      EXPECT_LT(back[i], 360.f);
    }
    Quat a = engine::quatFromEuler(e), b = engine::quatFromEuler(back);
    // A quaternion and its negative stand for the same rotation, so the dot product may be 1 or
    // -1.
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.f, 1e-4f) << e.x << "," << e.y << "," << e.z;
  }
}

TEST_F(SceneTest, LookAtAndRotateInLocalOrWorldSpace) {
  SceneObject* o = scene().createObject("o");
  o->setPosition({0, 0, 0});
  o->lookAt({10, 0, 0});
  expectNear(o->forward(), {1, 0, 0});
  o->setRotation(engine::quatFromEuler({0, 0, 90}));  // up now points to -x
  o->rotate(engine::kUp, 90, engine::Space::Self);    // about its own up (-x)
  expectNear(o->forward(), {0, 1, 0});
  o->setRotation(engine::quatFromEuler({0, 0, 90}));
  // The same turn about the world's +y takes +z to +x; about the object's own up it took +z to +y.
  o->rotate(engine::kUp, 90, engine::Space::World);
  expectNear(o->forward(), {1, 0, 0});
}

TEST_F(SceneTest, SearchesInChildrenAndParentsSkipInactiveUnlessAsked) {
  SceneObject* root = scene().createObject("root");
  SceneObject* mid = scene().createObject("mid", root);
  SceneObject* leaf = scene().createObject("leaf", mid);
  auto* p = leaf->addComponent<Probe>();
  EXPECT_EQ(root->getComponentInChildren<Probe>(), p);
  EXPECT_EQ(leaf->getComponentInParent<Probe>(), p);
  // Only the middle object is switched off, yet the leaf below it counts as inactive too.
  mid->setActive(false);
  EXPECT_EQ(root->getComponentInChildren<Probe>(), nullptr);
  EXPECT_EQ(root->getComponentInChildren<Probe>(true), p);
  EXPECT_EQ(root->getComponentsInChildren<Probe>(true).size(), 1u);
}

// A second base ahead of Component puts the component part of the object at an offset.
struct Labelled {
  virtual ~Labelled() = default;
  int label = 7;
};
class LabelledPart : public Labelled, public engine::Component {
  ENGINE_COMPONENT(LabelledPart)
};
class SubProbe : public Probe {
  ENGINE_COMPONENT(SubProbe)
};
// Each N makes a distinct class, which is a cheap way to get many concrete types.
template <int N>
class Filler : public engine::Component {
  ENGINE_COMPONENT(Filler)
};
// The fold over the comma adds one component for each number, in ascending order.
template <int... N>
void addFillers(SceneObject* o, std::integer_sequence<int, N...>) {
  (o->addComponent<Filler<N>>(), ...);
}

// Lookups by type remember, per concrete class, what the cast gave: a class of another kind, a
// subclass, an interface at an offset, and more classes than the memory holds must all still be
// answered as the cast answers.
TEST_F(SceneTest, LookupsByTypeAnswerAsTheCastDoesForEveryKindOfClass) {
  SceneObject* root = scene().createObject("root");
  SceneObject* o = scene().createObject("o", root);
  addFillers(o, std::make_integer_sequence<int, 40>{});
  auto* part = o->addComponent<LabelledPart>();
  auto* sub = o->addComponent<SubProbe>();
  auto* probe = root->addComponent<Probe>();
  // The first pass can fill the memory and the second can be answered from it, so both must give
  // the same results.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Labelled* asLabelled = o->getComponent<Labelled>();
    ASSERT_EQ(asLabelled, static_cast<Labelled*>(part));
    EXPECT_EQ(asLabelled->label, 7);
    EXPECT_EQ(o->getComponent<LabelledPart>(), part);
    EXPECT_EQ(o->getComponent<Probe>(), sub);
    EXPECT_EQ(o->getComponents<Probe>(), (std::vector<Probe*>{sub}));
    EXPECT_EQ(o->getComponent<Filler<39>>(), o->getComponents<Filler<39>>().front());
    // 40 fillers plus the LabelledPart and the SubProbe.
    EXPECT_EQ(o->getComponents<engine::Component>().size(), 42u);
    EXPECT_EQ(root->getComponentInParent<Probe>(), probe);
    EXPECT_EQ(o->getComponentInParent<LabelledPart>(), part);
    EXPECT_EQ(root->getComponentsInChildren<Probe>(),
              (std::vector<Probe*>{probe, static_cast<Probe*>(sub)}));
    // The fillers run from 0 to 39, so this class is on no object and the lookup must give null.
    EXPECT_EQ(o->getComponent<Filler<40>>(), nullptr);
  }
}

// A child placed in world space inverts its parent's transform, which is kept between moves.
TEST_F(SceneTest, ChildPlacedInWorldSpaceFollowsEachMoveOfItsParent) {
  SceneObject* parent = scene().createObject("parent");
  SceneObject* child = scene().createObject("child", parent);
  struct Move {
    Vec3 at;
    Vec3 euler;
    Vec3 scale;
  };
  // Each row changes something from the one before, the third only the scale, so an inverse kept
  // from the previous row would put the child in the wrong place.
  const Move moves[] = {{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
                        {{3, -1, 2}, {0, 90, 0}, {1, 1, 1}},
                        {{3, -1, 2}, {0, 90, 0}, {2, 0.5f, 1}},
                        {{-4, 0, 1}, {30, 0, 45}, {1, 1, 1}}};
  const Vec3 want{1, 2, 3};
  for (const Move& m : moves) {
    parent->setPosition(m.at);
    parent->setRotation(engine::quatFromEuler(m.euler));
    parent->setLocalScale(m.scale);
    child->setPosition(want);
    expectNear(child->position(), want);
    expectNear(parent->inverseTransformPoint(want), child->localPosition());
    // The parent has not moved since the last placement, so this one may use the kept transform
    // again.
    child->setPosition(want + Vec3(1, 0, 0));
    expectNear(child->position(), want + Vec3(1, 0, 0));
  }
}

TEST_F(SceneTest, HandlesOfDestroyedTargetsStayNullAfterTheSlotIsReused) {
  SceneObject* a = scene().createObject("a");
  engine::Ref<SceneObject> ref(a);
  engine::destroy(a);
  endFrame();
  // New objects may take over the freed slot; the old handle must then stay null and not name one
  // of them.
  for (int i = 0; i < 10; ++i) scene().createObject("filler");
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref.get(), nullptr);
}

}  // namespace
}  // namespace test
