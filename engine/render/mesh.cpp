/*
 * Builds triangle meshes and hands them out by name. Shape builders fill parallel vertex and
 * normal lists plus a triangle index list, sharing small helpers that append a quad, a surface of
 * revolution or a disc; a JSON reader fills the same lists from text. A name lookup tries the
 * shared registry first, then the built-in shapes, then a file under the content root, and
 * remembers both successes and failures. The registry maps have no lock, so calls that touch them
 * must not overlap across threads.
 */
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/render/render.h"

namespace engine {

namespace {
constexpr float kPi = 3.14159265358979f;

// A name that failed stays in `failed` until it is defined or the registry is cleared, so a broken
// file is neither reread nor logged on every lookup. The transparent std::less<> lets a
// string_view be looked up without building a string.
struct MeshRegistry {
  std::map<std::string, std::shared_ptr<const Mesh>, std::less<>> meshes;
  std::map<std::string, bool, std::less<>> failed;  // names already reported missing
};
MeshRegistry& registry() {
  static MeshRegistry r;
  return r;
}

// Corners go round the quad so that cross(b - a, c - a) points along n, the same convention
// recalculateNormals uses. The four vertices are not shared with other quads, which keeps edges
// hard: a box needs 24 vertices, not 8.
void addQuad(Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n) {
  uint32_t base = uint32_t(m.vertices.size());
  for (const Vec3& p : {a, b, c, d}) {
    m.vertices.push_back(p);
    m.normals.push_back(n);
  }
  // Indices are offset by the vertices already present: with base 4 the triangles are 4 5 6 and 4
  // 6 7.
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A ring-by-ring surface of revolution about y: rings[i] = (radius, y, normal).
struct RingPoint {
  float radius, y;
  Vec2 normal;  // (radial, y)
};
void addRevolution(Mesh& m, const std::vector<RingPoint>& rings, int segments) {
  uint32_t base = uint32_t(m.vertices.size());
  for (const RingPoint& r : rings) {
    // Runs to segments inclusive, so the last vertex of a ring repeats the position of the first
    // and the index loop needs no wrap-around.
    for (int s = 0; s <= segments; ++s) {
      float a = 2 * kPi * float(s) / float(segments);
      float cx = std::cos(a), cz = std::sin(a);
      m.vertices.push_back({r.radius * cx, r.y, r.radius * cz});
      Vec3 n{r.normal.x * cx, r.normal.y, r.normal.x * cz};
      float len = glm::length(n);
      // A zero normal can't be divided by its length, so it falls back to straight up or down.
      m.normals.push_back(len > 0 ? n / len : Vec3(0, r.normal.y >= 0 ? 1.f : -1.f, 0));
    }
  }
  // Vertices per ring. With 4 segments a row is 5, so vertex s of ring 1 is base + 5 + s, and two
  // rings give 10 vertices and 24 indices.
  uint32_t row = uint32_t(segments + 1);
  for (uint32_t i = 0; i + 1 < rings.size(); ++i) {
    for (uint32_t s = 0; s < uint32_t(segments); ++s) {
      uint32_t a = base + i * row + s, b = a + 1, c = a + row, d = c + 1;
      m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
    }
  }
}

// Adds its own rim vertices rather than reusing those of a side wall, because the cap needs a flat
// normal where the wall has a radial one.
void addDisc(Mesh& m, float radius, float y, float ny, int segments) {
  uint32_t center = uint32_t(m.vertices.size());
  m.vertices.push_back({0, y, 0});
  m.normals.push_back({0, ny, 0});
  for (int s = 0; s <= segments; ++s) {
    float a = 2 * kPi * float(s) / float(segments);
    m.vertices.push_back({radius * std::cos(a), y, radius * std::sin(a)});
    m.normals.push_back({0, ny, 0});
  }
  for (uint32_t s = 0; s < uint32_t(segments); ++s)
    m.indices.insert(m.indices.end(), {center, center + 1 + s, center + 2 + s});
}

// `ok` tells an unopenable file from an empty one, since both return an empty string.
std::string readFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = bool(in);
  if (!ok) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

// Ids start at 1 and may be requested from several threads. Relaxed order is enough because only
// the uniqueness of the number matters, not the visibility of other writes.
uint64_t Mesh::nextId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Replaces all normals with smooth ones. The cross product's length is twice the triangle's area,
// so larger triangles weigh more in a shared vertex. Triangles with an index out of range are
// skipped, as is an incomplete triple at the end.
void Mesh::recalculateNormals() {
  normals.assign(vertices.size(), Vec3(0));
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
    Vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  for (Vec3& n : normals) {
    float len = glm::length(n);
    // Vertices used by no triangle, or only by zero-area ones, have no direction to normalize and
    // get up instead.
    n = len > 1e-12f ? n / len : Vec3(0, 1, 0);
  }
}

// An empty mesh has no first vertex to start from, so it yields a default Bounds.
Bounds Mesh::bounds() const {
  if (vertices.empty()) return {};
  Bounds b{vertices[0], vertices[0]};
  for (const Vec3& v : vertices) b.encapsulate(v);
  return b;
}

Mesh Mesh::box(const Vec3& size) {
  Mesh m;
  m.name = "box";
  Vec3 h = size * 0.5f;
  float x = h.x, y = h.y, z = h.z;
  addQuad(m, {x, -y, -z}, {x, y, -z}, {x, y, z}, {x, -y, z}, {1, 0, 0});
  addQuad(m, {-x, -y, z}, {-x, y, z}, {-x, y, -z}, {-x, -y, -z}, {-1, 0, 0});
  addQuad(m, {-x, y, -z}, {-x, y, z}, {x, y, z}, {x, y, -z}, {0, 1, 0});
  addQuad(m, {-x, -y, z}, {-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {0, -1, 0});
  addQuad(m, {x, -y, z}, {x, y, z}, {-x, y, z}, {-x, -y, z}, {0, 0, 1});
  addQuad(m, {-x, -y, -z}, {-x, y, -z}, {x, y, -z}, {x, -y, -z}, {0, 0, -1});
  return m;
}

Mesh Mesh::roundedBox(const Vec3& size, float radius, int segments) {
  Mesh m;
  m.name = "roundedBox";
  Vec3 h = size * 0.5f;
  // The radius can't exceed the smallest half extent, or `inner` would turn negative and the later
  // clamp would get crossed limits. Size must have no negative component for the same reason.
  float r = std::clamp(radius, 0.f, std::min({h.x, h.y, h.z}));
  Vec3 inner = h - Vec3(r);
  // Each face a grid; every grid point is pulled onto the box's inner core plus a sphere of
  // the radius around it, which rounds the edges and corners with smooth normals.
  const int n = std::max(2, segments);
  auto face = [&](Vec3 c0, Vec3 c1, Vec3 c3, Vec3 faceNormal) {
    uint32_t base = uint32_t(m.vertices.size());
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        Vec3 p = c0 + (c1 - c0) * (float(i) / float(n)) + (c3 - c0) * (float(j) / float(n));
        // For size 2 and radius 0.25, inner is 0.75: corner (1, 1, 1) has core (0.75, 0.75, 0.75)
        // and normal about 0.577 per axis, so it moves to about 0.894 per axis. Points in the flat
        // middle of a face stay where they are.
        Vec3 core = glm::clamp(p, -inner, inner);
        Vec3 d = p - core;
        // With radius 0 the core equals the point and d vanishes, so the face's own normal is
        // needed.
        Vec3 normal = glm::length(d) > 1e-6f ? glm::normalize(d) : faceNormal;
        m.vertices.push_back(core + normal * r);
        m.normals.push_back(normal);
      }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        uint32_t a = base + uint32_t(j * (n + 1) + i), b = a + 1;
        uint32_t d = a + uint32_t(n + 1), c = d + 1;
        m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
      }
  };
  float x = h.x, y = h.y, z = h.z;
  face({x, -y, -z}, {x, y, -z}, {x, -y, z}, {1, 0, 0});
  face({-x, -y, z}, {-x, y, z}, {-x, -y, -z}, {-1, 0, 0});
  face({-x, y, -z}, {-x, y, z}, {x, y, -z}, {0, 1, 0});
  face({-x, -y, z}, {-x, -y, -z}, {x, -y, z}, {0, -1, 0});
  face({x, -y, z}, {x, y, z}, {-x, -y, z}, {0, 0, 1});
  face({-x, -y, -z}, {-x, y, -z}, {x, -y, -z}, {0, 0, -1});
  return m;
}

// Each pole is a full ring of coincident vertices, so triangles touching it include zero-area
// ones. The minimums of 3 segments and 2 rings keep the shape from collapsing.
Mesh Mesh::sphere(float radius, int segments, int rings) {
  Mesh m;
  m.name = "sphere";
  segments = std::max(3, segments);
  rings = std::max(2, rings);
  std::vector<RingPoint> pts;
  for (int i = 0; i <= rings; ++i) {
    float phi = kPi * float(i) / float(rings);  // 0 at the top
    float s = std::sin(phi), c = std::cos(phi);
    pts.push_back({radius * s, radius * c, {s, c}});
  }
  addRevolution(m, pts, segments);
  return m;
}

Mesh Mesh::cylinder(float radius, float height, int segments) {
  Mesh m;
  m.name = "cylinder";
  segments = std::max(3, segments);
  float h = height * 0.5f;
  addRevolution(m, {{radius, h, {1, 0}}, {radius, -h, {1, 0}}}, segments);
  addDisc(m, radius, h, 1, segments);
  addDisc(m, radius, -h, -1, segments);
  return m;
}

// `height` is the total, caps included: radius 0.5 and height 2 give body 0.5 and a top pole at y
// = 1. A height below twice the radius gives a plain sphere.
Mesh Mesh::capsule(float radius, float height, int segments, int rings) {
  Mesh m;
  m.name = "capsule";
  segments = std::max(3, segments);
  rings = std::max(1, rings);
  float body = std::max(0.f, height * 0.5f - radius);
  std::vector<RingPoint> pts;
  for (int i = 0; i <= rings; ++i) {  // top cap, pole to equator
    float phi = 0.5f * kPi * float(i) / float(rings);
    pts.push_back(
        {radius * std::sin(phi), body + radius * std::cos(phi), {std::sin(phi), std::cos(phi)}});
  }
  // The equator is added a second time at -body; the strip between the two equal rings forms the
  // straight side.
  for (int i = 0; i <= rings; ++i) {  // bottom cap, equator to pole
    float phi = 0.5f * kPi + 0.5f * kPi * float(i) / float(rings);
    pts.push_back(
        {radius * std::sin(phi), -body + radius * std::cos(phi), {std::sin(phi), std::cos(phi)}});
  }
  addRevolution(m, pts, segments);
  return m;
}

// Centred on the origin in the xz plane, facing +y. Size 10 with 10 cells gives step 1, 121
// vertices and 600 indices.
Mesh Mesh::plane(float size, int cells) {
  Mesh m;
  m.name = "plane";
  cells = std::max(1, cells);
  float h = size * 0.5f, step = size / float(cells);
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      m.vertices.push_back({-h + step * float(i), 0, -h + step * float(j)});
      m.normals.push_back({0, 1, 0});
    }
  uint32_t row = uint32_t(cells + 1);
  for (uint32_t j = 0; j < uint32_t(cells); ++j)
    for (uint32_t i = 0; i < uint32_t(cells); ++i) {
      uint32_t a = j * row + i, b = a + 1, c = a + row, d = c + 1;
      m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
    }
  return m;
}

// Lies in the xy plane and faces -z.
Mesh Mesh::quad(float size) {
  Mesh m;
  m.name = "quad";
  float h = size * 0.5f;
  addQuad(m, {-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}, {0, 0, -1});
  return m;
}

// Returns null after logging the first problem, with `where` and the JSON path in the message, so
// a half-read mesh never gets out. The name is left for the caller to set.
std::shared_ptr<Mesh> Mesh::fromJson(std::string_view text, const std::string& where) {
  auto fail = [&](const std::string& path, const std::string& what) -> std::shared_ptr<Mesh> {
    log::error("render: " + where + ": " + (path.empty() ? "" : path + ": ") + what);
    return nullptr;
  };
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return fail("", std::string("malformed JSON: ") + e.what());
  }
  if (!j.is_object()) return fail("", "expected an object with \"vertices\" and \"indices\"");
  auto readVec3s = [&](const char* key, std::vector<Vec3>& out, bool required) -> bool {
    if (!j.contains(key)) {
      if (required) fail(std::string("/") + key, "missing");
      return !required;
    }
    const auto& arr = j[key];
    if (!arr.is_array()) {
      fail(std::string("/") + key, "expected an array of [x, y, z]");
      return false;
    }
    for (size_t i = 0; i < arr.size(); ++i) {
      const auto& v = arr[i];
      if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() ||
          !v[2].is_number()) {
        fail("/" + std::string(key) + "/" + std::to_string(i), "expected [x, y, z]");
        return false;
      }
      out.push_back({v[0].get<float>(), v[1].get<float>(), v[2].get<float>()});
    }
    return true;
  };
  auto m = std::make_shared<Mesh>();
  // Vertices must be read before the indices, which are checked against their count.
  if (!readVec3s("vertices", m->vertices, true)) return nullptr;
  if (!readVec3s("normals", m->normals, false)) return nullptr;
  if (!j.contains("indices") || !j["indices"].is_array())
    return fail("/indices", "expected an array of vertex indices");
  const auto& idx = j["indices"];
  if (idx.size() % 3 != 0)
    return fail("/indices",
                "expected three indices per triangle, got " + std::to_string(idx.size()));
  for (size_t i = 0; i < idx.size(); ++i) {
    // With 4 vertices the highest index accepted is 3. The comparison is made in 64 bits, before
    // narrowing to uint32_t, so a huge value can't wrap into range.
    if (!idx[i].is_number_integer() || idx[i].get<int64_t>() < 0 ||
        idx[i].get<int64_t>() >= int64_t(m->vertices.size()))
      return fail("/indices/" + std::to_string(i),
                  "expected a vertex index below " + std::to_string(m->vertices.size()));
    m->indices.push_back(uint32_t(idx[i].get<int64_t>()));
  }
  if (!m->normals.empty() && m->normals.size() != m->vertices.size())
    return fail("/normals",
                "expected one normal per vertex (" + std::to_string(m->vertices.size()) + ")");
  // An empty "normals" array counts as absent, and both cases get computed normals.
  if (m->normals.empty()) m->recalculateNormals();
  return m;
}

