// The frame's extraction into draw lists, checked without GL.
#include "engine/render/draw_list.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/runtime.h"
#include "support/fixture.h"

using namespace engine;
using render_detail::DrawList;

namespace {

class DrawListTest : public test::EngineTest {
 protected:
  DrawList extract(RenderStats& stats) {
    DrawList list;
    RenderQuality q;
    q.shadows = true;
    extractor.extract(rt(), 200, 200, q, list, stats);
    return list;
  }
  static std::vector<std::string> names(const std::vector<DrawList::MeshItem>& items) {
    std::vector<std::string> out;
    for (const auto& it : items) out.push_back(it.r->object()->name());
    return out;
  }
  render_detail::Extractor extractor;
};

// Camera at z = -10 looking +z: depth is z + 10.
constexpr const char* kScene = R"({"objects": [
  {"name": "cam", "tag": "MainCamera", "position": [0, 0, -10],
   "components": [{"type": "Camera"}]},
  {"name": "sun", "rotation": [50, 0, 0], "components": [{"type": "Light", "shadowStrength": 0.5}]},
  {"name": "ballA", "components": [{"type": "MeshRenderer", "mesh": "sphere"}]},
  {"name": "quad", "components": [{"type": "MeshRenderer", "mesh": "quad"}]},
  {"name": "ballB", "components": [{"type": "MeshRenderer", "mesh": "sphere"}]},
  {"name": "off", "components": [{"type": "MeshRenderer", "mesh": "sphere", "enabled": false}]},
  {"name": "hidden", "active": false, "components": [{"type": "MeshRenderer", "mesh": "sphere"}]},
  {"name": "unseen", "components": [{"type": "MeshRenderer", "mesh": "sphere",
     "material": {"shader": "UnlitTransparent", "color": [1, 1, 1, 0]}}]},
  {"name": "rimNear", "position": [0, 0, 1], "components": [{"type": "MeshRenderer",
     "mesh": "sphere", "material": {"outline": 0.1}}]},
  {"name": "rimFar", "position": [0, 0, 4], "components": [{"type": "MeshRenderer",
     "mesh": "sphere", "material": {"outline": 0.1}}]},
  {"name": "glassNear", "position": [0, 0, 2], "components": [{"type": "MeshRenderer",
     "mesh": "quad", "material": {"shader": "UnlitTransparent", "color": [1, 0, 0, 0.5]}}]},
  {"name": "solidLine", "components": [{"type": "LineRenderer",
     "positions": [[-1, 0, 0], [1, 0, 0]]}]},
  {"name": "glassFar", "position": [0, 0, 6], "components": [{"type": "MeshRenderer",
     "mesh": "quad", "material": {"shader": "UnlitTransparent", "color": [0, 0, 1, 0.5]}}]},
  {"name": "fadedLine", "components": [{"type": "LineRenderer", "startColor": [1, 1, 1, 0.5],
     "positions": [[-1, 0, 3], [1, 0, 3]]}]},
  {"name": "label", "position": [0, 0, 3], "components": [{"type": "Text", "worldSpace": true,
     "text": "A", "fontSize": 40, "worldScale": 0.05}]}]})";

