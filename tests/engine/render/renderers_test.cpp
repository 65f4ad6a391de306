/*
 * Checks the components that give a scene object its look: meshes with materials, lines, particle
 * systems and animation players. Objects come from JSON or are built in code. Tests of things that
 * move then set frameTime and run frames, so expected ages, poses and counts follow from simple
 * sums. Results are read back from component state, baked geometry and the log. Bad content is
 * expected to leave an error that names its source, with the rest of the scene still usable.
 */
#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/render/render.h"
#include "support/fixture.h"

using namespace engine;

namespace {

class RenderersTest : public test::EngineTest {
 protected:
  void TearDown() override {
    // Meshes are registered for the whole process, so one defined here, such as "crate", would
    // otherwise still be found by later tests.
    Mesh::clearRegistry();
    EngineTest::TearDown();
  }
};

// ---- meshes and materials

TEST_F(RenderersTest, EveryRendererOwnsItsMaterialSoTheTemplateNeverChanges) {
  ASSERT_TRUE(SceneLoader::defineTemplate("highlight", R"({"name": "Highlight", "components": [
      {"type": "MeshRenderer", "mesh": "plane",
       "material": {"shader": "Diffuse", "color": [0, 1, 0, 1]}}]})"));
  TemplateRef t = SceneLoader::getTemplate("highlight");
  ASSERT_TRUE(t);
  SceneObject* a = instantiate(t, {0, 0, 0}, kIdentity);
  SceneObject* b = instantiate(t, {1, 0, 0}, kIdentity);
  auto* ra = a->getComponent<MeshRenderer>();
  auto* rb = b->getComponent<MeshRenderer>();
  // Changes the material in place through the returned reference. If the copies or the template
  // shared it, the green checks below would see red.
  ra->material().color = {1, 0, 0, 1};
  EXPECT_EQ(ra->material().color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(rb->material().color, (Color{0, 1, 0, 1}));
  EXPECT_EQ(t.get()->getComponent<MeshRenderer>()->material().color, (Color{0, 1, 0, 1}));
  // A copy of the changed object starts from the changed colour, then goes its own way.
  SceneObject* c = instantiate(*a, {2, 0, 0}, kIdentity);
  auto* rc = c->getComponent<MeshRenderer>();
  EXPECT_EQ(rc->material().color, (Color{1, 0, 0, 1}));
  rc->material().color.a = 0.5f;
  // The alpha of the copy was changed to 0.5, and the object it was copied from must still have 1.
  EXPECT_EQ(ra->material().color.a, 1);
  EXPECT_EQ(rc->mesh(), ra->mesh());  // the mesh itself is shared, it never changes
}

TEST_F(RenderersTest, ShadersAreFoundByNameAndUnknownOnesFallBackLogged) {
  const Shader* diffuse = ShaderRegistry::find("Diffuse");
  ASSERT_NE(diffuse, nullptr);
  EXPECT_TRUE(diffuse->lit());
  EXPECT_FALSE(diffuse->transparent());
  Material m(*diffuse);
  EXPECT_EQ(m.shader, "Diffuse");
  EXPECT_FALSE(m.isTransparent());
  EXPECT_TRUE(Material("Transparent").isTransparent());
  Material flagged("Unlit");
  // The flag on the material is enough by itself, whatever its shader says.
  flagged.transparent = true;
  EXPECT_TRUE(flagged.isTransparent());
  // A plain lookup returns null for a misspelt name. The fallback to "Diffuse" and its error come
  // from the material when it resolves its shader.
  EXPECT_EQ(ShaderRegistry::find("Difuse"), nullptr);
  EXPECT_EQ(Material("Difuse").shaderRef().name(), "Diffuse");
  EXPECT_TRUE(loggedError("unknown shader 'Difuse'"));
}

TEST_F(RenderersTest, PrimitivesAreClosedAndSizedAsDocumented) {
  struct Case {
    const char* name;
    Vec3 size;
  };
  // Sizes are full extents, not half sizes. The cylinder and capsule are 2 high, the plane has no
  // height and the quad no depth.
  for (const Case& c :
       {Case{"box", {1, 1, 1}}, Case{"roundedBox", {1, 1, 1}}, Case{"sphere", {1, 1, 1}},
        Case{"cylinder", {1, 2, 1}}, Case{"capsule", {1, 2, 1}}, Case{"plane", {10, 0, 10}},
        Case{"quad", {1, 1, 0}}}) {
    SCOPED_TRACE(c.name);
    auto m = Mesh::find(c.name);
    ASSERT_NE(m, nullptr);
    Vec3 size = m->bounds().size();
    EXPECT_NEAR(size.x, c.size.x, 1e-3f);
    EXPECT_NEAR(size.y, c.size.y, 1e-3f);
    EXPECT_NEAR(size.z, c.size.z, 1e-3f);
    EXPECT_EQ(m->normals.size(), m->vertices.size());
    EXPECT_EQ(m->indices.size() % 3, 0u);
    for (uint32_t i : m->indices) ASSERT_LT(i, m->vertices.size());
    for (const Vec3& n : m->normals) ASSERT_NEAR(glm::length(n), 1, 1e-4f);
  }
  // Normals point outwards, and the rounded box's triangles all wind the way the box's do.
  for (const char* name : {"sphere", "roundedBox"}) {
    auto m = Mesh::find(name);
    // Both shapes are centred on the origin, so a vertex position doubles as the outward direction
    // there and its product with the normal must be positive.
    for (size_t i = 0; i < m->vertices.size(); ++i)
      ASSERT_GT(glm::dot(m->vertices[i], m->normals[i]), 0) << name;
  }
  // Adds 1 for a triangle whose corner order agrees with the normal of its first corner and takes
  // 1 off for one that does not. With 12 triangles and one of them flipped the sum is 10, so the
  // full count is reached only when all agree.
  auto windingOf = [](const Mesh& m) {
    int agree = 0;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
      const Vec3 &a = m.vertices[m.indices[t]], &b = m.vertices[m.indices[t + 1]],
                 &c = m.vertices[m.indices[t + 2]];
      Vec3 g = glm::cross(b - a, c - a);
      // A triangle with almost no area has no dependable direction, so it is not counted.
      if (glm::length(g) < 1e-9f) continue;
      agree += glm::dot(g, m.normals[m.indices[t]]) > 0 ? 1 : -1;
    }
    return agree;
  };
  const int boxWinding = windingOf(*Mesh::find("box"));
  const int roundedWinding = windingOf(*Mesh::find("roundedBox"));
  // Compares only the signs, so the test does not depend on which winding the engine has chosen,
  // just on both shapes using the same one.
  EXPECT_EQ(boxWinding > 0, roundedWinding > 0);
  // The size of the sum equals the triangle count only if each triangle winds the same way and
  // none was skipped as degenerate.
  EXPECT_EQ(std::abs(roundedWinding), int(Mesh::find("roundedBox")->triangleCount()));
}