// Reads the file on each call; caching is left to find.
std::shared_ptr<Mesh> Mesh::fromContent(const std::string& name) {
  std::string rel = "meshes/" + name + ".json";
  bool ok = false;
  std::string text = readFile(SceneLoader::contentRoot() + "/" + rel, ok);
  ENGINE_FAIL_IF(!ok, nullptr, "render: " + rel + ": no such mesh file");
  auto m = fromJson(text, rel);
  if (m) m->name = name;
  return m;
}

// The registry is checked before the built-in names, so a mesh defined as "box" replaces the
// built-in one. Built-ins are made on first request and then shared by all who ask for them.
std::shared_ptr<const Mesh> Mesh::find(std::string_view name) {
  MeshRegistry& r = registry();
  if (auto it = r.meshes.find(name); it != r.meshes.end()) return it->second;
  if (r.failed.count(name)) return nullptr;
  std::shared_ptr<Mesh> made;
  if (name == "box")
    made = std::make_shared<Mesh>(box());
  else if (name == "roundedBox")
    made = std::make_shared<Mesh>(roundedBox());
  else if (name == "sphere")
    made = std::make_shared<Mesh>(sphere());
  else if (name == "cylinder")
    made = std::make_shared<Mesh>(cylinder());
  else if (name == "capsule")
    made = std::make_shared<Mesh>(capsule());
  else if (name == "plane")
    made = std::make_shared<Mesh>(plane());
  else if (name == "quad")
    made = std::make_shared<Mesh>(quad());
  else if (!name.empty())
    made = fromContent(std::string(name));
  else
    log::error("render: a mesh renderer names no mesh");
  if (!made) {
    // Covers malformed files and the empty name as well as missing files, so each is logged once.
    r.failed.emplace(std::string(name), true);
    return nullptr;
  }
  r.meshes.emplace(std::string(name), made);
  return made;
}

// Replaces any mesh under that name, while holders of the earlier pointer keep the old one. A null
// mesh is stored too, and find then returns null without logging or trying a file.
void Mesh::define(const std::string& name, std::shared_ptr<const Mesh> mesh) {
  registry().failed.erase(name);
  registry().meshes[name] = std::move(mesh);
}

// Meshes still held elsewhere stay alive. Later lookups rebuild built-ins and reread files, but
// meshes added through define must be defined again.
void Mesh::clearRegistry() {
  registry().meshes.clear();
  registry().failed.clear();
}

}  // namespace engine
