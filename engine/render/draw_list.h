// A frame as plain lists, between its two halves: extraction (the scenes and the UI of one
// runtime into these lists, no GL) and submission (the GL passes over them). Internal to the
// render module; the lists point into the scene, so they hold for the frame they were made in.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/internal.h"
#include "engine/render/render.h"
#include "engine/ui/font.h"

namespace engine {
class Runtime;
}

namespace engine::render_detail {

struct DynVertex {  // lines and particles
  float pos[3];
  float normal[3];
  float color[4];
  float uv[2];
};

struct UiVertex {
  float pos[3];
  float uv[2];
  uint8_t color[4];
  float local[2];
  float half[2];
  float params[2];  // corner radius (pixels), mode (0 solid, 1 rounded, 2 glyph, 3 sprite)
};

// A sprite's pixels as read from its file, rows bottom first like the quads.
struct SpriteImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

struct DrawList {
  // The frame's view and light, worked out once and read by every pass.
  struct View {
    const Camera* cam = nullptr;
    Vec3 eye{0}, fwd{0, 0, 1};
    Mat4 viewProj{1.f};
    Vec3 lightDir{0, -1, 0};
    Color lightColor, skyAmbient, groundAmbient;
    float shadowStrength = 0;
    bool shadows = false;  // asked for by the quality and the light
  } view;

  struct MeshItem {
    const MeshRenderer* r;
    std::shared_ptr<const Mesh> mesh;
    float depth;
  };
  struct DynRange {
    int32_t first = 0;
    int32_t count = 0;
    const Material* material = nullptr;
    bool lit = false, round = false;
  };
  enum class Kind { Mesh, Dyn, WorldText };
  struct BlendItem {
    float depth;
    Kind kind;
    size_t index;
    uint32_t scene;           // which of the runtime's scenes, for the order of equal depths
    const Component* source;  // the component drawn, likewise
  };
  struct UiDraw {
    int32_t first;
    int32_t count;
    const SpriteImage* sprite;  // none: plain
  };
  struct WorldTextRange {
    int32_t first;
    int32_t count;
  };

  std::vector<MeshItem> opaque;             // grouped by mesh
  std::vector<MeshItem> outlined;           // far to near
  std::vector<MeshItem> transparentMeshes;  // drawn through `blended`
  std::vector<DynRange> dynRanges;          // ranges of `dyn`
  std::vector<size_t> opaqueDyn;            // indexes into dynRanges
  std::vector<BlendItem> blended;           // far to near
  std::vector<DynVertex> dyn;
  std::vector<UiVertex> ui;
  std::vector<UiDraw> uiDraws;
  std::vector<WorldTextRange> worldTexts;
  std::vector<UiVertex> worldTextVerts;

  void clear();
};

// A hash of everything a frame of `list` shows at width x height with `quality`, the values the
// passes read through the list's renderers and camera included: two frames with one signature
// look the same.
uint64_t frameSignature(const DrawList& list, int width, int height, const RenderQuality& quality);

// Fills draw lists from a runtime's scenes and UI. Keeps its scratch buffers and the sprites it
// has read from one frame to the next.
class Extractor {
 public:
  // The whole frame of `rt` at width x height pixels.
  void extract(Runtime& rt, int width, int height, const RenderQuality& quality, DrawList& out,
               RenderStats& stats);

 private:
  void setUpView(Runtime& rt, const Camera* cam, const RenderQuality& q, DrawList& out);
  void collect(Runtime& rt, DrawList& out, RenderStats& stats);
  void addParticles(const ParticleSystem& ps, const Camera* cam, DrawList& out, RenderStats& stats);
  void addWorldText(const Text& t, const Camera* cam, DrawList& out);
  void buildUi(Runtime& rt, DrawList& out, RenderStats& stats);
  const SpriteImage* sprite(const std::string& name);
  template <class Push>
  void forEachGlyphQuad(const Text& t, float pxPerUnit, const Color& face, Push&& push);

  std::vector<StripVertex> strip_;
  std::vector<uint32_t> stripIdx_;
  std::vector<ui_detail::GlyphQuad> glyphs_;
  std::unordered_map<std::string, std::unique_ptr<SpriteImage>> sprites_;  // null: unreadable
};

}  // namespace engine::render_detail