TEST_F(RenderersTest, MeshesFromContentAreCheckedWhereTheyEnter) {
  // The second argument is the name under which errors are reported. The bad cases below look for
  // it in the log.
  auto tri = Mesh::fromJson(R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "indices": [0,1,2]})",
                            "meshes/tri.json");
  ASSERT_NE(tri, nullptr);
  EXPECT_EQ(tri->triangleCount(), 1u);
  ASSERT_EQ(tri->normals.size(), 3u);
  // The triangle lies in the xy plane, so its normal runs along z. The sign depends on the winding
  // and is left open here.
  EXPECT_NEAR(std::abs(tri->normals[0].z), 1, 1e-5f);  // computed when missing

  struct Bad {
    const char* json;
    const char* message;
  };
  // The messages point at the exact place in the content. Index 3 stands at position 2 of a list
  // that may only use vertices 0 to 2, hence "/indices/2".
  const Bad bad[] = {
      {R"({"vertices": [[0,0,0]], "indices": [0,0]})", "/indices: expected three indices"},
      {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "indices": [0,1,3]})", "/indices/2"},
      {R"({"vertices": [[0,0],[1,0,0],[0,1,0]], "indices": [0,1,2]})", "/vertices/0"},
      {R"({"indices": [0,1,2]})", "/vertices: missing"},
      {R"({"vertices": [[0,0,0]], "indices": [0,0,0], "normals": [[0,0,1],[0,0,1]]})", "/normals"},
      {R"({"vertices": [)", "malformed JSON"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.json);
    // Without this, an error from the previous case could satisfy the check for this one.
    log::clear();
    EXPECT_EQ(Mesh::fromJson(b.json, "meshes/bad.json"), nullptr);
    EXPECT_TRUE(loggedError("meshes/bad.json"));
    EXPECT_TRUE(loggedError(b.message));
  }
}