TEST_F(DrawListTest, AKnownSceneGivesItsDrawListInThePassesOrder) {
  ASSERT_TRUE(load(kScene));
  frames(1);
  RenderStats stats;
  DrawList list = extract(stats);

  ASSERT_NE(list.view.cam, nullptr);
  EXPECT_EQ(list.view.cam->object()->name(), "cam");
  EXPECT_TRUE(list.view.shadows) << "asked for by the quality and lit by a shadowing light";
  // Opaque meshes grouped by mesh (the two balls side by side, in scene order); disabled,
  // inactive and invisible renderers left out.
  std::vector<std::string> opaque = names(list.opaque);
  ASSERT_EQ(opaque.size(), 3u);
  auto at = [&](const char* n) {
    return std::find(opaque.begin(), opaque.end(), n) - opaque.begin();
  };
  EXPECT_EQ(at("ballB") - at("ballA"), 1);
  EXPECT_EQ(names(list.outlined), (std::vector<std::string>{"rimFar", "rimNear"}));

  // Blended far to near across kinds: glass at 16, world text and faded line at 13, glass at 12.
  ASSERT_EQ(list.blended.size(), 4u);
  using Kind = DrawList::Kind;
  EXPECT_EQ(list.blended[0].kind, Kind::Mesh);
  EXPECT_EQ(list.transparentMeshes[list.blended[0].index].r->object()->name(), "glassFar");
  // Equal depths keep the scene's order: the line is made before the text.
  EXPECT_EQ(list.blended[1].kind, Kind::Dyn);
  EXPECT_EQ(list.blended[2].kind, Kind::WorldText);
  EXPECT_EQ(list.blended[3].kind, Kind::Mesh);
  EXPECT_EQ(list.transparentMeshes[list.blended[3].index].r->object()->name(), "glassNear");
  EXPECT_FLOAT_EQ(list.blended[0].depth, 16);
  EXPECT_FLOAT_EQ(list.blended[3].depth, 12);

  // The solid line draws with the opaque pass; both lines' strips are in the dynamic buffer.
  ASSERT_EQ(list.opaqueDyn.size(), 1u);
  ASSERT_EQ(list.dynRanges.size(), 2u);
  for (const auto& r : list.dynRanges) {
    EXPECT_GT(r.count, 0);
    EXPECT_LE(size_t(r.first + r.count), list.dyn.size());
  }
  EXPECT_EQ(stats.lines, 2);
  ASSERT_EQ(list.worldTexts.size(), 1u);
  EXPECT_GT(list.worldTexts[0].count, 0);
}

TEST_F(DrawListTest, WithoutACameraOnlyTheUiIsListed) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "cube", "components": [{"type": "MeshRenderer", "mesh": "sphere"}]},
    {"name": "canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "panel", "components": [{"type": "RectTransform", "sizeDelta": [50, 50]},
        {"type": "Image", "color": [1, 0, 0, 1]}]}]}]})"));
  frames(1);
  RenderStats stats;
  DrawList list = extract(stats);
  EXPECT_EQ(list.view.cam, nullptr);
  EXPECT_TRUE(list.opaque.empty());
  EXPECT_TRUE(list.blended.empty());
  ASSERT_EQ(list.uiDraws.size(), 1u);
  EXPECT_EQ(list.uiDraws[0].count, 6) << "one quad";
  EXPECT_EQ(list.uiDraws[0].sprite, nullptr);
  EXPECT_EQ(stats.uiElements, 1);
}

// The opaque meshes' order follows their names, then their ids, then their materials, never
// their addresses: two meshes of one name in one block, the later-made at the lower address,
// draw the earlier-made first; a mesh made last of all but named before them, before both.
TEST_F(DrawListTest, OpaqueMeshesDrawByMeshThenMaterialWhereverTheyLie) {
  auto block = std::make_shared<std::array<Mesh, 2>>();
  (*block)[0] = Mesh::box();
  (*block)[1] = Mesh::sphere();
  std::swap((*block)[0], (*block)[1]);
  (*block)[0].name = (*block)[1].name = "crate";
  std::shared_ptr<const Mesh> later(block, &(*block)[0]), earlier(block, &(*block)[1]);
  ASSERT_GT(later->id, earlier->id);
  ASSERT_LT(later.get(), earlier.get());
  auto apple = std::make_shared<Mesh>(Mesh::box());
  apple->name = "apple";
  ASSERT_TRUE(load(R"({"objects": [{"name": "cam", "tag": "MainCamera", "position": [0, 0, -10],
      "components": [{"type": "Camera"}]}]})"));
  struct Item {
    const char* name;
    std::shared_ptr<const Mesh> mesh;
    Color color;
  };
  const Item items[] = {
      {"laterRed", later, {1, 0, 0, 1}},      {"earlierRed", earlier, {1, 0, 0, 1}},
      {"laterBlue", later, {0, 0, 1, 1}},     {"apple", apple, {1, 0, 0, 1}},
      {"earlierBlue", earlier, {0, 0, 1, 1}}, {"earlierRedToo", earlier, {1, 0, 0, 1}}};
  for (const Item& it : items) {
    auto* r = scene().createObject(it.name)->addComponent<MeshRenderer>();
    r->setMesh(it.mesh);
    r->material().color = it.color;
  }
  frames(1);
  RenderStats stats;
  EXPECT_EQ(names(extract(stats).opaque),
            (std::vector<std::string>{"apple", "earlierBlue", "earlierRed", "earlierRedToo",
                                      "laterBlue", "laterRed"}));
}

}  // namespace
