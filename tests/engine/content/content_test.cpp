/*
 * Turns JSON into live scene objects and checks what comes out: fields filled in a component,
 * references settled between objects, templates copied or extended with differences, and the
 * message given for a file that does not fit. The Jar component carries fields of many kinds, so
 * one type takes the loader through them. Templates are defined in memory, listed inside a scene
 * or read from files under a content root that the composed tests write first. A good load is
 * judged by the objects it makes, a bad one by its single error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/content/loader.h"
#include "support/content_fixture.h"

namespace test {
namespace {
using engine::SceneLoader;

// The field names here are the keys the test JSON uses, and the type name appears in expected
// messages, so a rename must be carried into both.
struct Jar : engine::Component {
  ENGINE_COMPONENT(Jar)
 public:
  enum class Kind : int32_t { Clay = 0, Glass = 1 };
  struct Row {
    std::string label;
    int32_t price = 0;
    // Row is no component; a fields() of its own is enough for the loader to fill a vector of rows
    // and to name a place inside one, such as rows/0/label.
    void fields(engine::FieldVisitor& v) {
      v.field("label", label);
      v.field("price", price);
    }
  };
  int32_t jarPower = 1;
  float weight = 0;
  bool fragile = false;
  std::string title;
  engine::Vec3 offset{0, 0, 0};
  engine::Quat turn{1, 0, 0, 0};
  engine::Color tint;
  engine::Color32 face;
  uint8_t alpha = 0;
  Kind kind = Kind::Clay;
  std::vector<Row> rows;
  std::vector<int32_t> prices;
  // Both references are written as an object's id. target keeps the object, neighbour the Jar on
  // that object, and the load fails when there is none.
  engine::Ref<engine::SceneObject> target;
  engine::Ref<Jar> neighbour;
  // Written as a template's name and looked up during the load, so the template must exist by
  // then.
  engine::TemplateRef piece;
  void fields(engine::FieldVisitor& v) override {
    v.field("jarPower", jarPower);
    v.field("weight", weight);
    v.field("fragile", fragile);
    v.field("title", title);
    v.field("offset", offset);
    v.field("turn", turn);
    v.field("tint", tint);
    v.field("face", face);
    v.field("alpha", alpha);
    // The file holds a name, not a number. The names are listed in the order of the enum's values,
    // so a new value needs its name at the matching place.
    v.enumField("kind", kind, {"Clay", "Glass"});
    v.field("rows", rows);
    v.field("prices", prices);
    v.field("target", target);
    v.field("neighbour", neighbour);
    v.field("piece", piece);
  }
};

class ContentTest : public ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    // The loader finds a component by its type name; without this the scenes would fail with an
    // unknown component type.
    engine::registerComponent<Jar>();
  }
};

TEST_F(ContentTest, EveryFieldKindLoads) {
  ASSERT_TRUE(SceneLoader::defineTemplate("shard", R"({"name": "Shard"})"));
  // A names "b" before B has been read, so references can only be settled after the objects are
  // made.
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "A", "id": "a", "tag": "Bottle", "position": [1, 2, 3], "rotation": [0, 90, 0],
     "scale": [2, 2, 2], "components": [{"type": "Jar", "jarPower": 7, "weight": 1.5,
      "fragile": true, "title": "big", "offset": [0, 1, 0], "turn": [0, 0, 90],
      "tint": [1, 0, 0, 0.5], "face": "#FF800040", "alpha": 200, "kind": "Glass",
      "rows": [{"label": "x", "price": 3}], "prices": [100, 200], "target": "b",
      "neighbour": "b", "piece": "shard"}]},
    {"name": "B", "id": "b", "components": [{"type": "Jar"}]}]})"));
  engine::SceneObject* a = object("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->tag(), "Bottle");
  EXPECT_FLOAT_EQ(a->position().y, 2);
  auto* j = a->getComponent<Jar>();
  EXPECT_EQ(j->jarPower, 7);
  EXPECT_FLOAT_EQ(j->weight, 1.5f);
  EXPECT_TRUE(j->fragile);
  EXPECT_EQ(j->title, "big");
  EXPECT_FLOAT_EQ(j->tint.a, 0.5f);
  // Hex pairs in the order red, green, blue, alpha: FF is 255, 80 is 128, 00 is 0, 40 is 64.
  EXPECT_EQ(j->face, (engine::Color32{255, 128, 0, 64}));
  EXPECT_EQ(j->alpha, 200);
  EXPECT_EQ(j->kind, Jar::Kind::Glass);
  ASSERT_EQ(j->rows.size(), 1u);
  EXPECT_EQ(j->rows[0].price, 3);
  EXPECT_EQ(j->prices, (std::vector<int32_t>{100, 200}));
  EXPECT_EQ(j->target.get(), object("B"));
  EXPECT_EQ(j->neighbour.get(), object("B")->getComponent<Jar>());
  ASSERT_TRUE(j->piece);
  EXPECT_EQ(j->piece.get()->name(), "Shard");
  EXPECT_NE(SceneLoader::inspect(*j).find("\"jarPower\": 7"), std::string::npos);
}

TEST_F(ContentTest, FieldsMayComeUnderTheirOwnKey) {
  // "enabled" belongs to the loader and stays outside; only Jar's own fields go under "fields".
  ASSERT_TRUE(load(R"({"objects": [{"name": "A", "components": [
    {"type": "Jar", "enabled": false, "fields": {"jarPower": 5, "kind": "Glass"}}]}]})"));
  auto* j = object("A")->getComponent<Jar>();
  EXPECT_EQ(j->jarPower, 5);
  EXPECT_EQ(j->kind, Jar::Kind::Glass);
  EXPECT_FALSE(j->enabled());
}

TEST_F(ContentTest, TemplateCopiesInASceneTakeOverrides) {
  ASSERT_TRUE(SceneLoader::defineTemplate(
      "jar", R"({"name": "Jar", "components": [{"type": "Jar", "jarPower": 2}],
                "children": [{"name": "Lid"}]})"));
  // The id "j1" opens a path into this copy, so "j1/Lid" reaches its Lid although the template
  // gives the lid no id. J2 has no "set" and keeps the template's 2.
  ASSERT_TRUE(load(R"({"objects": [
    {"template": "jar", "id": "j1", "name": "J1", "position": [0, 1, 0], "set": {"Jar": {"jarPower": 9, "target": "j1/Lid"}}},
    {"template": "jar", "name": "J2"}]})"));
  auto* j1 = object("J1")->getComponent<Jar>();
  EXPECT_EQ(j1->jarPower, 9);
  EXPECT_EQ(j1->target.get(), object("J1")->find("Lid"));
  EXPECT_EQ(object("J2")->getComponent<Jar>()->jarPower, 2);
}

// Each kind of bad file fails the whole load with one message naming the file and the path.
TEST_F(ContentTest, BadFilesGiveOneClearMessage) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Places are JSON pointers with lists counted from 0. A value of the wrong type is reported at
  // the value, a misspelt field at the component that holds it. The last row is turned down for
  // the template name itself, not for a missing file.
  const Case cases[] = {
      {R"({"objects": [ {"name": "A",, } ]})", "content: bad.json: malformed JSON"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jarr"}]}]})",
       "content: bad.json: /objects/0/components/0/type: unknown component type 'Jarr'"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "jarPowr": 3}]}]})",
       "content: bad.json: /objects/0/components/0: unknown field 'jarPowr'"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "jarPower": "high"}]}]})",
       "content: bad.json: /objects/0/components/0/jarPower: expected an integer, found a string"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "offset": [1, 2]}]}]})",
       "content: bad.json: /objects/0/components/0/offset: expected [x, y, z], found an array"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "target": "ghost"}]}]})",
       "content: bad.json: /objects/0/components/0/target: dangling reference 'ghost'"},
      {R"({"objects": [{"name": "A", "id": "a"}, {"name": "B", "components": [{"type": "Jar", "neighbour": "a"}]}]})",
       "content: bad.json: /objects/1/components/0/neighbour: expected an object with a Jar "
       "component"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "piece": "nowhere/at-all"}]}]})",
       "content: bad.json: /objects/0/components/0/piece: no template 'nowhere/at-all'"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "rows": [{"label": 4}]}]}]})",
       "content: bad.json: /objects/0/components/0/rows/0/label: expected a string, found an "
       "integer"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "kind": "Steel"}]}]})",
       "content: bad.json: /objects/0/components/0/kind: unknown value 'Steel'"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "fields": {"jarPowr": 3}}]}]})",
       "content: bad.json: /objects/0/components/0/fields: unknown field 'jarPowr'"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Jar", "fields": {}, "kind": "Clay"}]}]})",
       "content: bad.json: /objects/0/components/0/kind: unknown field 'kind' beside \"fields\""},
      {R"({"objects": [{"nmae": "A"}]})", "content: bad.json: /objects/0: unknown key 'nmae'"},
      {R"({"things": []})", "content: bad.json: /: unknown key 'things'"},
      {R"({"objects": [{"template": "../../etc/passwd"}]})", "bad template name"},
  };
  for (const Case& c : cases) {
    engine::log::clear();
    EXPECT_FALSE(SceneLoader::loadFromString(scene(), c.json, "bad.json")) << c.json;
    EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 1) << c.json;
    EXPECT_TRUE(loggedError(c.message))
        << "wanted: " << c.message
        << "\ngot: " << (engine::log::entries().empty() ? "" : engine::log::entries().back().text);
    // The cases share one scene, so objects left by a failed load would show up in the next case.
    EXPECT_TRUE(scene().roots().empty()) << "nothing of a failed file stays: " << c.json;
  }
}

TEST_F(ContentTest, TemplatesBelongToTheLoopThatLoadedThem) {
  ASSERT_TRUE(SceneLoader::defineTemplate("made/one", R"({"name": "One"})"));
  ASSERT_TRUE(SceneLoader::getTemplate("made/one"));
  // Destroyed first on its own: a plain assignment would build the new loop while the old one was
  // still alive.
  loop_.reset();
  loop_ = std::make_unique<SceneLoop>();
  // No file stands behind this name, so once the old store is gone nothing can bring the template
  // back.
  EXPECT_FALSE(SceneLoader::getTemplate("made/one"));
  EXPECT_TRUE(loggedError("no template 'made/one'"));
}

TEST_F(ContentTest, ASceneLoadedAgainKeepsOneCopyOfEachOfItsTemplates) {
  const std::string scene =
      R"({"templates": {"fx/hit": {"name": "Hit", "children": [{"name": "Spark"}]}},
    "objects": [{"name": "User", "components": [{"type": "Jar", "piece": "fx/hit"}]}]})";
  ASSERT_TRUE(load(scene));
  // Kept as a bare pointer to compare identity later; it must not be read after the template is
  // defined anew, when the old copy is freed.
  engine::SceneObject* first = SceneLoader::getTemplate("fx/hit").get();
  const size_t stored = loop().templateStore().roots().size();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(load(scene));
  EXPECT_EQ(loop().templateStore().roots().size(), stored);
  // Same address: loading an unchanged body again keeps the stored copy, so references to it stay
  // good.
  EXPECT_EQ(SceneLoader::getTemplate("fx/hit").get(), first);

  // Defined anew, the template takes the new body and the old copy is freed.
  ASSERT_TRUE(SceneLoader::defineTemplate("fx/hit", R"({"name": "Hit2"})"));
  EXPECT_EQ(loop().templateStore().roots().size(), stored);
  ASSERT_TRUE(SceneLoader::getTemplate("fx/hit"));
  EXPECT_EQ(SceneLoader::getTemplate("fx/hit").get()->name(), "Hit2");
  // The scene's body differs from the Hit2 now stored, so this load puts Hit back in its place.
  ASSERT_TRUE(load(scene));
  EXPECT_EQ(SceneLoader::getTemplate("fx/hit").get()->name(), "Hit");
  EXPECT_EQ(loop().templateStore().roots().size(), stored);
}

TEST_F(ContentTest, MissingSceneFileIsAnErrorNotACrash) {
  EXPECT_FALSE(SceneLoader::loadInto(scene(), "scenes/none.json"));
  EXPECT_TRUE(loggedError("scenes/none.json: cannot read"));
}

TEST_F(ContentTest, ApplyFieldsRejectsUnknownFields) {
  engine::SceneObject* o = scene().createObject("o");
  auto* j = o->addComponent<Jar>();
  EXPECT_TRUE(SceneLoader::applyFields(*j, R"({"jarPower": 4})", "debug"));
  EXPECT_EQ(j->jarPower, 4);
  EXPECT_FALSE(SceneLoader::applyFields(*j, R"({"power": 4})", "debug"));
  EXPECT_TRUE(loggedError("content: debug: /: unknown field 'power'"));
}

// A small family on disk: a track, a longer one that extends it, and a level that copies the
// longer one with its own differences.
class ComposedContentTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    dir = tempPath("content");
    // Riser1 refers to "lid" under another step. The id is local to the template, so each copy has
    // to point at its own Lid.
    write("runs/base", R"({"name": "Run", "children": [
      {"name": "Step1", "components": [{"type": "Jar", "jarPower": 1}],
       "children": [{"name": "Riser1", "position": [0, 1, 0],
                     "components": [{"type": "Jar", "jarPower": 10, "target": "lid"}]}]},
      {"name": "Step2", "children": [{"name": "Lid", "id": "lid"}]}]})");
    // "set" is keyed by a child's path and then by placement keys or a component type, "add" by
    // the path of the parent that gets new children, while "children" go to the root. Its Riser2
    // uses an id from the base file.
    write("runs/long", R"({"extends": "runs/base", "name": "LongRun",
      "set": {"Step1/Riser1": {"position": [0, 2, 0], "Jar": {"jarPower": 20}}},
      "add": {"Step2": [{"name": "Riser2", "components": [{"type": "Jar", "target": "lid"}]}]},
      "children": [{"name": "Step3"}]})");
    engine::SceneLoader::setContentRoot(dir);
  }
  void write(const std::string& name, const std::string& json) {
    std::filesystem::create_directories(
        std::filesystem::path(dir + "/templates/" + name).parent_path());
    std::ofstream(dir + "/templates/" + name + ".json") << json;
  }
  // Joins the direct children's names in order, so one comparison checks which are there, how many
  // and in what order; no children give an empty string.
  std::string names(engine::SceneObject* o) {
    std::string out;
    for (engine::SceneObject* c : o->children()) out += (out.empty() ? "" : " ") + c->name();
    return out;
  }
  std::string dir;
};

TEST_F(ComposedContentTest, ExtendsOverridesAChildByPathAndAddsChildren) {
  engine::TemplateRef t = SceneLoader::getTemplate("runs/long");
  ASSERT_TRUE(t);
  engine::SceneObject* run = t.get();
  EXPECT_EQ(run->name(), "LongRun");
  EXPECT_EQ(names(run), "Step1 Step2 Step3");
  engine::SceneObject* riser = run->find("Step1/Riser1");
  EXPECT_EQ(riser->localPosition().y, 2.f);
  EXPECT_EQ(riser->getComponent<Jar>()->jarPower, 20);
  EXPECT_EQ(run->find("Step1")->getComponent<Jar>()->jarPower, 1) << "untouched by the override";
  EXPECT_EQ(names(run->find("Step2")), "Lid Riser2");
  // The base's id names the copy's own child, in the base's objects and in the added ones.
  EXPECT_EQ(riser->getComponent<Jar>()->target.get(), run->find("Step2/Lid"));
  EXPECT_EQ(run->find("Step2/Riser2")->getComponent<Jar>()->target.get(), run->find("Step2/Lid"));
  // The base stays as it was.
  EXPECT_EQ(SceneLoader::getTemplate("runs/base").get()->find("Step1/Riser1")->localPosition().y,
            1.f);
}

TEST_F(ComposedContentTest, ACopyInALevelOverridesAndRemovesChildrenOfAnExtendedTemplate) {
  // Three layers meet in this copy: the base gives Riser1 power 10 and height 1, the extension 20
  // and 2, and the level 30 with a new scale. The height is not named here, so 2 must last.
  write("levels/one", R"({"name": "Level", "children": [{"template": "runs/long", "name": "Run1",
      "//": "a comment the loader skips",
      "remove": ["Step3", "Step2/Riser2"],
      "set": {"Step1/Riser1": {"Transform": {"scale": [3, 3, 3]}, "Jar": {"jarPower": 30}},
              "Step1": {"Jar": {"enabled": false}}},
      "add": {"Step1": [{"name": "Rail1L"}]}}]})");
  ASSERT_TRUE(load(R"({"objects": [{"template": "levels/one"}]})"));
  engine::SceneObject* run = object("Level")->find("Run1");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(names(run), "Step1 Step2");
  EXPECT_EQ(names(run->find("Step2")), "Lid");
  EXPECT_EQ(names(run->find("Step1")), "Riser1 Rail1L");
  engine::SceneObject* riser = run->find("Step1/Riser1");
  EXPECT_EQ(riser->localScale().x, 3.f);
  EXPECT_EQ(riser->localPosition().y, 2.f) << "a scale override keeps the extended position";
  EXPECT_EQ(riser->getComponent<Jar>()->jarPower, 30);
  EXPECT_FALSE(run->find("Step1")->getComponent<Jar>()->enabled());
  // Step1's Jar was disabled by itself; the flag does not pass to a Jar on a child.
  EXPECT_TRUE(riser->getComponent<Jar>()->enabled());
}

TEST_F(ComposedContentTest, ExtendsReachesAnyDepth) {
  // Changes only the power, so the height of 2 must come through from runs/long while 40 replaces
  // its 20.
  write("runs/longer",
        R"({"extends": "runs/long", "set": {"Step1/Riser1": {"Jar": {"jarPower": 40}}}})");
  // Removes a child that was first made three files down, in runs/base.
  write("runs/longest", R"({"extends": "runs/longer", "name": "Longest", "remove": ["Step1"]})");
  engine::TemplateRef t = SceneLoader::getTemplate("runs/longer");
  ASSERT_TRUE(t);
  EXPECT_EQ(t.get()->find("Step1/Riser1")->getComponent<Jar>()->jarPower, 40);
  EXPECT_EQ(t.get()->find("Step1/Riser1")->localPosition().y, 2.f);
  ASSERT_TRUE(SceneLoader::getTemplate("runs/longest"));
  EXPECT_EQ(names(SceneLoader::getTemplate("runs/longest").get()), "Step2 Step3");
}

// A path or component that is not there, and a cycle, fail the load naming file and pointer.
TEST_F(ComposedContentTest, BadDifferencesNameTheFileAndPointer) {
  struct Case {
    const char* file;
    const char* json;
    const char* message;
  };
  // In a JSON pointer a slash inside a key is written ~1, so the single key "Step1/Riser9" shows
  // as Step1~1Riser9. A first key in "set" that names a component rather than a child means the
  // root, as in bad/root.
  const Case cases[] = {
      {"bad/path", R"({"extends": "runs/base", "set": {"Step1/Riser9": {"position": [0, 0, 0]}}})",
       "content: templates/bad/path.json: /set/Step1~1Riser9: no child 'Step1/Riser9' in template "
       "'runs/base'"},
      {"bad/component", R"({"extends": "runs/base", "set": {"Step2": {"Jar": {"jarPower": 2}}}})",
       "content: templates/bad/component.json: /set/Step2/Jar: the child 'Step2' has no Jar "
       "component"},
      {"bad/root", R"({"extends": "runs/base", "set": {"Jar": {"jarPower": 2}}})",
       "content: templates/bad/root.json: /set/Jar: the template 'runs/base' has no Jar component "
       "on its root"},
      {"bad/remove", R"({"extends": "runs/base", "remove": ["Step4"]})",
       "content: templates/bad/remove.json: /remove/0: no child 'Step4' in template 'runs/base'"},
      {"bad/add", R"({"extends": "runs/base", "add": {"Step2/Lid/Knob": [{"name": "x"}]}})",
       "content: templates/bad/add.json: /add/Step2~1Lid~1Knob: no child 'Step2/Lid/Knob'"},
      {"bad/key", R"({"extends": "runs/base", "set": {"Step2": {"colour": 1}}})",
       "content: templates/bad/key.json: /set/Step2/colour: unknown key 'colour'"},
      {"bad/inner", R"({"name": "X", "children": [{"extends": "runs/base"}]})",
       "content: templates/bad/inner.json: /children/0/extends: \"extends\" is for a template "
       "file's root"},
      {"cycle/a", R"({"extends": "cycle/b"})",
       "template cycle: cycle/a -> cycle/b -> cycle/c -> cycle/a"},
  };
  // The circle closes through both kinds of link: a extends b, b extends c, and c copies a as a
  // child. The two files are written before the loop because loading cycle/a reads them.
  write("cycle/b", R"({"extends": "cycle/c"})");
  write("cycle/c", R"({"name": "C", "children": [{"template": "cycle/a"}]})");
  for (const Case& c : cases) {
    write(c.file, c.json);
    engine::log::clear();
    EXPECT_FALSE(SceneLoader::getTemplate(c.file)) << c.json;
    EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 1) << c.json;
    EXPECT_TRUE(loggedError(c.message))
        << "wanted: " << c.message
        << "\ngot: " << (engine::log::entries().empty() ? "" : engine::log::entries().back().text);
  }
}

// The canonical dump tells apart what loads differently, and only that.
TEST_F(ComposedContentTest, TheDumpOfAComposedTemplateMatchesItsFlatSpelling) {
  // The same tree spelt out by hand with the extension already applied: Riser1 has height 2 and
  // power 20, and Riser2 follows Lid.
  write("flat/long", R"({"name": "LongRun", "children": [
      {"name": "Step1", "components": [{"type": "Jar", "jarPower": 1}],
       "children": [{"name": "Riser1", "position": [0, 2, 0],
                     "components": [{"type": "Jar", "jarPower": 20, "target": "lid"}]}]},
      {"name": "Step2", "children": [{"name": "Lid", "id": "lid"},
                                     {"name": "Riser2", "components": [{"type": "Jar", "target": "lid"}]}]},
      {"name": "Step3"}]})");
  const std::string composed = SceneLoader::dump(*SceneLoader::getTemplate("runs/long").get());
  EXPECT_EQ(composed, SceneLoader::dump(*SceneLoader::getTemplate("flat/long").get()));
  // A different tree has to give different text; without this a dump that left things out could
  // pass.
  write("flat/other", R"({"name": "LongRun", "children": [{"name": "Step1"}]})");
  EXPECT_NE(composed, SceneLoader::dump(*SceneLoader::getTemplate("flat/other").get()));
}

}  // namespace
}  // namespace test