TEST_F(RenderersTest, MeshRendererNamesDefinedOrMissingMeshes) {
  // The box is 2 wide and centred, so on the object at x = 1 its world bounds run from 0 to 2.
  auto m = std::make_shared<Mesh>(Mesh::box({2, 2, 2}));
  Mesh::define("crate", m);
  ASSERT_TRUE(load(R"({"objects": [
      {"name": "a", "position": [1, 0, 0], "components": [{"type": "MeshRenderer", "mesh": "crate"}]},
      {"name": "b", "components": [{"type": "MeshRenderer", "mesh": "no_such_mesh"}]}]})"));
  auto* a = object("a")->getComponent<MeshRenderer>();
  EXPECT_EQ(a->mesh(), m);
  Bounds bb = a->bounds();
  EXPECT_NEAR(bb.min.x, 0, 1e-5f);
  EXPECT_NEAR(bb.max.x, 2, 1e-5f);
  auto* b = object("b")->getComponent<MeshRenderer>();
  // A missing mesh does not stop the scene from loading. The renderer is left without one, and the
  // log names both the file it looked for and the object that asked.
  EXPECT_EQ(b->mesh(), nullptr);
  EXPECT_TRUE(loggedError("meshes/no_such_mesh.json"));
  EXPECT_TRUE(loggedError("'b'"));
}

// ---- lines

TEST_F(RenderersTest, LinePositionCountIsSettable) {
  SceneObject* o = scene().createObject("Line");
  auto* line = o->addComponent<LineRenderer>();
  EXPECT_EQ(line->positionCount(), 0);
  line->setPositionCount(2);
  line->setPosition(0, {1, 2, 3});
  line->setPosition(1, {4, 5, 6});
  EXPECT_EQ(line->getPosition(1), Vec3(4, 5, 6));
  line->setPositionCount(4);  // grows with points at the origin, keeps the others
  EXPECT_EQ(line->positionCount(), 4);
  EXPECT_EQ(line->getPosition(0), Vec3(1, 2, 3));
  EXPECT_EQ(line->getPosition(3), Vec3(0));
  line->setPositionCount(0);  // the way drawing code rewrites a line
  EXPECT_EQ(line->positionCount(), 0);
  // A negative count is treated as zero.
  line->setPositionCount(-3);
  EXPECT_EQ(line->positionCount(), 0);

  line->setPosition(5, {1, 1, 1});  // outside: ignored, logged
  EXPECT_EQ(line->positionCount(), 0);
  EXPECT_TRUE(loggedError("position index 5"));
  // Reading outside the line gives the origin, as for a point that was never set.
  EXPECT_EQ(line->getPosition(-1), Vec3(0));
}

