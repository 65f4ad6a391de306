// Searches by type and by tag answer from the scene's index: after any sequence of tree edits
// they must find what a depth-first walk over the active objects finds, in the same order.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/scene_fixture.h"

namespace test {
using namespace engine;

// Marker and its subclass let the checks cover searches by a base type, which must also return
// SubMarker components.
class Marker : public Component {
  ENGINE_COMPONENT(Marker)
};
class SubMarker : public Marker {
  ENGINE_COMPONENT(SubMarker)
};
class Other : public Component {
  ENGINE_COMPONENT(Other)
};

using SearchTest = SceneFixture;

// What the searches must return: the active, not destroyed objects, depth first.
template <class T>
std::vector<T*> walkForType(const Scene& s) {
  std::vector<T*> out;
  // Each component is tested by dynamic_cast, so a SubMarker counts as a Marker, and an object
  // with two markers gives two entries in component order.
  s.forEachObject([&](SceneObject* o) {
    for (const auto& c : o->components())
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  });
  return out;
}
std::vector<SceneObject*> walkForTag(const Scene& s, const std::string& tag) {
  std::vector<SceneObject*> out;
  s.forEachObject([&](SceneObject* o) {
    if (o->tag() == tag) out.push_back(o);
  });
  return out;
}

// Comparing whole vectors checks order as well as content. The single-result searches must give
// the first entry of the walk, or null when the walk finds nothing.
void expectSameAsWalk(const Scene& s, const std::string& step) {
  SCOPED_TRACE(step);
  auto markers = walkForType<Marker>(s);
  EXPECT_EQ(s.findObjectsOfType<Marker>(), markers);
  EXPECT_EQ(s.findObjectOfType<Marker>(), markers.empty() ? nullptr : markers.front());
  auto subs = walkForType<SubMarker>(s);
  EXPECT_EQ(s.findObjectsOfType<SubMarker>(), subs);
  EXPECT_EQ(s.findObjectsOfType<Other>(), walkForType<Other>(s));
  for (const std::string tag : {"Tile", "Bottle", "Untagged"}) {
    auto tagged = walkForTag(s, tag);
    EXPECT_EQ(s.findAllWithTag(tag), tagged) << tag;
    EXPECT_EQ(s.findWithTag(tag), tagged.empty() ? nullptr : tagged.front()) << tag;
  }
}

TEST_F(SearchTest, RandomTreeEditsLeaveSearchesEqualToADepthFirstWalk) {
  Scene& other = loop().createScene("Other");
  // The fixed seed makes every run perform the same sequence of edits, so a failing step can be
  // reproduced.
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  const char* tags[] = {"Tile", "Bottle", "Untagged"};
  std::vector<Ref<SceneObject>> pool;
  // The pool only grows; references that no longer resolve and objects already being destroyed are
  // filtered out here before an edit picks its target.
  auto live = [&] {
    std::vector<SceneObject*> v;
    for (auto& r : pool)
      if (SceneObject* o = r.get(); o && !o->isDestroying()) v.push_back(o);
    return v;
  };
  for (int i = 0; i < 6; ++i) pool.emplace_back(scene().createObject("root" + std::to_string(i)));

  for (int step = 0; step < 2000; ++step) {
    std::vector<SceneObject*> objs = live();
    // A new object keeps objs non-empty, because pick(0) would take a remainder by zero.
    if (objs.empty()) objs.push_back(scene().createObject("fresh"));
    SceneObject* o = objs[pick(objs.size())];
    std::string what;
    // Two of the eleven cases add a child and only one destroys, which helps the trees grow.
    switch (pick(11)) {
      case 0:
      case 1:
        what = "child";
        pool.emplace_back(o->scene()->createObject("c" + std::to_string(step), o));
        break;
      case 2:
        what = "marker";
        if (pick(2))
          o->addComponent<Marker>();
        else
          o->addComponent<SubMarker>();
        break;
      case 3:
        what = "other";
        o->addComponent<Other>();
        break;
      case 4:
        what = "active";
        o->setActive(!o->activeSelf());
        break;
      case 5:
        what = "tag";
        o->setTag(tags[pick(3)]);
        break;
      case 6: {
        what = "parent";
        SceneObject* to = objs[pick(objs.size())];
        // Parent and child must share a scene, and the new parent must not lie below o, or the
        // tree would contain a cycle. One time in four the parent is null instead.
        if (to->scene() == o->scene() && !to->isChildOf(o)) o->setParent(pick(4) ? to : nullptr);
        break;
      }
      case 7:
        what = "destroy";
        // No frame ends here, so the comparison below runs while the object is still waiting to be
        // removed.
        destroy(o);
        break;
      case 8:
        what = "frame";
        endFrame();  // destroyed objects go
        break;
      case 9:
        what = "move";
        // Only objects without a parent are moved, each to whichever of the two scenes it is not
        // in.
        if (!o->parent()) o->scene()->moveObjectTo(o, o->scene() == &other ? scene() : other);
        break;
      case 10:
        what = "copy";
        if (o->scene() == &scene()) pool.emplace_back(scene().instantiate(*o));
        break;
    }
    // Both scenes are compared after each edit, since a move changes two of them at once.
    expectSameAsWalk(scene(), std::to_string(step) + " " + what);
    expectSameAsWalk(other, std::to_string(step) + " " + what + " (other)");
    // Stopping at the first mismatch leaves the trace naming the edit that caused it.
    if (HasFailure()) return;
  }
}

TEST_F(SearchTest, ASearchFindsATypeThatAppearsOnlyAfterItsFirstSearch) {
  // This search runs before any SubMarker exists, so the later ones must pick up a type first seen
  // after it was asked for.
  EXPECT_TRUE(scene().findObjectsOfType<SubMarker>().empty());
  SceneObject* o = scene().createObject("a");
  o->setActive(false);
  // Added to an inactive object, the component must stay hidden until the activation, then be
  // found by its base type and its own.
  auto* m = o->addComponent<SubMarker>();
  EXPECT_EQ(scene().findObjectOfType<Marker>(), nullptr);
  o->setActive(true);
  EXPECT_EQ(scene().findObjectOfType<Marker>(), m);
  EXPECT_EQ(scene().findObjectsOfType<SubMarker>(), std::vector<SubMarker*>{m});
  // Inactive objects only when asked, by walking the tree.
  o->setActive(false);
  EXPECT_TRUE(scene().findObjectsOfType<Marker>().empty());
  EXPECT_EQ(scene().findObjectsOfType<Marker>(true), std::vector<Marker*>{m});
}

}  // namespace test
