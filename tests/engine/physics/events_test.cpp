// Contact and trigger events: begin / stay / end, who receives them, and what they carry.
#include "engine/physics/physics_internal.h"
#include "physics_fixture.h"

namespace test {
using namespace engine;

using EventsTest = PhysicsTest;

TEST_F(EventsTest, KinematicUnitMovedByItsTransformAcrossAStaticTileTriggersBeginStayEnd) {
  SceneObject* tile = box("Tile", {0, 0, 0}, {2, 0.2f, 2}, true);
  SceneObject* unit = box("Unit", {-5, 0, 0}, {1, 1, 1});
  body(unit, 1, true);
  Recorder* onTile = recorder(tile);
  Recorder* onUnit = recorder(unit);

  std::vector<std::pair<std::string, float>> seen;  // the tile's events with the unit's x
  for (int i = 0; i <= 34; ++i) {
    unit->setPosition({-5 + 0.3f * i, 0, 0});
    size_t before = onTile->events.size();
    frames(1);
    for (size_t k = before; k < onTile->events.size(); ++k)
      seen.emplace_back(onTile->events[k], unit->position().x);
  }
  EXPECT_EQ(onTile->changes(),
            (std::vector<std::string>{"triggerBegins Unit", "triggerEnds Unit"}));
  EXPECT_EQ(onUnit->changes(),
            (std::vector<std::string>{"triggerBegins Tile", "triggerEnds Tile"}));
  // The boxes overlap while |x| < 1 + 0.5; the unit moves by 0.3 per step.
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_NEAR(seen.front().second, -1.4f, 1e-4f);
  EXPECT_EQ(seen[1].first, "triggerStays Unit");
  EXPECT_NEAR(seen[9].second, 1.3f, 1e-4f);
  EXPECT_EQ(seen.back().first, "triggerEnds Unit");
  EXPECT_NEAR(seen.back().second, 1.6f, 1e-4f);
  // Pushed as a teleport: the kinematic body made up no velocity from the jumps.
  EXPECT_EQ(unit->getComponent<RigidBody>()->velocity(), Vec3(0));
}

TEST_F(EventsTest, SwitchingOffAnOverlappingObjectEndsItsPairsWithoutEndEvents) {
  enum class How { Deactivate, Destroy, DisableCollider, MoveToOtherScene };
  for (How how : {How::Deactivate, How::Destroy, How::DisableCollider, How::MoveToOtherScene}) {
    SCOPED_TRACE(int(how));
    TearDown();
    SetUp();
    SceneObject* tile = box("Tile", {0, 0, 0}, {2, 0.2f, 2}, true);
    SceneObject* unit = box("Unit", {0, 0.3f, 0}, {1, 1, 1});
    body(unit, 1, true);
    Recorder* onTile = recorder(tile);
    Recorder* onUnit = recorder(unit);
    frames(3);
    ASSERT_EQ(onTile->changes(), std::vector<std::string>{"triggerBegins Unit"});

    switch (how) {
      case How::Deactivate:
        unit->setActive(false);
        break;
      case How::Destroy:
        destroy(unit);
        break;
      case How::DisableCollider:
        unit->getComponent<BoxCollider>()->setEnabled(false);
        break;
      case How::MoveToOtherScene:
        scene().moveObjectTo(unit, rt().createScene("Other"));
        break;
    }
    frames(5);
    EXPECT_EQ(onTile->changes(), std::vector<std::string>{"triggerBegins Unit"});
    if (how != How::Destroy) {
      EXPECT_EQ(onUnit->changes(), std::vector<std::string>{"triggerBegins Tile"});
    }

    if (how == How::Deactivate) {  // back on while still overlapping: a new begin
      unit->setActive(true);
      frames(2);
      EXPECT_EQ(onTile->changes(),
                (std::vector<std::string>{"triggerBegins Unit", "triggerBegins Unit"}));
    }
  }
}

TEST_F(EventsTest, ContactBeginsWithTheNormalTowardsEachReceiver) {
  SceneObject* ground = box("Ground", {0, -0.5f, 0}, {10, 1, 10});
  SceneObject* ballObj = ball("Ball", {0.3f, 2, 0}, 0.5f);
  body(ballObj, 2);
  Recorder* onGround = recorder(ground);
  Recorder* onBall = recorder(ballObj);
  simulate(1.5f);

  ASSERT_EQ(onBall->begins.size(), 1u);
  ASSERT_EQ(onGround->begins.size(), 1u);
  const Collision& seenByBall = onBall->begins[0];
  const Collision& seenByGround = onGround->begins[0];
  ASSERT_FALSE(seenByBall.contacts.empty());
  ASSERT_FALSE(seenByGround.contacts.empty());
  EXPECT_NEAR(seenByBall.contacts[0].normal.y, 1, 1e-3f);     // out of the ground, to the ball
  EXPECT_NEAR(seenByGround.contacts[0].normal.y, -1, 1e-3f);  // from the ball into the ground
  EXPECT_NEAR(seenByBall.contacts[0].point.y, 0, 0.05f);
  EXPECT_NEAR(seenByBall.contacts[0].point.x, 0.3f, 0.05f);
  EXPECT_LE(seenByBall.contacts[0].separation, 0.02f);  // Bullet's contact threshold
  EXPECT_GT(seenByBall.impulse.y, 0);                   // the ground pushed the ball up
  EXPECT_GT(seenByBall.relativeVelocity.y, 4);  // seen from the ball, the ground came up fast
  EXPECT_LT(seenByGround.relativeVelocity.y, -4);

  // Who is who, from each side.
  EXPECT_EQ(seenByBall.object.get(), ground);
  EXPECT_EQ(seenByBall.rigidBodyObject.get(), nullptr);
  EXPECT_EQ(seenByBall.hitObject(), ground);
  EXPECT_EQ(seenByBall.thisCollider.get(), ballObj->getComponent<Collider>());
  EXPECT_EQ(seenByGround.collider.get(), ballObj->getComponent<Collider>());
  EXPECT_EQ(seenByGround.rigidBodyObject.get(), ballObj);
  EXPECT_EQ(seenByGround.rigidBody.get(), ballObj->getComponent<RigidBody>());

  // Resting: stays every step, no flicker into end and begin again.
  EXPECT_GT(onBall->count("contactStays Ground"), 20);
  EXPECT_EQ(onBall->changes(), std::vector<std::string>{"contactBegins Ground"});

  // Lifted away by its transform: the contact ends, and the jump made no velocity.
  ballObj->setPosition({0.3f, 5, 0});
  frames(2);
  EXPECT_EQ(onBall->changes(),
            (std::vector<std::string>{"contactBegins Ground", "contactEnds Ground"}));
  EXPECT_EQ(onGround->changes(),
            (std::vector<std::string>{"contactBegins Ball", "contactEnds Ball"}));
  EXPECT_GT(ballObj->getComponent<RigidBody>()->velocity().y, -1);
}

TEST_F(EventsTest, EventsReachTheColliderObjectAndItsBodyObjectAndAThrowingHandlerIsContained) {
  SceneObject* ground = box("Ground", {0, -0.5f, 0}, {10, 1, 10});
  SceneObject* bottle = scene().createObject("Bottle");
  bottle->setPosition({0, 1, 0});
  body(bottle);
  SceneObject* part = ball("Part", {0, 1, 0}, 0.3f, bottle);
  Recorder* onBody = recorder(bottle);
  Recorder* thrower = recorder(part);
  thrower->throwOnContact = true;
  Recorder* onPart = recorder(part);
  Recorder* onGround = recorder(ground);
  simulate(1);

  EXPECT_EQ(thrower->count("contactBegins Ground"), 1);
  EXPECT_EQ(onPart->count("contactBegins Ground"), 1);  // after the throwing one, same object
  EXPECT_EQ(onBody->count("contactBegins Ground"), 1);
  EXPECT_EQ(onGround->count("contactBegins Bottle"), 0);
  EXPECT_EQ(onGround->count("contactBegins Part"), 1);  // the collider's object is named
  ASSERT_EQ(onGround->begins.size(), 1u);
  EXPECT_EQ(onGround->begins[0].hitObject(), bottle);  // the object hit is the body's
  EXPECT_TRUE(loggedError("Recorder on 'Part': contactBegins: handler failed"));
}

TEST_F(EventsTest, PairsAreDeliveredInTheOrderTheirCollidersWereMadeNotByAddress) {
  SceneObject* tile = box("Tile", {0, 0, 0}, {4, 0.2f, 4}, true);
  Recorder* onTile = recorder(tile);
  for (const char* name : {"U2", "U0", "U1"})
    body(box(name, {0, 5, 0}, {0.5f, 0.5f, 0.5f}), 1, true);
  frames(1);
  for (const char* name : {"U0", "U1", "U2"}) scene().findByName(name)->setPosition({0, 0.2f, 0});
  frames(1);
  EXPECT_EQ(onTile->events,
            (std::vector<std::string>{"triggerBegins U2", "triggerBegins U0", "triggerBegins U1"}));
}

TEST_F(EventsTest, TriggerPairsArePerColliderSoATaggedChildColliderIsReportedOnItsOwn) {
  // A unit whose "Tank" collider is on a child, beside its own pointer collider on the root.
  SceneObject* tile = box("Tile", {0, 0, 0}, {3, 0.2f, 3}, true);
  SceneObject* unit = box("Unit", {0, 0.5f, 0}, {1, 1, 1});
  body(unit, 1, true);
  SceneObject* tank = box("Tank", {0, 0.1f, 0}, {0.8f, 0.4f, 0.8f}, false, unit);
  Recorder* onTile = recorder(tile);
  frames(2);
  EXPECT_EQ(onTile->changes(),
            (std::vector<std::string>{"triggerBegins Unit", "triggerBegins Tank"}));
  EXPECT_EQ(tank->getComponent<Collider>()->attachedRigidBody(), unit->getComponent<RigidBody>());
}

TEST_F(EventsTest, ATriggerOnAFallingBodyFollowsItAndMeetsWhatItPasses) {
  box("Ground", {0, -0.5f, 0}, {10, 1, 10});
  SceneObject* marker = box("Marker", {0, 3, 0}, {0.2f, 0.2f, 0.2f});  // static, in the way
  SceneObject* crate = box("Crate", {3, 6, 0}, {1, 1, 1});
  body(crate);
  SceneObject* sensor = box("Sensor", {0, 5.6f, 0}, {0.5f, 0.5f, 0.5f}, true, crate);
  Recorder* onSensor = recorder(sensor);
  Recorder* onCrate = recorder(crate);
  Recorder* onMarker = recorder(marker);
  simulate(2);
  EXPECT_EQ(onSensor->changes(),
            (std::vector<std::string>{"triggerBegins Marker", "triggerEnds Marker",
                                      "triggerBegins Ground"}));
  EXPECT_EQ(onMarker->changes(),
            (std::vector<std::string>{"triggerBegins Sensor", "triggerEnds Sensor"}));
  // The crate's body object hears its sensor too, and its own solid landing.
  EXPECT_EQ(onCrate->count("triggerBegins Marker"), 1);
  EXPECT_EQ(onCrate->count("contactBegins Ground"), 1);
  EXPECT_NEAR(sensor->position().y, 0.1f, 0.03f);  // resting half in the ground
}

TEST_F(EventsTest, ABodysTriggersNeverPairWithItsOwnShapesButStillMeetOthers) {
  // A jar-like body: a shell, a sense volume around it and a second one inside that.
  SceneObject* jar = box("Jar", {0, 0.5f, 0}, {1, 1, 1});
  body(jar, 2, true);
  SceneObject* around = box("Around", {0, 0.5f, 0}, {1.4f, 1.2f, 1.4f}, true, jar);
  box("Inside", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, true, jar);
  Recorder* onAround = recorder(around);
  frames(3);
  btCollisionWorld& bullet = worldOf(scene()).impl().world;
  EXPECT_EQ(bullet.getPairCache()->getNumOverlappingPairs(), 0) << "nothing of its own pairs";
  EXPECT_TRUE(onAround->events.empty());
  // Something else coming into the volume is met as before.
  SceneObject* ball = this->ball("Ball", {0, 3, 0}, 0.2f);
  body(ball);
  simulate(0.8f);
  EXPECT_EQ(onAround->count("triggerBegins Ball"), 1);
  EXPECT_GT(bullet.getPairCache()->getNumOverlappingPairs(), 0);
}

// Keeps the last stay it was handed, contact points included.
class StayKeeper : public Component {
  ENGINE_COMPONENT(StayKeeper)
 public:
  int stays = 0;
  Collision last;
  void contactStays(const Collision& c) override {
    ++stays;
    last = c;
  }
};

TEST_F(EventsTest, ABodyAsleepOnTheFloorKeepsItsStaysAndEndsWhenWokenApart) {
  SceneObject* floor = box("Floor", {0, 0, 0}, {10, 1, 10});
  SceneObject* crate = box("Crate", {0, 1.2f, 0}, {1, 1, 1});
  RigidBody* rb = body(crate);
  Recorder* onFloor = recorder(floor);
  auto* keeper = crate->addComponent<StayKeeper>();
  for (int i = 0; i < 400 && !rb->isSleeping(); ++i) frames(1);
  ASSERT_TRUE(rb->isSleeping());
  frames(1);
  const Collision first = keeper->last;
  ASSERT_FALSE(first.contacts.empty());

  // Asleep: a stay every step on both sides, with the contact as it was.
  int stays = keeper->stays, floorStays = onFloor->count("contactStays Crate");
  frames(10);
  EXPECT_TRUE(rb->isSleeping());
  EXPECT_EQ(keeper->stays, stays + 10);
  EXPECT_EQ(onFloor->count("contactStays Crate"), floorStays + 10);
  EXPECT_EQ(keeper->last.object.get(), floor);
  ASSERT_EQ(keeper->last.contacts.size(), first.contacts.size());
  for (size_t k = 0; k < first.contacts.size(); ++k) {
    EXPECT_EQ(keeper->last.contacts[k].point, first.contacts[k].point);
    EXPECT_NEAR(keeper->last.contacts[k].normal.y, 1, 1e-4f);  // from the floor to the crate
  }

  // A listener that joins while they sleep hears the stays too.
  Recorder* late = recorder(crate);
  frames(2);
  EXPECT_EQ(late->count("contactStays Floor"), 2);

  // Woken and lifted clear: the pair ends on both sides.
  rb->wakeUp();
  crate->setPosition({0, 5, 0});
  frames(2);
  EXPECT_EQ(onFloor->changes(),
            (std::vector<std::string>{"contactBegins Crate", "contactEnds Crate"}));
  EXPECT_EQ(late->changes(), std::vector<std::string>{"contactEnds Floor"});
}

TEST_F(EventsTest, AListenerThatComesToRestInAWorldAtRestKeepsHearingItsStays) {
  SceneObject* floor = box("Floor", {0, 0, 0}, {10, 1, 10});
  SceneObject* crate = box("Crate", {-2, 1.2f, 0}, {1, 1, 1});
  RigidBody* resting = body(crate);
  // A listener held asleep in the air, touching nothing, while the crate settles unheard.
  SceneObject* ear = box("Ear", {2, 4, 0}, {1, 1, 1});
  RigidBody* falling = body(ear);
  Recorder* onEar = recorder(ear);
  frames(1);
  falling->sleep();
  for (int i = 0; i < 400 && !resting->isSleeping(); ++i) frames(1);
  ASSERT_TRUE(resting->isSleeping());
  frames(5);
  ASSERT_TRUE(onEar->events.empty());

  falling->wakeUp();  // nothing added or switched on: only Bullet's state changes
  for (int i = 0; i < 600 && !(falling->isSleeping() && onEar->count("contactBegins Floor")); ++i)
    frames(1);
  ASSERT_TRUE(falling->isSleeping());
  ASSERT_TRUE(resting->isSleeping());
  int stays = onEar->count("contactStays Floor");
  frames(10);
  EXPECT_EQ(onEar->count("contactStays Floor"), stays + 10);
  EXPECT_EQ(onEar->changes(), std::vector<std::string>{"contactBegins Floor"});
  (void)floor;
}

TEST_F(EventsTest, SleepingPairsPartWhenAStaticSideIsSwitchedOffOrATriggerMovedAway) {
  enum class How { DisableFloor, TriggerVolumeMoved };
  for (How how : {How::DisableFloor, How::TriggerVolumeMoved}) {
    SCOPED_TRACE(int(how));
    TearDown();
    SetUp();
    SceneObject* floor = box("Floor", {0, 0, 0}, {10, 1, 10});
    SceneObject* zone = box("Zone", {0, 1, 0}, {4, 2, 4}, true);
    SceneObject* crate = box("Crate", {0, 1.2f, 0}, {1, 1, 1});
    RigidBody* rb = body(crate);
    Recorder* onCrate = recorder(crate);
    for (int i = 0; i < 400 && !rb->isSleeping(); ++i) frames(1);
    ASSERT_TRUE(rb->isSleeping());
    int zoneStays = onCrate->count("triggerStays Zone");
    frames(3);
    EXPECT_EQ(onCrate->count("triggerStays Zone"), zoneStays + 3);  // asleep inside the volume

    std::string ended = how == How::TriggerVolumeMoved ? "triggerEnds Zone" : "contactEnds Floor";
    if (how == How::DisableFloor) floor->getComponent<BoxCollider>()->setEnabled(false);
    if (how == How::TriggerVolumeMoved) zone->setPosition({30, 1, 0});
    frames(60);
    // Switched off, the floor's pair ends without an event, as every pair of what goes.
    EXPECT_EQ(onCrate->count(ended), how == How::DisableFloor ? 0 : 1);
    int stays =
        onCrate->count(how == How::TriggerVolumeMoved ? "triggerStays Zone" : "contactStays Floor");
    frames(3);
    EXPECT_EQ(
        onCrate->count(how == How::TriggerVolumeMoved ? "triggerStays Zone" : "contactStays Floor"),
        stays);
  }
}

}  // namespace test