TEST_F(RenderersTest, BakedLineIsAStripAlongThePointsFacingTheCamera) {
  SceneObject* camObj = scene().createObject("cam");
  camObj->setTag("MainCamera");
  camObj->setPosition({0, 0, -10});
  camObj->addComponent<Camera>();

  SceneObject* o = scene().createObject("Line");
  o->setPosition({1, 0, 0});
  auto* line = o->addComponent<LineRenderer>();
  line->startWidth = 0.2f;
  line->endWidth = 0.4f;
  // Two neighbouring points are equal, so the middle segment has no length and no direction of its
  // own. The strip must still come out with usable normals there.
  line->setPositions({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {4, 0, 0}});  // a repeated point too
  Mesh m = line->bakeMesh();
  // Each point gives two vertices, so 4 points make 8. The 3 segments take two triangles of three
  // indices each, 18 in all, with the empty segment included.
  ASSERT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.indices.size(), 3u * 2 * 3);
  // Relative to the object's position; widths grow along the line; the strip faces -z.
  EXPECT_NEAR(m.vertices[0].x, -1, 1e-5f);
  // Vertices come in pairs, one on each side of a point: 0 and 1 belong to the first point, 6 and
  // 7 to the last. The line runs along x and the camera looks along z, so the width lies along y.
  EXPECT_NEAR(std::abs(m.vertices[0].y - m.vertices[1].y), 0.2f, 1e-5f);
  EXPECT_NEAR(std::abs(m.vertices[6].y - m.vertices[7].y), 0.4f, 1e-5f);
  for (const Vec3& v : m.vertices) EXPECT_NEAR(v.z, 0, 1e-5f);
  for (size_t i = 0; i < m.vertices.size(); ++i)  // towards the camera
    EXPECT_NEAR(
        glm::dot(m.normals[i], glm::normalize(Vec3(0, 0, -10) - (m.vertices[i] + o->position()))),
        1, 0.01f);
  for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());

  // With the transform taken out, vertices are in the object's local frame.
  o->setLocalScale({2, 2, 2});
  Mesh local = line->bakeMesh(true);
  // The first point is at world x = 0 and the object at 1 with a scale of 2, so the local position
  // is (0 - 1) / 2 = -0.5.
  EXPECT_NEAR(local.vertices[0].x, -0.5f, 1e-5f);

  // Local-space positions follow the object.
  line->useWorldSpace = false;
  o->setLocalScale({1, 1, 1});
  // The last point, 4 along x, is now counted from the object at x = 1, which gives 5 in the
  // world.
  EXPECT_EQ(line->worldPositions()[3], Vec3(5, 0, 0));
}

// ---- particles

