/*
 * Looks up shaders and meshes by name, works out world-space bounds, and turns the points of a
 * line into a ribbon of triangles turned towards the viewer. A mesh is found on first use and
 * cached until its name changes, while a shader is searched for each time a material asks. For
 * lines, world positions and an eye point from viewerOf go into buildLineStrip, and bakeMesh moves
 * the resulting vertices out of world space into a standalone mesh.
 */
#include <algorithm>
#include <map>
#include <set>

#include "engine/platform/log.h"
#include "engine/render/internal.h"
#include "engine/render/render.h"
#include "engine/scene/registry.h"

namespace engine {

// ---------------------------------------------------------------------------------------------
// Shaders and materials

namespace {
const std::vector<Shader>& shaders() {
  static const std::vector<Shader> list = {
      Shader("Diffuse", true, false),          Shader("Standard", true, false),
      Shader("Unlit", false, false),           Shader("Transparent", true, true),
      Shader("UnlitTransparent", false, true), Shader("Particles", false, true, true),
  };
  return list;
}
}  // namespace

// The pointer leads into the static list, so it stays valid and must not be freed. The match is
// exact, including case; an unknown name gives null.
const Shader* ShaderRegistry::find(std::string_view name) {
  for (const Shader& s : shaders())
    if (s.name() == name) return &s;
  return nullptr;
}

std::vector<std::string> ShaderRegistry::names() {
  std::vector<std::string> out;
  for (const Shader& s : shaders()) out.push_back(s.name());
  return out;
}

void Material::fields(FieldVisitor& v) {
  v.field("shader", shader);
  v.field("color", color);
  v.field("transparent", transparent);
  v.field("specular", specular);
  v.field("outline", outline);
}

// Never fails: an unknown name falls back to Diffuse, so that entry has to stay in the list or the
// last line dereferences null. The static set is shared by all materials, which limits the log to
// one message per bad name instead of one per lookup.
const Shader& Material::shaderRef() const {
  if (const Shader* s = ShaderRegistry::find(shader)) return *s;
  static std::set<std::string> reported;
  if (reported.insert(shader).second)
    log::error("render: unknown shader '" + shader + "'; drawing with Diffuse");
  return *ShaderRegistry::find("Diffuse");
}

bool Material::isTransparent() const {
  return transparent || shaderRef().transparent();
}

// ---------------------------------------------------------------------------------------------
// MeshRenderer

MeshRenderer::MeshRenderer(const MeshRenderer& o) = default;

void MeshRenderer::fields(FieldVisitor& v) {
  // The visitor may read or overwrite the name, so the cached mesh is dropped only if the name
  // really changed. A mesh given through setMesh has an empty name and survives a visit that
  // leaves it empty.
  std::string before = mesh_;
  v.field("mesh", mesh_);
  v.field("material", material_);
  if (mesh_ != before) {
    resolved_.reset();
    triedResolve_ = false;
  }
}

void MeshRenderer::setMeshName(std::string name) {
  mesh_ = std::move(name);
  resolved_.reset();
  triedResolve_ = false;
}

// Marking the lookup as done keeps mesh() from searching for the empty name and replacing this
// mesh. Passing null therefore means no mesh, without an error in the log.
void MeshRenderer::setMesh(std::shared_ptr<const Mesh> mesh) {
  mesh_.clear();
  resolved_ = std::move(mesh);
  triedResolve_ = true;
}

std::shared_ptr<const Mesh> MeshRenderer::mesh() const {
  if (!triedResolve_) {
    // Set before the result is known, so a failed lookup is remembered too and logged once, not on
    // every call. A mesh that becomes available later is found only after setMeshName or a changed
    // name resets the flag.
    triedResolve_ = true;
    resolved_ = Mesh::find(mesh_);
    if (!resolved_ && object())
      log::error("render: MeshRenderer on '" + object()->name() + "' has no mesh '" + mesh_ + "'");
  }
  return resolved_;
}

Bounds MeshRenderer::bounds() const {
  Vec3 p = object()->position();
  auto m = mesh();
  if (!m || m->vertices.empty()) return {p, p};
  Bounds local = m->bounds();
  const Mat4& w = object()->localToWorld();
  // Both ends start at a transformed corner; starting from zero would stretch the box to the world
  // origin.
  Bounds out{Vec3(w * Vec4(local.min, 1)), Vec3(w * Vec4(local.min, 1))};
  // The three low bits of i pick min or max per axis: i = 5 (binary 101) gives max.x, min.y,
  // max.z. All eight corners are needed because rotation can make any of them the extreme one.
  for (int i = 0; i < 8; ++i) {
    Vec3 c{(i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
           (i & 4) ? local.max.z : local.min.z};
    out.encapsulate(Vec3(w * Vec4(c, 1)));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// LineRenderer

void LineRenderer::fields(FieldVisitor& v) {
  v.field("positions", positions);
  v.field("startWidth", startWidth);
  v.field("endWidth", endWidth);
  v.field("startColor", startColor);
  v.field("endColor", endColor);
  v.field("useWorldSpace", useWorldSpace);
  v.field("material", material_);
}

void LineRenderer::setPositionCount(int count) {
  // A negative count empties the line. Growing adds points at the origin and keeps the existing
  // ones; shrinking drops them from the end.
  positions.resize(size_t(std::max(0, count)), Vec3(0));
}

void LineRenderer::setPosition(int index, const Vec3& p) {
  ENGINE_FAIL_IF(index < 0 || index >= positionCount(), ,
                 "render: LineRenderer on '" + (object() ? object()->name() : std::string("?")) +
                     "': position index " + std::to_string(index) + " outside 0.." +
                     std::to_string(positionCount() - 1));
  positions[size_t(index)] = p;
}

Vec3 LineRenderer::getPosition(int index) const {
  ENGINE_FAIL_IF(index < 0 || index >= positionCount(), Vec3(0),
                 "render: LineRenderer on '" + (object() ? object()->name() : std::string("?")) +
                     "': position index " + std::to_string(index) + " outside 0.." +
                     std::to_string(positionCount() - 1));
  return positions[size_t(index)];
}

void LineRenderer::setPositions(const std::vector<Vec3>& points) {
  positions = points;
}

float LineRenderer::widthAt(float t) const {
  // Outside 0..1 the end widths hold. From 0.2 to 0.6, t = 0.5 gives 0.4.
  t = std::clamp(t, 0.f, 1.f);
  return startWidth + (endWidth - startWidth) * t;
}

std::vector<Vec3> LineRenderer::worldPositions() const {
  if (useWorldSpace || !object()) return positions;
  std::vector<Vec3> out;
  out.reserve(positions.size());
  const Mat4& w = object()->localToWorld();
  for (const Vec3& p : positions) out.push_back(Vec3(w * Vec4(p, 1)));
  return out;
}

// The ribbon is turned to the main camera as it stands now and does not follow it afterwards. With
// useTransform the vertices end up in the object's full local space; otherwise only its position
// is subtracted, so rotation and scale stay baked in. Fewer than two points give an empty mesh.
Mesh LineRenderer::bakeMesh(bool useTransform) const {
  Vec3 eye, fwd;
  render_detail::viewerOf(Camera::main(), eye, fwd);
  std::vector<render_detail::StripVertex> verts;
  Mesh m;
  m.name = "baked line";
  render_detail::buildLineStrip(*this, eye, fwd, verts, m.indices);
  Vec3 origin = object() ? object()->position() : Vec3(0);
  Mat4 inv = object() ? object()->worldToLocal() : Mat4(1.f);
  // Rotation alone, so that the object's scale cannot skew the normals.
  Mat4 invRot = object() ? glm::mat4_cast(glm::inverse(object()->rotation())) : Mat4(1.f);
  for (const auto& sv : verts) {
    if (useTransform) {
      m.vertices.push_back(Vec3(inv * Vec4(sv.position, 1)));
      m.normals.push_back(glm::normalize(Vec3(invRot * Vec4(sv.normal, 0))));
    } else {
      m.vertices.push_back(sv.position - origin);
      m.normals.push_back(sv.normal);
    }
  }
  return m;
}

namespace render_detail {

void viewerOf(const Camera* cam, Vec3& eye, Vec3& forward) {
  if (cam && cam->object()) {
    eye = cam->object()->position();
    forward = cam->object()->forward();
  } else {
    eye = Vec3(0);
    forward = kForward;
  }
}

// Appends two vertices per point and six indices per segment, leaving what the buffers already
// hold; base shifts the new indices past earlier vertices. Fewer than two points add nothing.
void buildLineStrip(const LineRenderer& line, const Vec3& eye, const Vec3& viewForward,
                    std::vector<StripVertex>& vertices, std::vector<uint32_t>& indices) {
  std::vector<Vec3> pts = line.worldPositions();
  size_t n = pts.size();
  if (n < 2) return;
  // Width and colour follow the distance along the line (the index where it has no length).
  std::vector<float> along(n, 0.f);
  // Points at x = 0, 1 and 4 give 0, 1 and 4 here, hence t = 0, 0.25 and 1 below.
  for (size_t i = 1; i < n; ++i) along[i] = along[i - 1] + glm::length(pts[i] - pts[i - 1]);
  float total = along[n - 1];
  uint32_t base = uint32_t(vertices.size());
  Vec3 lastSide{0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    // Nearest distinct neighbours, so repeated points still get a direction.
    Vec3 tangent{0};
    // An inner point takes its direction from the neighbours on both sides, which smooths the
    // corner. The window widens while both ends coincide: for A, A, B the first point gets A - A,
    // then B - A. If all points coincide, the tangent stays zero.
    for (size_t a = i, b = i; tangent == Vec3(0) && (a > 0 || b + 1 < n);) {
      if (b + 1 < n) ++b;
      if (a > 0) --a;
      tangent = pts[b] - pts[a];
    }
    Vec3 toEye = eye - pts[i];
    if (glm::length(toEye) < 1e-6f) toEye = -viewForward;
    toEye = glm::normalize(toEye);
    Vec3 side = glm::cross(tangent, toEye);
    float len = glm::length(side);
    // The line runs straight at the eye here, or has no direction. Reusing the previous side keeps
    // the ribbon from twisting; a first point uses the view's own side, and kRight if the view is
    // vertical.
    if (len < 1e-8f) {
      side = lastSide != Vec3(0) ? lastSide : glm::cross(viewForward, kUp);
      if (glm::length(side) < 1e-8f) side = kRight;
      side = glm::normalize(side);
    } else {
      side /= len;
    }
    lastSide = side;
    float t = total > 1e-8f ? along[i] / total : float(i) / float(n - 1);
    float half = line.widthAt(t) * 0.5f;
    Color c{line.startColor.r + (line.endColor.r - line.startColor.r) * t,
            line.startColor.g + (line.endColor.g - line.startColor.g) * t,
            line.startColor.b + (line.endColor.b - line.startColor.b) * t,
            line.startColor.a + (line.endColor.a - line.startColor.a) * t};
    vertices.push_back({pts[i] - side * half, toEye, c});
    vertices.push_back({pts[i] + side * half, toEye, c});
  }
  for (uint32_t i = 0; i + 1 < uint32_t(n); ++i) {
    uint32_t a = base + 2 * i;
    // Both triangles share the edge a + 1 to a + 2 and wind the same way. With base 4 and i = 1, a
    // is 6, giving 6, 7, 8 and 7, 9, 8.
    indices.insert(indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
  }
}

}  // namespace render_detail

}  // namespace engine

namespace engine {

void registerRenderComponents() {
  registerComponent<Camera>();
  registerComponent<Light>();
  registerComponent<MeshRenderer>();
  registerComponent<LineRenderer>();
  registerComponent<ParticleSystem>();
  registerComponent<AnimationPlayer>();
}

}  // namespace engine
