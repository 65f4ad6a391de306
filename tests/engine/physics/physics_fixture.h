// A physics test fixture: one physics step per frame, objects built in code, and a component
// that records the events it receives.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "support/fixture.h"

namespace test {

// Turns each callback into one line of text, made of the callback's name, a space and the name of
// the object its argument carries, so a test can compare whole sequences in order.
class Recorder : public engine::Component {
  ENGINE_COMPONENT(Recorder)
 public:
  std::vector<std::string> events;        // "triggerBegins Tile", "contactEnds Ground", ...
  std::vector<engine::Collision> begins;  // copies of contactBegins arguments
  bool throwOnContact = false;

  void contactBegins(const engine::Collision& c) override {
    record("contactBegins", c);
    begins.push_back(c);
    // Thrown only after the line and the copy are stored, so a call that fails still shows in both
    // lists.
    if (throwOnContact) throw std::runtime_error("handler failed");
  }
  void contactStays(const engine::Collision& c) override { record("contactStays", c); }
  void contactEnds(const engine::Collision& c) override { record("contactEnds", c); }
  void triggerBegins(engine::Collider& c) override { record("triggerBegins", c); }
  void triggerStays(engine::Collider& c) override { record("triggerStays", c); }
  void triggerEnds(engine::Collider& c) override { record("triggerEnds", c); }

  // Matches whole lines: "contactBegins Ground" is counted, "contactBegins" alone gives 0.
  int count(const std::string& what) const {
    int n = 0;
    for (const auto& e : events) n += e == what;
    return n;
  }
  // Events without the stays, which repeat every step.
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    // The search covers the object's name as well, so an object whose name contains "Stays" would
    // vanish from the result.
    for (const auto& e : events)
      if (e.find("Stays") == std::string::npos) out.push_back(e);
    return out;
  }

 private:
  void record(const char* what, const engine::Collision& c) {
    // A collision without an object is still recorded, with "?" as its name.
    events.push_back(std::string(what) + " " + (c.object ? c.object->name() : "?"));
  }
  void record(const char* what, engine::Collider& c) {
    events.push_back(std::string(what) + " " + c.object()->name());
  }
};

class PhysicsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    frameTime = engine::Runtime::kFixedDeltaTime;  // one physics step per frame
  }

  // pos is a place in the world even under a parent: a child put at y 0.5 stays there wherever its
  // parent is. size is the full edge length, so a box at y -3 with height 1 has its top at -2.5.
  engine::SceneObject* box(const std::string& name, engine::Vec3 pos, engine::Vec3 size,
                           bool trigger = false, engine::SceneObject* parent = nullptr) {
    engine::SceneObject* o = scene().createObject(name, parent);
    o->setPosition(pos);
    auto* c = o->addComponent<engine::BoxCollider>();
    c->setSize(size);
    c->setTrigger(trigger);
    return o;
  }
  engine::SceneObject* ball(const std::string& name, engine::Vec3 pos, float radius,
                            engine::SceneObject* parent = nullptr) {
    engine::SceneObject* o = scene().createObject(name, parent);
    o->setPosition(pos);
    o->addComponent<engine::SphereCollider>()->setRadius(radius);
    return o;
  }
  // Boxes and balls have no body of their own until this is called on them.
  engine::RigidBody* body(engine::SceneObject* o, float mass = 1, bool kinematic = false) {
    auto* rb = o->addComponent<engine::RigidBody>();
    rb->setMass(mass);
    rb->setKinematic(kinematic);
    return rb;
  }
  Recorder* recorder(engine::SceneObject* o) { return o->addComponent<Recorder>(); }
  engine::PhysicsWorld& world() { return engine::worldOf(scene()); }
};

}  // namespace test