TEST_F(RenderersTest, ParticlesBurstEmitOverTimeAgeAndFinish) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "fx", "position": [0, 2, 0], "components": [
      {"type": "ParticleSystem", "duration": 1, "looping": false, "startLifetime": 0.5,
       "startSpeed": 2, "rateOverTime": 20, "gravityModifier": 1,
       "startColor": [1, 0, 0, 1], "endColor": [0, 0, 1, 0],
       "bursts": [{"time": 0, "count": 30}, {"time": 0.25, "count": 10}]}]}]})"));
  auto* ps = object("fx")->getComponent<ParticleSystem>();
  EXPECT_TRUE(ps->isPlaying());        // playOnAwake
  EXPECT_EQ(ps->particleCount(), 30);  // the time-0 burst leaves at once
  for (const auto& p : ps->particles()) EXPECT_EQ(ps->colorOf(p), (Color{1, 0, 0, 1}));
  frameTime = 0.05f;
  // At 20 a second, 0.3 s brings out 6 particles, and the bounds allow one more or less for
  // rounding at frame edges. None has died yet, as a life lasts 0.5 s.
  frames(6);  // 0.3 s: the second burst and about 6 emitted over time
  EXPECT_GE(ps->particleCount(), 30 + 10 + 5);
  EXPECT_LE(ps->particleCount(), 30 + 10 + 7);
  // Half-way through its life a particle's colour is half-way; gravity pulls it down.
  for (const auto& p : ps->particles()) {
    // Picks particles halfway through their 0.5 s life. Red and alpha both run from 1 to 0, so
    // each should stand at 0.5.
    if (std::abs(p.age - 0.25f) > 1e-4f) continue;
    Color c = ps->colorOf(p);
    EXPECT_NEAR(c.r, 0.5f, 1e-3f);
    EXPECT_NEAR(c.a, 0.5f, 1e-3f);
  }
  // Emission ends at 1 s and the last particles live 0.5 s longer. With the 0.3 s already run,
  // this goes to about 1.8 s, well past the end.
  simulate(1.5f);
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_FALSE(ps->isPlaying());  // the cycle ended and every particle died

  // Playing again starts the cycle from zero, so the burst at time 0 leaves at once, without a
  // frame in between.
  ps->play();
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_EQ(ps->particleCount(), 30);
  ps->stop();
  EXPECT_FALSE(ps->isPlaying());
  frames(1);
  // One frame of 0.05 s would add a particle at 20 a second, so an unchanged 30 shows that
  // emission has stopped.
  EXPECT_EQ(ps->particleCount(), 30);  // live ones finish their lives
  // With true the living particles are removed at once as well.
  ps->stop(true);
  EXPECT_EQ(ps->particleCount(), 0);
}

// Confetti: each particle keeps one colour of the palette for its life, the alpha still fading.
TEST_F(RenderersTest, PaletteParticlesEachKeepOneOfThePaletteColours) {
  ASSERT_TRUE(load(R"({"objects": [{"name": "fx", "components": [
      {"type": "ParticleSystem", "looping": false, "startLifetime": 1, "rateOverTime": 0,
       "startColor": [1, 1, 1, 1], "endColor": [1, 1, 1, 0],
       "palette": [[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 1, 1]],
       "bursts": [{"time": 0, "count": 60}]}]}]})"));
  auto* ps = object("fx")->getComponent<ParticleSystem>();
  ASSERT_EQ(ps->particleCount(), 60);
  int seen[3] = {0, 0, 0};
  for (const auto& p : ps->particles()) {
    Color c = ps->colorOf(p);
    // Each palette colour has a single channel at 1 and the start colour is white, so the channels
    // of an unmixed palette colour add up to exactly 1.
    ASSERT_EQ(c.r + c.g + c.b, 1.f) << c.r << "," << c.g << "," << c.b;
    seen[c.r > 0 ? 0 : c.g > 0 ? 1 : 2]++;
  }
  // An even split of 60 over three colours would be 20 each. The low limit only demands that the
  // choice really uses the whole palette.
  for (int n : seen) EXPECT_GT(n, 5);
  frameTime = 0.5f;
  frames(1);
  // The palette sets the colour, but the fade still comes from the start and end colours: half of
  // a 1 s life takes alpha from 1 to 0.5.
  for (const auto& p : ps->particles()) EXPECT_NEAR(ps->colorOf(p).a, 0.5f, 1e-3f);
}

TEST_F(RenderersTest, ParticleCopiesFromATemplateStartEmptyAndPlayOnAwake) {
  ASSERT_TRUE(SceneLoader::defineTemplate("hit", R"({"name": "Hit", "components": [
      {"type": "ParticleSystem", "looping": false, "duration": 0.5, "rateOverTime": 0,
       "bursts": [{"time": 0, "count": 12}]}]})"));
  TemplateRef t = SceneLoader::getTemplate("hit");
  SceneObject* a = instantiate(t, {0, 0, 0}, kIdentity);
  // Copies an object whose particles are already alive. If the copy took them over and then fired
  // its own burst, it would hold 24 instead of 12.
  SceneObject* b = instantiate(*a, {5, 0, 0}, kIdentity);
  EXPECT_EQ(a->getComponent<ParticleSystem>()->particleCount(), 12);
  EXPECT_EQ(b->getComponent<ParticleSystem>()->particleCount(), 12);  // its own burst, not a's
  // The particles must start around the copy at x = 5, not where the first object stands.
  for (const auto& p : b->getComponent<ParticleSystem>()->particles())
    EXPECT_NEAR(glm::length(p.position - Vec3(5, 0, 0)), 0, 0.2f);
  // The template itself never plays, so it holds no particles to pass on.
  EXPECT_EQ(t.get()->getComponent<ParticleSystem>()->particleCount(), 0);
}

