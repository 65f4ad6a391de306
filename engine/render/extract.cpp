/*
 * Turns the scenes and UI of one runtime into a `DrawList` without GL calls, and hashes such a
 * list so that an unchanged frame can be recognised. `extract` picks a camera, works out the view,
 * gathers and sorts meshes, lines, particles and world texts, then lays out the UI. Glyph quads
 * refer to an atlas shared through the text engine, so the whole frame and the UI pass each
 * compare its generation before and after, and start again if it moved. The lists point into the
 * scene and must be hashed or drawn before it changes.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/render/draw_list.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"

namespace engine::render_detail {

namespace {

// Rounds to nearest, so 0.5 becomes 128. The clamp keeps the result within a byte.
uint8_t toByte(float v) {
  return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

Color mul(const Color& a, const Color& b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Adds one quad as six vertices. `c` must follow the corner order below; `uv0` belongs to the
// top-left corner and `uv1` to the bottom-right.
void pushUiQuad(std::vector<UiVertex>& out, const Vec3 c[4], const Vec2 uv0, const Vec2 uv1,
                const Color& col, Vec2 half, float radius, float mode) {
  // Corners: 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left.
  const Vec2 uvs[4] = {{uv0.x, uv1.y}, {uv1.x, uv1.y}, {uv1.x, uv0.y}, {uv0.x, uv0.y}};
  // Each corner's offset from the quad's centre, in the units of `half`. Glyphs pass a zero `half`
  // and get zeros here.
  const Vec2 locals[4] = {
      {-half.x, -half.y}, {half.x, -half.y}, {half.x, half.y}, {-half.x, half.y}};
  uint8_t rgba[4] = {toByte(col.r), toByte(col.g), toByte(col.b), toByte(col.a)};
  // Two triangles sharing the diagonal from corner 0 to corner 2, as the lists carry no indices.
  for (int k : {0, 1, 2, 0, 2, 3}) {
    UiVertex v;
    v.pos[0] = c[k].x;
    v.pos[1] = c[k].y;
    v.pos[2] = c[k].z;
    v.uv[0] = uvs[k].x;
    v.uv[1] = uvs[k].y;
    std::copy_n(rgba, 4, v.color);
    v.local[0] = locals[k].x;
    v.local[1] = locals[k].y;
    v.half[0] = half.x;
    v.half[1] = half.y;
    v.params[0] = radius;
    v.params[1] = mode;
    out.push_back(v);
  }
}

// Blended items of equal depth keep the order of a walk over the scenes' objects (and each
// object's components), whatever list found them.
bool walkBefore(const DrawList::BlendItem& a, const DrawList::BlendItem& b) {
  if (a.scene != b.scene) return a.scene < b.scene;
  return detail::componentBefore(a.source, b.source);
}

// An order of materials by what they draw, for grouping equal ones.
bool materialBefore(const Material& a, const Material& b) {
  // Shader name first, then colour and specular. The outline is not compared: this orders only the
  // opaque list, and meshes with an outline go to another.
  if (int c = a.shader.compare(b.shader)) return c < 0;
  const auto key = [](const Material& m) {
    return std::tie(m.color.r, m.color.g, m.color.b, m.color.a, m.specular);
  };
  return key(a) < key(b);
}

}  // namespace

namespace {
// FNV-1a over bytes, 64-bit: cheap next to the draw it may save.
struct Hasher {
  uint64_t h = 14695981039346656037ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    // Hashes the raw bytes, so T must have no padding: stray bytes there would make equal values
    // hash differently.
    bytes(&v, sizeof v);
  }
  template <class T>
  void all(const std::vector<T>& v) {
    // The size goes in first, so that moving an element from the end of one list to the start of
    // the next changes the hash.
    add(v.size());
    if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
  }
  void color(const Color& c) { add(std::array<float, 4>{c.r, c.g, c.b, c.a}); }
  void material(const Material& m) {
    color(m.color);
    add(m.specular);
    add(m.outline);
    add(m.shaderRef().lit());
    add(m.isTransparent());
  }
};
}  // namespace

// Whatever a pass reads has to be added here too; a value left out could change without the frame
// being drawn again.
uint64_t frameSignature(const DrawList& l, int width, int height, const RenderQuality& q) {
  Hasher h;
  h.add(width);
  h.add(height);
  h.add(q.shadows);
  h.add(q.samples);
  h.add(q.shadowMapSize);
  h.add(q.renderScale);
  const DrawList::View& v = l.view;
  h.add(v.cam);
  if (v.cam) {
    h.color(v.cam->backgroundColor);
    h.color(v.cam->skyTop());
    h.add(std::array<float, 3>{v.cam->fogStart, v.cam->fogEnd, v.cam->fogDensity});
  }
  h.add(v.eye);
  h.add(v.fwd);
  h.add(v.viewProj);
  h.add(v.lightDir);
  h.color(v.lightColor);
  h.color(v.skyAmbient);
  h.color(v.groundAmbient);
  h.add(v.shadowStrength);
  h.add(v.shadows);
  for (const auto* items : {&l.opaque, &l.outlined, &l.transparentMeshes}) {
    h.add(items->size());
    for (const DrawList::MeshItem& it : *items) {
      // A mesh made at a freed mesh's address is another mesh: its id and sizes tell them apart.
      h.add(it.mesh.get());
      h.add(it.mesh->id);
      h.add(it.mesh->vertices.size());
      h.add(it.mesh->indices.size());
      // The list holds only the renderer, so its transform and material are read at this moment,
      // not as they were at extraction.
      h.add(it.r->object()->localToWorld());
      h.material(it.r->material());
    }
  }
  h.add(l.dynRanges.size());
  for (const DrawList::DynRange& r : l.dynRanges) {
    h.add(r.first);
    h.add(r.count);
    h.add(r.lit);
    h.add(r.round);
    // No material counts as white, which is what ranges with colour already in their vertices are
    // multiplied by.
    h.color(r.material ? r.material->color : Color{1, 1, 1, 1});
  }
  h.all(l.opaqueDyn);
  h.add(l.blended.size());
  // Depth, scene and source only decide the order, and the order is already in the sequence hashed
  // here.
  for (const DrawList::BlendItem& b : l.blended) {
    h.add(b.kind);
    h.add(b.index);
  }
  h.all(l.dyn);
  h.all(l.ui);
  h.add(l.uiDraws.size());
  for (const DrawList::UiDraw& d : l.uiDraws) {
    h.add(d.first);
    h.add(d.count);
    h.add(d.sprite);
  }
  h.add(l.worldTexts.size());
  for (const DrawList::WorldTextRange& r : l.worldTexts) {
    h.add(r.first);
    h.add(r.count);
  }
  h.all(l.worldTextVerts);
  // Quads can stay the same while the text engine's state changes, so its version is part of the
  // signature.
  h.add(ui_detail::TextEngine::get().version());
  return h.h;
}

// Clearing the vectors keeps their capacity, so a list reused each frame soon stops allocating.
void DrawList::clear() {
  view = View{};
  opaque.clear();
  outlined.clear();
  transparentMeshes.clear();
  dynRanges.clear();
  opaqueDyn.clear();
  blended.clear();
  dyn.clear();
  ui.clear();
  uiDraws.clear();
  worldTexts.clear();
  worldTextVerts.clear();
}

void Extractor::extract(Runtime& rt, int width, int height, const RenderQuality& quality,
                        DrawList& out, RenderStats& stats) {
  (void)width;
  (void)height;
  // The enabled camera tagged as main comes first; failing that, the first enabled one found.
  const Camera* cam = Camera::main(rt);
  if (!cam)
    for (Camera* c : findObjectsOfType<Camera>(rt))
      if (c->enabled()) {
        cam = c;
        break;
      }
  // World texts and the UI share the glyph atlas: when laying out the UI rebuilt it, the world
  // texts' glyphs moved, so the frame is extracted once more.
  auto& te = ui_detail::TextEngine::get();
  // The counters are added to while collecting, so a second attempt starts from this copy or it
  // would count lines and particles twice.
  const RenderStats before = stats;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Taken before any layout. If it still matches at the end, the glyph positions in both text
    // lists agree with the atlas; the second attempt is kept whatever it finds.
    const uint64_t gen = te.generation();
    stats = before;
    out.clear();
    setUpView(rt, cam, quality, out);
    // Without a camera only the UI is extracted.
    if (cam) collect(rt, out, stats);
    buildUi(rt, out, stats);
    if (gen == te.generation()) break;
  }
}

// With no camera the view keeps the defaults that `clear` gave it.
void Extractor::setUpView(Runtime& rt, const Camera* cam, const RenderQuality& q, DrawList& out) {
  DrawList::View& view = out.view;
  view.cam = cam;
  if (!cam) return;
  viewerOf(cam, view.eye, view.fwd);
  view.viewProj = cam->projectionMatrix() * cam->viewMatrix();
  if (Light* l = Light::main(rt)) {
    view.lightDir = l->object()->forward();
    // Intensity is multiplied in here once, so passes read the colour as it stands.
    view.lightColor = {l->color.r * l->intensity, l->color.g * l->intensity,
                       l->color.b * l->intensity, 1};
    view.skyAmbient = l->ambientColor;
    view.groundAmbient = l->groundAmbient();
    view.shadowStrength = std::clamp(l->shadowStrength, 0.f, 1.f);
  } else {
    // A default-made `Light` supplies the colours. It belongs to no object, so the direction has
    // to be given separately.
    Light fallback;
    view.lightDir = quatFromEuler({50, -30, 0}) * kForward;
    view.lightColor = fallback.color;
    view.skyAmbient = fallback.ambientColor;
    view.groundAmbient = fallback.groundAmbient();
    view.shadowStrength = fallback.shadowStrength;
  }
  view.lightDir = glm::normalize(view.lightDir);
  // Shadows need all three: the quality setting, a strength above zero and a map of at least 64.
  view.shadows = q.shadows && view.shadowStrength > 0 && q.shadowMapSize >= 64;
}

// Through the scenes' type indexes: what the frame draws, not every object.
void Extractor::collect(Runtime& rt, DrawList& out, RenderStats& stats) {
  const Camera* cam = out.view.cam;
  const Vec3 eye = out.view.eye, fwd = out.view.fwd;
  // Signed distance along the view direction, not distance from the eye: objects side by side
  // share a depth, and those behind are negative.
  auto depthOf = [&](const Vec3& p) { return glm::dot(p - eye, fwd); };
  using Kind = DrawList::Kind;
  for (uint32_t si = 0; si < uint32_t(rt.sceneCount()); ++si) {
    Scene& s = rt.sceneAt(si);
    for (MeshRenderer* mr : s.findObjectsOfType<MeshRenderer>()) {
      if (!mr->enabled()) continue;
      auto mesh = mr->mesh();
      // Skips what would draw nothing. An alpha of 0 counts only when the material is transparent.
      if (!mesh || mesh->indices.empty() ||
          (mr->material().color.a <= 0 && mr->material().isTransparent()))
        continue;
      const SceneObject* o = mr->object();
      // The item shares ownership of the mesh, so the mesh outlives a change of the renderer's
      // mesh during the frame.
      DrawList::MeshItem it{mr, std::move(mesh), 0};
      if (mr->material().isTransparent()) {
        it.depth = depthOf(o->position());
        // The size before the push is the index the mesh is about to get, so this line must come
        // before the next one, which also moves `it` away.
        out.blended.push_back({it.depth, Kind::Mesh, out.transparentMeshes.size(), si, mr});
        out.transparentMeshes.push_back(std::move(it));
      } else if (mr->material().outline > 0) {
        it.depth = depthOf(o->position());
        out.outlined.push_back(std::move(it));
      } else {
        // Depth stays 0 here, as opaque meshes are ordered by mesh and material instead.
        out.opaque.push_back(std::move(it));
      }
    }
    for (LineRenderer* lr : s.findObjectsOfType<LineRenderer>()) {
      // A strip needs two points at least.
      if (!lr->enabled() || lr->positionCount() < 2) continue;
      strip_.clear();
      stripIdx_.clear();
      buildLineStrip(*lr, eye, fwd, strip_, stripIdx_);
      DrawList::DynRange r;
      r.first = int32_t(out.dyn.size());
      r.material = &lr->material();
      r.lit = lr->material().shaderRef().lit();
      // Indices are expanded into plain vertices, so lines and particles share one buffer and a
      // range is just a start and a count.
      for (uint32_t i : stripIdx_) {
        const auto& sv = strip_[i];
        out.dyn.push_back({{sv.position.x, sv.position.y, sv.position.z},
                           {sv.normal.x, sv.normal.y, sv.normal.z},
                           {sv.color.r, sv.color.g, sv.color.b, sv.color.a},
                           {0.5f, 0.5f}});
      }
      r.count = int32_t(out.dyn.size()) - r.first;
      // One alpha below 1, at either end or in the material, sends the whole line to the blended
      // list.
      bool seeThrough = lr->material().isTransparent() || lr->startColor.a < 1 ||
                        lr->endColor.a < 1 || lr->material().color.a < 1;
      if (seeThrough) {
        // A line is sorted as one piece by the mean of its strip's vertices. The divisor is at
        // least 1, which covers an empty strip.
        Vec3 mid(0);
        for (const auto& sv : strip_) mid += sv.position;
        mid /= float(std::max<size_t>(1, strip_.size()));
        out.blended.push_back({depthOf(mid), Kind::Dyn, out.dynRanges.size(), si, lr});
      } else {
        out.opaqueDyn.push_back(out.dynRanges.size());
      }
      // Pushed after both branches, which used the current size as this range's index.
      out.dynRanges.push_back(r);
      ++stats.lines;
    }
    for (ParticleSystem* ps : s.findObjectsOfType<ParticleSystem>()) {
      if (!ps->enabled() || ps->particleCount() == 0) continue;
      // Names the range that `addParticles` is about to add. This holds because that method pushes
      // exactly one range per call, even if it has no vertices.
      out.blended.push_back(
          {depthOf(ps->object()->position()), Kind::Dyn, out.dynRanges.size(), si, ps});
      addParticles(*ps, cam, out, stats);
    }
    for (Text* t : s.findObjectsOfType<Text>()) {
      if (!t->enabled() || !t->worldSpace) continue;
      // `addWorldText` adds nothing for a text without visible glyphs, so the blended item is made
      // only when the list grew; `before` is then the new range's index.
      size_t before = out.worldTexts.size();
      addWorldText(*t, cam, out);
      if (out.worldTexts.size() > before)
        out.blended.push_back({depthOf(t->object()->position()), Kind::WorldText, before, si, t});
    }
  }
  // Fewer state changes: the opaque meshes grouped by mesh, then by material. Keys that depend
  // neither on addresses nor on what the process drew before (the name first, as a mesh's id
  // follows the order meshes were first made in), so every run draws a frame in one order.
  std::stable_sort(out.opaque.begin(), out.opaque.end(),
                   [](const DrawList::MeshItem& a, const DrawList::MeshItem& b) {
                     if (int c = a.mesh->name.compare(b.mesh->name)) return c < 0;
                     if (a.mesh->id != b.mesh->id) return a.mesh->id < b.mesh->id;
                     return materialBefore(a.r->material(), b.r->material());
                   });
  // Outlined meshes last, far to near: each one's rim is painted over what lies behind it.
  std::stable_sort(
      out.outlined.begin(), out.outlined.end(),
      [](const DrawList::MeshItem& a, const DrawList::MeshItem& b) { return a.depth > b.depth; });
  std::stable_sort(out.blended.begin(), out.blended.end(),
                   [](const DrawList::BlendItem& a, const DrawList::BlendItem& b) {
                     if (a.depth != b.depth) return a.depth > b.depth;
                     return walkBefore(a, b);
                   });
}

// Draws the outline as extra copies of the glyphs shifted around a circle, then the face on top.
// Reads `glyphs_`, so the caller must have laid out this text just before. An outline width of 2
// at 1.5 pixels per unit gives r = 3, hence 12 copies and 13 quads per glyph; a radius of a
// quarter pixel or less draws no outline.
template <class Push>
void Extractor::forEachGlyphQuad(const Text& t, float pxPerUnit, const Color& face, Push&& push) {
  Color32 oc = t.outlineColor;
  float r = t.outlineWidth * pxPerUnit;
  if (oc.a > 0 && r > 0.25f) {
    Color c = oc.toColor();
    // The outline fades along with the face.
    c.a *= face.a;
    const int steps = r > 2.5f ? 12 : 8;
    for (int i = 0; i < steps; ++i) {
      float a = float(i) * 6.2831853f / float(steps);
      Vec2 o{std::cos(a) * r, std::sin(a) * r};
      for (const auto& q : glyphs_) push(q, o, c);
    }
  }
  for (const auto& q : glyphs_) push(q, Vec2(0), face);
}

void Extractor::addParticles(const ParticleSystem& ps, const Camera* cam, DrawList& out,
                             RenderStats& stats) {
  // Every quad uses the camera's axes, so particles face the view whatever their system's
  // rotation.
  Quat rot = cam ? cam->object()->rotation() : kIdentity;
  Vec3 right = rot * kRight, up = rot * kUp, normal = -(rot * kForward);
  DrawList::DynRange r;
  r.first = int32_t(out.dyn.size());
  r.material = &ps.material();
  r.lit = ps.material().shaderRef().lit();
  r.round = ps.material().shaderRef().round();
  for (const auto& p : ps.particles()) {
    Vec3 c = ps.worldPositionOf(p);
    // `h` is half the particle's size, measured from its centre along both axes.
    float h = ps.sizeOf(p) * 0.5f;
    Color col = ps.colorOf(p);
    // colorOf already includes the material colour; the draw multiplies by white.
    Vec3 corners[4] = {c - right * h - up * h, c + right * h - up * h, c + right * h + up * h,
                       c - right * h + up * h};
    Vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k : {0, 1, 2, 0, 2, 3}) {
      DynVertex v{{corners[k].x, corners[k].y, corners[k].z},
                  {normal.x, normal.y, normal.z},
                  {col.r, col.g, col.b, col.a},
                  {uvs[k].x, uvs[k].y}};
      out.dyn.push_back(v);
    }
    ++stats.particles;
  }
  r.count = int32_t(out.dyn.size()) - r.first;
  r.material = nullptr;  // colour already applied
  out.dynRanges.push_back(r);
}

void Extractor::addWorldText(const Text& t, const Camera* cam, DrawList& out) {
  if (t.text.empty() || t.color.a == 0) return;
  const SceneObject* o = t.object();
  Rect rect{0, 0, 0, 0};
  // The rectangle is placed around the object's origin by the pivot: a pivot of 0.5 and a width of
  // 200 run from -100 to 100. Without a `RectTransform` it is empty and sits at the origin.
  if (auto* rt = t.getComponent<RectTransform>())
    rect = {-rt->pivot.x * rt->sizeDelta.x, -rt->pivot.y * rt->sizeDelta.y, rt->sizeDelta.x,
            rt->sizeDelta.y};
  // Rasterise at about the size the text covers on the screen, so it stays sharp.
  Vec3 scale = o->lossyScale();
  // The font size in world units, kept above zero.
  float emWorld = std::max(1e-6f, t.fontSize * t.worldScale * std::abs(scale.y));
  float pxPerUnit = 1;
  if (cam) {
    // Depth along the view, held to at least 0.05 so a text at the camera does not divide by zero.
    float dist = std::max(0.05f, std::abs(glm::dot(o->position() - cam->object()->position(),
                                                   cam->object()->forward())));
    // The share of the view's height at that depth, in pixels: an em of 0.5 at distance 5 with a
    // 90 degree view covers 0.5 / 10 of the height, 50 pixels on a screen 1000 high.
    float screenPx = emWorld /
                     (2 * dist * std::tan(glm::radians(cam->verticalFieldOfView()) * 0.5f)) *
                     float(Screen::height());
    // The clamp limits only how finely glyphs are rasterised, between 8 and 160 pixels. 50 pixels
    // for a font size of 25 give 2 pixels per unit.
    pxPerUnit = std::clamp(screenPx, 8.f, 160.f) / std::max(1e-3f, t.fontSize);
  }
  glyphs_.clear();
  Rect pxRect{rect.x * pxPerUnit, rect.y * pxPerUnit, rect.width * pxPerUnit,
              rect.height * pxPerUnit};
  ui_detail::TextEngine::get().layout(t, pxRect, pxPerUnit, glyphs_);
  Mat4 m;
  if (t.faceCamera && cam) {
    // The camera's rotation replaces the object's own, while position and scale are kept.
    m = glm::translate(Mat4(1.f), o->position()) * glm::mat4_cast(cam->object()->rotation()) *
        glm::scale(Mat4(1.f), scale);
  } else {
    m = o->localToWorld();
  }
  // Takes layout pixels back to the object's units, cancelling `pxPerUnit`, so the text's world
  // size does not depend on how finely it was rasterised. A `worldScale` of 0.01 at 2 pixels per
  // unit gives 0.005.
  float k = t.worldScale / pxPerUnit;
  Color col = t.color.toColor();
  DrawList::WorldTextRange r{int32_t(out.worldTextVerts.size()), 0};
  forEachGlyphQuad(t, pxPerUnit, col, [&](const ui_detail::GlyphQuad& q, Vec2 o, const Color& c) {
    Vec3 v[4] = {Vec3(m * Vec4((q.min.x + o.x) * k, (q.min.y + o.y) * k, 0, 1)),
                 Vec3(m * Vec4((q.max.x + o.x) * k, (q.min.y + o.y) * k, 0, 1)),
                 Vec3(m * Vec4((q.max.x + o.x) * k, (q.max.y + o.y) * k, 0, 1)),
                 Vec3(m * Vec4((q.min.x + o.x) * k, (q.max.y + o.y) * k, 0, 1))};
    pushUiQuad(out.worldTextVerts, v, q.uvMin, q.uvMax, c, {0, 0}, 0, 2);
  });
  r.count = int32_t(out.worldTextVerts.size()) - r.first;
  // An empty range is left out; `collect` relies on this to tell whether there is anything to
  // draw.
  if (r.count > 0) out.worldTexts.push_back(r);
}

void Extractor::buildUi(Runtime& rt, DrawList& out, RenderStats& stats) {
  auto& te = ui_detail::TextEngine::get();
  // A layout that rebuilt the atlas leaves earlier quads with stale coordinates, so the lists are
  // emptied and filled again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.ui.clear();
    out.uiDraws.clear();
    uint64_t gen = te.generation();
    int elements = 0;
    auto elementsList = rt.system<UiSystem>().drawList();
    const SpriteImage* currentSprite = nullptr;
    // Opens a new draw only when the sprite changes. Two plain images, then sprite A, a text and A
    // again make two draws, with elements still in list order.
    auto beginDraw = [&](const SpriteImage* s) {
      if (out.uiDraws.empty() || s != currentSprite) {
        out.uiDraws.push_back({int32_t(out.ui.size()), 0, s});
        currentSprite = s;
      }
    };
    for (const auto& e : elementsList) {
      const Rect& r = e.screenRect;
      if (r.width <= 0 || r.height <= 0) continue;
      if (auto* img = dynamic_cast<Image*>(e.graphic)) {
        Color c = mul(img->color, e.tint);
        if (e.disabled) c = disabledLook(c);
        if (c.a <= 0) continue;
        const SpriteImage* tex = img->sprite.empty() ? nullptr : sprite(img->sprite);
        beginDraw(tex);
        Vec3 corners[4] = {{r.x, r.y, 0},
                           {r.x + r.width, r.y, 0},
                           {r.x + r.width, r.y + r.height, 0},
                           {r.x, r.y + r.height, 0}};
        Vec2 half{r.width * 0.5f, r.height * 0.5f};
        // The radius cannot exceed half of either side: 30 on a 100 by 40 element becomes 20.
        float radius = std::min({img->cornerRadius * e.screenScale.y, half.x, half.y});
        float mode = tex ? 3.f : radius > 0 ? 1.f : 0.f;
        // These coordinates put v = 0 at the bottom edge, matching the flipped rows that `sprite`
        // stores.
        pushUiQuad(out.ui, corners, {0, 1}, {1, 0}, c, half, std::max(0.f, radius), mode);
        ++elements;
      } else if (auto* t = dynamic_cast<Text*>(e.graphic)) {
        if (t->text.empty() || t->color.a == 0) continue;
        glyphs_.clear();
        // Laid out at the element's screen scale, so the quads are already in screen pixels and
        // need no scaling back.
        te.layout(*t, r, e.screenScale.y, glyphs_);
        if (glyphs_.empty()) continue;
        beginDraw(currentSprite);  // glyphs draw with whatever sprite is bound
        Color c = mul(t->color.toColor(), e.tint);
        if (e.disabled) c = disabledLook(c);
        forEachGlyphQuad(*t, e.screenScale.y, c,
                         [&](const ui_detail::GlyphQuad& q, Vec2 o, const Color& col) {
                           Vec3 corners[4] = {{q.min.x + o.x, q.min.y + o.y, 0},
                                              {q.max.x + o.x, q.min.y + o.y, 0},
                                              {q.max.x + o.x, q.max.y + o.y, 0},
                                              {q.min.x + o.x, q.max.y + o.y, 0}};
                           pushUiQuad(out.ui, corners, q.uvMin, q.uvMax, col, {0, 0}, 0, 2);
                         });
        ++elements;
      }
      // Recomputed from the draw's first vertex, so a draw shared by several elements grows with
      // each.
      out.uiDraws.back().count = int32_t(out.ui.size()) - out.uiDraws.back().first;
    }
    if (gen == te.generation()) {
      stats.uiElements = elements;
      break;
    }
  }
}

// Reads a sprite on first use and keeps the result, null included, so an unreadable file is
// reported once and its images are drawn plain. Images are held by pointer, so their addresses
// survive growth of the map; draws compare and store those addresses.
const SpriteImage* Extractor::sprite(const std::string& name) {
  if (auto it = sprites_.find(name); it != sprites_.end()) return it->second.get();
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  std::unique_ptr<SpriteImage> img;
  std::string path = SceneLoader::contentRoot() + "/sprites/" + name + ".png";
  if (readPngFile(path, w, h, px)) {
    // Rows top first in the file; flip so that v = 0 is the bottom like the quads.
    img = std::make_unique<SpriteImage>();
    img->width = w;
    img->height = h;
    // Four bytes per pixel. In the flip below, row 0 of a 4-row image goes to row 3.
    img->rgba.resize(px.size());
    for (int y = 0; y < h; ++y)
      std::copy_n(&px[size_t(y) * size_t(w) * 4], size_t(w) * 4,
                  &img->rgba[size_t(h - 1 - y) * size_t(w) * 4]);
  } else {
    log::error("render: sprite '" + name + "' (sprites/" + name +
               ".png) could not be read; drawn plain");
  }
  // Taken before the move, which leaves `img` empty.
  const SpriteImage* raw = img.get();
  sprites_[name] = std::move(img);
  return raw;
}

}  // namespace engine::render_detail