// ---- animation players

const char* kFlagScene = R"({"objects": [{"name": "Flag", "components": [
    {"type": "AnimationPlayer", "defaultState": "Idle", "states": [
      {"name": "Idle", "loop": true, "tracks": [
        {"path": "Cloth", "property": "position", "keys": [
          {"time": 0, "value": [0, 0, 0]}, {"time": 1, "value": [0, 0.2, 0]}]}]},
      {"name": "FlagDown", "tracks": [
        {"path": "", "property": "rotation", "keys": [
          {"time": 0, "value": [0, 0, 0]}, {"time": 0.5, "value": [90, 0, 0]}]},
        {"path": "Cloth", "property": "scale", "keys": [
          {"time": 0, "value": [1, 1, 1]}, {"time": 0.5, "value": [1, 0.5, 1]}]}]}]}],
  "children": [{"name": "Cloth"}]}]})";

TEST_F(RenderersTest, AnimationStatePlaysToItsEndAndHoldsTheLastPose) {
  ASSERT_TRUE(load(kFlagScene));
  SceneObject* flag = object("Flag");
  SceneObject* cloth = flag->find("Cloth");
  auto* anim = flag->getComponent<AnimationPlayer>();
  frameTime = 0.1f;
  // The default state is started by the first frame, not by loading, so one frame has to run
  // before it can be checked.
  frames(1);
  EXPECT_EQ(anim->currentState(), "Idle");
  EXPECT_TRUE(anim->isPlaying());

  ASSERT_TRUE(anim->play("FlagDown"));
  EXPECT_EQ(anim->currentState(), "FlagDown");
  frames(2);  // 0.2 of 0.5 s
  EXPECT_TRUE(anim->isPlaying());
  // 0.2 s of a 0.5 s state is 0.4. The cloth's height goes from 1 to 0.5, so it stands at 1 - 0.4
  // * 0.5 = 0.8.
  EXPECT_NEAR(anim->normalizedTime(), 0.4f, 1e-4f);
  EXPECT_NEAR(cloth->localScale().y, 0.8f, 1e-4f);
  // Four more frames bring the time to 0.6 s, beyond the last key. The time stops at 1 and does
  // not run past it.
  frames(4);  // past the end
  EXPECT_FALSE(anim->isPlaying());
  EXPECT_FLOAT_EQ(anim->normalizedTime(), 1);
  EXPECT_NEAR(flag->localEulerAngles().x, 90, 1e-2f);
  EXPECT_NEAR(cloth->localScale().y, 0.5f, 1e-5f);
  frames(3);
  EXPECT_NEAR(cloth->localScale().y, 0.5f, 1e-5f);  // holds

  EXPECT_FALSE(anim->play("FlagUp"));
  EXPECT_TRUE(loggedError("no state 'FlagUp'"));
  // A failed play leaves the current state as it was.
  EXPECT_EQ(anim->currentState(), "FlagDown");
}

TEST_F(RenderersTest, LoopingStateWrapsAndTimeFollowsTheTimeScale) {
  ASSERT_TRUE(load(kFlagScene));
  auto* anim = object("Flag")->getComponent<AnimationPlayer>();
  SceneObject* cloth = object("Flag")->find("Cloth");
  frameTime = 0.25f;
  frames(1);  // start plays Idle; this frame's tick advances it
  frames(5);  // 1.5 s of a 1 s loop
  EXPECT_TRUE(anim->isPlaying());
  // 0.25 s plus five frames make 1.5 s, which wraps to 0.5 s in the 1 s loop. Halfway between 0
  // and 0.2 is 0.1.
  EXPECT_NEAR(cloth->localPosition().y, 0.1f, 1e-4f);
  // With a time scale of 0 the frames still run but no game time passes, so the pose must not
  // move.
  rt().setTimeScale(0);
  frames(3);
  EXPECT_NEAR(cloth->localPosition().y, 0.1f, 1e-4f);
}

// Records the text of each call it receives, so a test can see both that an animation event
// arrived and how often.
class EventSink : public Component {
  ENGINE_COMPONENT(EventSink)
 public:
  std::vector<std::string> got;
  void fields(FieldVisitor& v) override {
    // Publishes the operation under a name. Animation events look for that name on the object,
    // which is why no direct link between the two components is needed.
    v.opWith<std::string>("Landed", [this](std::string s) { got.push_back(s); });
  }
};

TEST_F(RenderersTest, AnimationEventsCallOperationsOnTheObjectOnce) {
  SceneObject* o = scene().createObject("o");
  auto* sink = o->addComponent<EventSink>();
  auto* anim = o->addComponent<AnimationPlayer>();
  AnimationPlayer::State s;
  s.name = "Drop";
  s.tracks.push_back({"", AnimationPlayer::Property::Position, {{0, {0, 1, 0}}, {1, {0, 0, 0}}}});
  // With frames of 0.2 s no frame falls on 0.5, so the event has to fire when the time passes from
  // 0.4 to 0.6.
  s.events.push_back({0.5f, "Landed", "half"});
  // No component on this object offers such an operation. The event is logged as an error and must
  // not disturb the one that works.
  s.events.push_back({0.9f, "Missing", ""});
  anim->states.push_back(s);
  anim->play("Drop");
  frameTime = 0.2f;
  // Two seconds for a state of one second: the extra frames would show an event that fires again
  // while the last pose is held.
  frames(10);
  EXPECT_EQ(sink->got, (std::vector<std::string>{"half"}));
  EXPECT_TRUE(loggedError("'Missing'"));
}

TEST_F(RenderersTest, AnimationStatesLoadFromAContentFileOnce) {
  // Content files come from the content root; point it at a temporary folder.
  std::string root = tempPath("content");
  std::filesystem::create_directories(root + "/animations");
  {
    // The inner block closes the stream, so the file is complete on disk before the scene is
    // loaded.
    std::ofstream f(root + "/animations/blink.json");
    f << R"({"states": [{"name": "Blink", "tracks": [{"property": "scale",
            "keys": [{"time": 0, "value": [1,1,1]}, {"time": 0.2, "value": [1,0,1]}]}]}]})";
  }
  // Has to come before the load, because "blink" is looked up as animations/blink.json under this
  // root.
  SceneLoader::setContentRoot(root);
  ASSERT_TRUE(load(R"({"objects": [{"name": "eye", "components": [
      {"type": "AnimationPlayer", "source": "blink"}]},
      {"name": "bad", "components": [{"type": "AnimationPlayer", "source": "nope"}]}]})"));
  auto* anim = object("eye")->getComponent<AnimationPlayer>();
  EXPECT_TRUE(anim->hasState("Blink"));
  SceneObject* copy = instantiate(*object("eye"), {0, 0, 0}, kIdentity);
  // The copy takes over the states already read. Adding those from the file again would leave it
  // with two.
  EXPECT_EQ(copy->getComponent<AnimationPlayer>()->states.size(), 1u);
  // A missing source is reported with the path that was tried, while the good object in the same
  // scene still loads.
  EXPECT_TRUE(loggedError("animations/nope.json"));
}

}  // namespace
