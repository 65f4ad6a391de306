#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <set>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/render/backend.h"
#include "engine/render/gl_header.h"
#include "engine/render/internal.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"

namespace engine {

namespace {

const char* kMeshVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat3 uNormalMat;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUv;
void main() {
  gl_Position = uViewProj * (uModel * vec4(aPos, 1.0));
  vNormal = uNormalMat * aNormal;
  vColor = aColor;
  vUv = aUv;
}
)";

const char* kMeshFs = R"(in vec3 vNormal;
in vec4 vColor;
in vec2 vUv;
uniform vec4 uColor;
uniform int uLit;
uniform int uRound;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
out vec4 fragColor;
void main() {
  vec4 c = vColor * uColor;
  if (uLit == 1) {
    vec3 n = normalize(vNormal);
    float d = max(dot(n, -uLightDir), 0.0);
    c.rgb *= uAmbient + uLightColor * d;
  }
  if (uRound == 1) {
    float r = length(vUv * 2.0 - 1.0);
    c.a *= clamp((1.0 - r) * 3.0, 0.0, 1.0);
  }
  fragColor = c;
}
)";

const char* kUiVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
layout(location = 4) in vec2 aHalf;
layout(location = 5) in vec2 aParams;
uniform mat4 uMatrix;
out vec2 vUv;
out vec4 vColor;
out vec2 vLocal;
out vec2 vHalf;
out vec2 vParams;
void main() {
  gl_Position = uMatrix * vec4(aPos, 1.0);
  vUv = aUv;
  vColor = aColor;
  vLocal = aLocal;
  vHalf = aHalf;
  vParams = aParams;
}
)";

const char* kUiFs = R"(in vec2 vUv;
in vec4 vColor;
in vec2 vLocal;
in vec2 vHalf;
in vec2 vParams;
uniform sampler2D uAtlas;
uniform sampler2D uSprite;
out vec4 fragColor;
void main() {
  vec4 c = vColor;
  float mode = vParams.y;
  if (mode > 0.5 && mode < 1.5) {
    float r = vParams.x;
    vec2 q = abs(vLocal) - vHalf + vec2(r);
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    c.a *= clamp(0.5 - d, 0.0, 1.0);
  } else if (mode > 1.5 && mode < 2.5) {
    c.a *= texture(uAtlas, vUv).r;
  } else if (mode > 2.5) {
    c *= texture(uSprite, vUv);
  }
  if (c.a <= 0.0) discard;
  fragColor = c;
}
)";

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

GLuint compile(GLenum type, const char* src, const char* what) {
  GLuint s = glCreateShader(type);
  const char* parts[] = {gl::kShaderHeader, src};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    log::error(std::string("render: the ") + what + " shader failed to compile: " + buf);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint link(const char* vs, const char* fs, const char* what) {
  GLuint v = compile(GL_VERTEX_SHADER, vs, what), f = compile(GL_FRAGMENT_SHADER, fs, what);
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    log::error(std::string("render: the ") + what + " program failed to link: " + buf);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

uint8_t toByte(float v) {
  return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

Color mul(const Color& a, const Color& b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

}  // namespace

struct GlRenderer::Impl {
  GLuint meshProgram = 0, uiProgram = 0;
  struct {
    GLint viewProj, model, normalMat, color, lit, round, lightDir, lightColor, ambient;
  } mu{};
  GLint uiMatrix = -1, uiAtlas = -1, uiSprite = -1;
  GLuint dynVao = 0, dynVbo = 0, uiVao = 0, uiVbo = 0;
  GLuint atlasTex = 0, whiteTex = 0;
  uint64_t atlasVersion = 0;
  int atlasSize = 0;

  struct GpuMesh {
    std::weak_ptr<const Mesh> owner;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
  };
  std::unordered_map<const Mesh*, GpuMesh> meshes;
  std::unordered_map<std::string, GLuint> sprites;  // 0: failed to load
  int64_t frames = 0;

  // Per-frame lists.
  struct MeshItem {
    const MeshRenderer* r;
    const Mesh* mesh;
    float depth;
  };
  struct DynRange {
    GLint first = 0;
    GLsizei count = 0;
    const Material* material = nullptr;
    bool lit = false, round = false;
  };
  enum class Kind { Mesh, Dyn, WorldText };
  struct BlendItem {
    float depth;
    Kind kind;
    size_t index;
  };
  std::vector<MeshItem> opaque, transparentMeshes;
  std::vector<DynRange> dynRanges;
  std::vector<size_t> opaqueDyn;
  std::vector<BlendItem> blended;
  std::vector<DynVertex> dyn;
  std::vector<UiVertex> ui;
  struct UiDraw {
    GLint first;
    GLsizei count;
    GLuint sprite;
  };
  std::vector<UiDraw> uiDraws;
  struct WorldTextRange {
    GLint first;
    GLsizei count;
  };
  std::vector<WorldTextRange> worldTexts;
  std::vector<UiVertex> worldTextVerts;
  std::vector<render_detail::StripVertex> strip;
  std::vector<uint32_t> stripIdx;
  std::vector<ui_detail::GlyphQuad> glyphs;

  bool init();
  void release();
  GpuMesh* gpuMesh(const std::shared_ptr<const Mesh>& m);
  GLuint sprite(const std::string& name);
  void uploadAtlas();
  void draw(GLuint fbo, int w, int h, RenderStats& stats);
  void collect(const Camera* cam, const Vec3& eye, const Vec3& fwd, RenderStats& stats);
  void addParticles(const ParticleSystem& ps, const Camera* cam, RenderStats& stats);
  void addWorldText(const Text& t, const Camera* cam);
  void buildUi(int w, int h, RenderStats& stats);
  void pushUiQuad(std::vector<UiVertex>& out, const Vec3 corners[4], const Vec2 uv0, const Vec2 uv1,
                  const Color& c, Vec2 half, float radius, float mode);
  void drawMesh(const MeshItem& it, bool& litSet, int& lastLit, RenderStats& stats);
};

bool GlRenderer::Impl::init() {
  meshProgram = link(kMeshVs, kMeshFs, "mesh");
  uiProgram = link(kUiVs, kUiFs, "UI");
  if (!meshProgram || !uiProgram) return false;
  mu.viewProj = glGetUniformLocation(meshProgram, "uViewProj");
  mu.model = glGetUniformLocation(meshProgram, "uModel");
  mu.normalMat = glGetUniformLocation(meshProgram, "uNormalMat");
  mu.color = glGetUniformLocation(meshProgram, "uColor");
  mu.lit = glGetUniformLocation(meshProgram, "uLit");
  mu.round = glGetUniformLocation(meshProgram, "uRound");
  mu.lightDir = glGetUniformLocation(meshProgram, "uLightDir");
  mu.lightColor = glGetUniformLocation(meshProgram, "uLightColor");
  mu.ambient = glGetUniformLocation(meshProgram, "uAmbient");
  uiMatrix = glGetUniformLocation(uiProgram, "uMatrix");
  uiAtlas = glGetUniformLocation(uiProgram, "uAtlas");
  uiSprite = glGetUniformLocation(uiProgram, "uSprite");

  glGenVertexArrays(1, &dynVao);
  glGenBuffers(1, &dynVbo);
  glBindVertexArray(dynVao);
  glBindBuffer(GL_ARRAY_BUFFER, dynVbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(DynVertex),
                        (void*)offsetof(DynVertex, pos));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(DynVertex),
                        (void*)offsetof(DynVertex, normal));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(DynVertex),
                        (void*)offsetof(DynVertex, color));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(DynVertex),
                        (void*)offsetof(DynVertex, uv));

  glGenVertexArrays(1, &uiVao);
  glGenBuffers(1, &uiVbo);
  glBindVertexArray(uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(UiVertex), (void*)offsetof(UiVertex, pos));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), (void*)offsetof(UiVertex, uv));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, color));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, local));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, half));
  glEnableVertexAttribArray(5);
  glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, params));
  glBindVertexArray(0);

  uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &whiteTex);
  glBindTexture(GL_TEXTURE_2D, whiteTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenTextures(1, &atlasTex);

  // Meshes have no vertex colour or uv: the generic values stand in.
  glUseProgram(meshProgram);
  glVertexAttrib4f(2, 1, 1, 1, 1);
  glVertexAttrib2f(3, 0.5f, 0.5f);
  glUseProgram(uiProgram);
  glUniform1i(uiAtlas, 0);
  glUniform1i(uiSprite, 1);
  glUseProgram(0);
  return glGetError() == GL_NO_ERROR;
}

void GlRenderer::Impl::release() {
  for (auto& [k, m] : meshes) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }
  meshes.clear();
  for (auto& [k, t] : sprites)
    if (t) glDeleteTextures(1, &t);
  sprites.clear();
  if (dynVao) glDeleteVertexArrays(1, &dynVao);
  if (uiVao) glDeleteVertexArrays(1, &uiVao);
  if (dynVbo) glDeleteBuffers(1, &dynVbo);
  if (uiVbo) glDeleteBuffers(1, &uiVbo);
  if (atlasTex) glDeleteTextures(1, &atlasTex);
  if (whiteTex) glDeleteTextures(1, &whiteTex);
  if (meshProgram) glDeleteProgram(meshProgram);
  if (uiProgram) glDeleteProgram(uiProgram);
  dynVao = uiVao = dynVbo = uiVbo = atlasTex = whiteTex = meshProgram = uiProgram = 0;
  atlasVersion = 0;
}

GlRenderer::Impl::GpuMesh* GlRenderer::Impl::gpuMesh(const std::shared_ptr<const Mesh>& m) {
  auto it = meshes.find(m.get());
  if (it != meshes.end()) {
    if (it->second.owner.lock() == m) return &it->second;
    // A new mesh at a freed mesh's address: upload it afresh.
    glDeleteVertexArrays(1, &it->second.vao);
    glDeleteBuffers(1, &it->second.vbo);
    glDeleteBuffers(1, &it->second.ibo);
    meshes.erase(it);
  }
  std::vector<float> data;
  data.reserve(m->vertices.size() * 6);
  std::vector<Vec3> normals = m->normals;
  if (normals.size() != m->vertices.size()) {
    Mesh copy = *m;
    copy.recalculateNormals();
    normals = copy.normals;
  }
  for (size_t i = 0; i < m->vertices.size(); ++i) {
    const Vec3& p = m->vertices[i];
    const Vec3& n = normals[i];
    data.insert(data.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
  }
  std::vector<uint32_t> idx;
  idx.reserve(m->indices.size());
  for (uint32_t i : m->indices)
    if (i < m->vertices.size()) idx.push_back(i);
  idx.resize(idx.size() / 3 * 3);
  GpuMesh g;
  g.owner = m;
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glGenBuffers(1, &g.ibo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), (void*)0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), (void*)(3 * sizeof(float)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(),
               GL_STATIC_DRAW);
  glBindVertexArray(0);
  g.count = GLsizei(idx.size());
  return &(meshes[m.get()] = g);
}

GLuint GlRenderer::Impl::sprite(const std::string& name) {
  if (auto it = sprites.find(name); it != sprites.end()) return it->second;
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  GLuint tex = 0;
  std::string path = SceneLoader::contentRoot() + "/sprites/" + name + ".png";
  if (readPngFile(path, w, h, px)) {
    // Rows top first in the file; flip so that v = 0 is the bottom like the quads.
    std::vector<uint8_t> flipped(px.size());
    for (int y = 0; y < h; ++y)
      std::copy_n(&px[size_t(y) * size_t(w) * 4], size_t(w) * 4,
                  &flipped[size_t(h - 1 - y) * size_t(w) * 4]);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    log::error("render: sprite '" + name + "' (sprites/" + name +
               ".png) could not be read; drawn plain");
  }
  sprites[name] = tex;
  return tex;
}

void GlRenderer::Impl::uploadAtlas() {
  auto& te = ui_detail::TextEngine::get();
  if (te.version() == atlasVersion) return;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlasTex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (atlasSize != te.atlasSize() || atlasVersion == 0) {
    atlasSize = te.atlasSize();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlasSize, atlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 te.atlasPixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, atlasSize, atlasSize, GL_RED, GL_UNSIGNED_BYTE,
                    te.atlasPixels().data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  atlasVersion = te.version();
}

void GlRenderer::Impl::pushUiQuad(std::vector<UiVertex>& out, const Vec3 c[4], const Vec2 uv0,
                                  const Vec2 uv1, const Color& col, Vec2 half, float radius,
                                  float mode) {
  // Corners: 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left.
  const Vec2 uvs[4] = {{uv0.x, uv1.y}, {uv1.x, uv1.y}, {uv1.x, uv0.y}, {uv0.x, uv0.y}};
  const Vec2 locals[4] = {
      {-half.x, -half.y}, {half.x, -half.y}, {half.x, half.y}, {-half.x, half.y}};
  uint8_t rgba[4] = {toByte(col.r), toByte(col.g), toByte(col.b), toByte(col.a)};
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

void GlRenderer::Impl::addParticles(const ParticleSystem& ps, const Camera* cam,
                                    RenderStats& stats) {
  Quat rot = cam ? cam->object()->rotation() : kIdentity;
  Vec3 right = rot * kRight, up = rot * kUp, normal = -(rot * kForward);
  DynRange r;
  r.first = GLint(dyn.size());
  r.material = &ps.material();
  r.lit = ps.material().shaderRef().lit();
  r.round = ps.material().shaderRef().round();
  for (const auto& p : ps.particles()) {
    Vec3 c = ps.worldPositionOf(p);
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
      dyn.push_back(v);
    }
    ++stats.particles;
  }
  r.count = GLsizei(dyn.size()) - r.first;
  r.material = nullptr;  // colour already applied
  dynRanges.push_back(r);
}

void GlRenderer::Impl::addWorldText(const Text& t, const Camera* cam) {
  if (t.text.empty() || t.color.a == 0) return;
  const SceneObject* o = t.object();
  Rect rect{0, 0, 0, 0};
  if (auto* rt = t.getComponent<RectTransform>())
    rect = {-rt->pivot.x * rt->sizeDelta.x, -rt->pivot.y * rt->sizeDelta.y, rt->sizeDelta.x,
            rt->sizeDelta.y};
  // Rasterise at about the size the text covers on the screen, so it stays sharp.
  Vec3 scale = o->lossyScale();
  float emWorld = std::max(1e-6f, t.fontSize * t.worldScale * std::abs(scale.y));
  float pxPerUnit = 1;
  if (cam) {
    float dist = std::max(0.05f, std::abs(glm::dot(o->position() - cam->object()->position(),
                                                   cam->object()->forward())));
    float screenPx = emWorld / (2 * dist * std::tan(glm::radians(cam->fieldOfView) * 0.5f)) *
                     float(Screen::height());
    pxPerUnit = std::clamp(screenPx, 8.f, 160.f) / std::max(1e-3f, t.fontSize);
  }
  glyphs.clear();
  Rect pxRect{rect.x * pxPerUnit, rect.y * pxPerUnit, rect.width * pxPerUnit,
              rect.height * pxPerUnit};
  ui_detail::TextEngine::get().layout(t, pxRect, pxPerUnit, glyphs);
  Mat4 m;
  if (t.faceCamera && cam) {
    m = glm::translate(Mat4(1.f), o->position()) * glm::mat4_cast(cam->object()->rotation()) *
        glm::scale(Mat4(1.f), scale);
  } else {
    m = o->localToWorld();
  }
  float k = t.worldScale / pxPerUnit;
  Color col = t.color.toColor();
  WorldTextRange r{GLint(worldTextVerts.size()), 0};
  for (const auto& q : glyphs) {
    Vec3 c[4] = {Vec3(m * Vec4(q.min.x * k, q.min.y * k, 0, 1)),
                 Vec3(m * Vec4(q.max.x * k, q.min.y * k, 0, 1)),
                 Vec3(m * Vec4(q.max.x * k, q.max.y * k, 0, 1)),
                 Vec3(m * Vec4(q.min.x * k, q.max.y * k, 0, 1))};
    pushUiQuad(worldTextVerts, c, q.uvMin, q.uvMax, col, {0, 0}, 0, 2);
  }
  r.count = GLsizei(worldTextVerts.size()) - r.first;
  if (r.count > 0) worldTexts.push_back(r);
}

void GlRenderer::Impl::collect(const Camera* cam, const Vec3& eye, const Vec3& fwd,
                               RenderStats& stats) {
  opaque.clear();
  transparentMeshes.clear();
  dynRanges.clear();
  opaqueDyn.clear();
  blended.clear();
  dyn.clear();
  worldTexts.clear();
  worldTextVerts.clear();
  auto depthOf = [&](const Vec3& p) { return glm::dot(p - eye, fwd); };
  for (Scene* s : loadedScenes()) {
    s->forEachObject([&](SceneObject* o) {
      for (const auto& c : o->components()) {
        Component* comp = c.get();
        if (!comp->enabled()) continue;
        if (auto* mr = dynamic_cast<MeshRenderer*>(comp)) {
          auto mesh = mr->mesh();
          if (!mesh || mesh->indices.empty() ||
              (mr->material().color.a <= 0 && mr->material().isTransparent()))
            continue;
          MeshItem it{mr, mesh.get(), 0};
          if (!gpuMesh(mesh)) continue;
          if (mr->material().isTransparent()) {
            it.depth = depthOf(o->position());
            blended.push_back({it.depth, Kind::Mesh, transparentMeshes.size()});
            transparentMeshes.push_back(it);
          } else {
            opaque.push_back(it);
          }
        } else if (auto* lr = dynamic_cast<LineRenderer*>(comp)) {
          if (lr->positionCount() < 2) continue;
          strip.clear();
          stripIdx.clear();
          render_detail::buildLineStrip(*lr, eye, fwd, strip, stripIdx);
          DynRange r;
          r.first = GLint(dyn.size());
          r.material = &lr->material();
          r.lit = lr->material().shaderRef().lit();
          for (uint32_t i : stripIdx) {
            const auto& sv = strip[i];
            dyn.push_back({{sv.position.x, sv.position.y, sv.position.z},
                           {sv.normal.x, sv.normal.y, sv.normal.z},
                           {sv.color.r, sv.color.g, sv.color.b, sv.color.a},
                           {0.5f, 0.5f}});
          }
          r.count = GLsizei(dyn.size()) - r.first;
          bool seeThrough = lr->material().isTransparent() || lr->startColor.a < 1 ||
                            lr->endColor.a < 1 || lr->material().color.a < 1;
          if (seeThrough) {
            Vec3 mid(0);
            for (const auto& sv : strip) mid += sv.position;
            mid /= float(std::max<size_t>(1, strip.size()));
            blended.push_back({depthOf(mid), Kind::Dyn, dynRanges.size()});
          } else {
            opaqueDyn.push_back(dynRanges.size());
          }
          dynRanges.push_back(r);
          ++stats.lines;
        } else if (auto* ps = dynamic_cast<ParticleSystem*>(comp)) {
          if (ps->particleCount() == 0) continue;
          blended.push_back({depthOf(o->position()), Kind::Dyn, dynRanges.size()});
          addParticles(*ps, cam, stats);
        } else if (auto* t = dynamic_cast<Text*>(comp)) {
          if (!t->worldSpace) continue;
          size_t before = worldTexts.size();
          addWorldText(*t, cam);
          if (worldTexts.size() > before)
            blended.push_back({depthOf(o->position()), Kind::WorldText, before});
        }
      }
    });
  }
  // Fewer state changes: draw the opaque meshes grouped by mesh.
  std::stable_sort(opaque.begin(), opaque.end(),
                   [](const MeshItem& a, const MeshItem& b) { return a.mesh < b.mesh; });
  std::stable_sort(blended.begin(), blended.end(),
                   [](const BlendItem& a, const BlendItem& b) { return a.depth > b.depth; });
}

void GlRenderer::Impl::drawMesh(const MeshItem& it, bool& litSet, int& lastLit,
                                RenderStats& stats) {
  const Mat4& model = it.r->object()->localToWorld();
  glm::mat3 nm = glm::inverseTranspose(glm::mat3(model));
  glUniformMatrix4fv(mu.model, 1, GL_FALSE, glm::value_ptr(model));
  glUniformMatrix3fv(mu.normalMat, 1, GL_FALSE, glm::value_ptr(nm));
  const Material& mat = it.r->material();
  glUniform4f(mu.color, mat.color.r, mat.color.g, mat.color.b, mat.color.a);
  int lit = mat.shaderRef().lit() ? 1 : 0;
  if (!litSet || lit != lastLit) {
    glUniform1i(mu.lit, lit);
    lastLit = lit;
    litSet = true;
  }
  auto found = meshes.find(it.mesh);
  glBindVertexArray(found->second.vao);
  glDrawElements(GL_TRIANGLES, found->second.count, GL_UNSIGNED_INT, nullptr);
  ++stats.meshes;
  ++stats.drawCalls;
}

void GlRenderer::Impl::buildUi(int w, int h, RenderStats& stats) {
  ui.clear();
  uiDraws.clear();
  Runtime* rt = Runtime::currentOrNull();
  if (!rt) return;
  auto& te = ui_detail::TextEngine::get();
  for (int attempt = 0; attempt < 2; ++attempt) {
    ui.clear();
    uiDraws.clear();
    uint64_t gen = te.generation();
    int elements = 0;
    auto elementsList = rt->system<UiSystem>().drawList();
    GLuint currentSprite = 0;
    auto beginDraw = [&](GLuint spriteTex) {
      if (uiDraws.empty() || spriteTex != currentSprite) {
        uiDraws.push_back({GLint(ui.size()), 0, spriteTex});
        currentSprite = spriteTex;
      }
    };
    for (const auto& e : elementsList) {
      const Rect& r = e.screenRect;
      if (r.width <= 0 || r.height <= 0) continue;
      if (auto* img = dynamic_cast<Image*>(e.graphic)) {
        Color c = mul(img->color, e.tint);
        if (c.a <= 0) continue;
        GLuint tex = img->sprite.empty() ? 0 : sprite(img->sprite);
        beginDraw(tex);
        Vec3 corners[4] = {{r.x, r.y, 0},
                           {r.x + r.width, r.y, 0},
                           {r.x + r.width, r.y + r.height, 0},
                           {r.x, r.y + r.height, 0}};
        Vec2 half{r.width * 0.5f, r.height * 0.5f};
        float radius = std::min({img->cornerRadius * e.screenScale.y, half.x, half.y});
        float mode = tex ? 3.f : radius > 0 ? 1.f : 0.f;
        pushUiQuad(ui, corners, {0, 1}, {1, 0}, c, half, std::max(0.f, radius), mode);
        ++elements;
      } else if (auto* t = dynamic_cast<Text*>(e.graphic)) {
        if (t->text.empty() || t->color.a == 0) continue;
        glyphs.clear();
        te.layout(*t, r, e.screenScale.y, glyphs);
        if (glyphs.empty()) continue;
        beginDraw(currentSprite);  // glyphs draw with whatever sprite is bound
        Color c = mul(t->color.toColor(), e.tint);
        for (const auto& q : glyphs) {
          Vec3 corners[4] = {{q.min.x, q.min.y, 0},
                             {q.max.x, q.min.y, 0},
                             {q.max.x, q.max.y, 0},
                             {q.min.x, q.max.y, 0}};
          pushUiQuad(ui, corners, q.uvMin, q.uvMax, c, {0, 0}, 0, 2);
        }
        ++elements;
      }
      uiDraws.back().count = GLsizei(ui.size()) - uiDraws.back().first;
    }
    if (gen == te.generation()) {
      stats.uiElements = elements;
      break;
    }
  }
  (void)w;
  (void)h;
}

void GlRenderer::Impl::draw(GLuint fbo, int w, int h, RenderStats& stats) {
  ++frames;
  Camera* cam = Camera::main();
  if (!cam) {
    for (Camera* c : findObjectsOfType<Camera>())
      if (c->enabled()) {
        cam = c;
        break;
      }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  glDepthMask(GL_TRUE);
  Color bg = cam ? cam->backgroundColor : Color{0, 0, 0, 1};
  glClearColor(bg.r, bg.g, bg.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_CULL_FACE);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  if (cam) {
    Vec3 eye, fwd;
    render_detail::viewerOf(cam, eye, fwd);
    collect(cam, eye, fwd, stats);
    Mat4 viewProj = cam->projectionMatrix() * cam->viewMatrix();

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glUseProgram(meshProgram);
    glUniformMatrix4fv(mu.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    Vec3 lightDir;
    Color lc, amb;
    if (Light* l = Light::main()) {
      lightDir = l->object()->forward();
      lc = {l->color.r * l->intensity, l->color.g * l->intensity, l->color.b * l->intensity, 1};
      amb = l->ambientColor;
    } else {
      lightDir = quatFromEuler({50, -30, 0}) * kForward;
      lc = {1, 0.96f, 0.9f, 1};
      amb = {0.4f, 0.4f, 0.45f, 1};
    }
    glUniform3f(mu.lightDir, lightDir.x, lightDir.y, lightDir.z);
    glUniform3f(mu.lightColor, lc.r, lc.g, lc.b);
    glUniform3f(mu.ambient, amb.r, amb.g, amb.b);
    glUniform1i(mu.round, 0);
    bool litSet = false;
    int lastLit = 0;
    for (const auto& it : opaque) drawMesh(it, litSet, lastLit, stats);

    if (!dyn.empty()) {
      glBindBuffer(GL_ARRAY_BUFFER, dynVbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(dyn.size() * sizeof(DynVertex)), dyn.data(),
                   GL_STREAM_DRAW);
    }
    if (!worldTextVerts.empty()) {
      glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(worldTextVerts.size() * sizeof(UiVertex)),
                   worldTextVerts.data(), GL_STREAM_DRAW);
    }
    const Mat4 identity(1.f);
    const glm::mat3 identity3(1.f);
    auto drawDyn = [&](const DynRange& r) {
      if (r.count == 0) return;
      glUseProgram(meshProgram);
      glUniformMatrix4fv(mu.model, 1, GL_FALSE, glm::value_ptr(identity));
      glUniformMatrix3fv(mu.normalMat, 1, GL_FALSE, glm::value_ptr(identity3));
      Color mc = r.material ? r.material->color : Color{1, 1, 1, 1};
      glUniform4f(mu.color, mc.r, mc.g, mc.b, mc.a);
      glUniform1i(mu.lit, r.lit ? 1 : 0);
      glUniform1i(mu.round, r.round ? 1 : 0);
      litSet = false;
      glBindVertexArray(dynVao);
      glDrawArrays(GL_TRIANGLES, r.first, r.count);
      glUniform1i(mu.round, 0);
      ++stats.drawCalls;
    };
    for (size_t i : opaqueDyn) drawDyn(dynRanges[i]);

    if (!blended.empty()) {
      glEnable(GL_BLEND);
      glDepthMask(GL_FALSE);
      bool textSetUp = false;
      for (const BlendItem& b : blended) {
        switch (b.kind) {
          case Kind::Mesh:
            glUseProgram(meshProgram);
            drawMesh(transparentMeshes[b.index], litSet, lastLit, stats);
            break;
          case Kind::Dyn:
            drawDyn(dynRanges[b.index]);
            break;
          case Kind::WorldText: {
            litSet = false;
            glUseProgram(uiProgram);
            if (!textSetUp) {
              uploadAtlas();
              glActiveTexture(GL_TEXTURE1);
              glBindTexture(GL_TEXTURE_2D, whiteTex);
              glActiveTexture(GL_TEXTURE0);
              glBindTexture(GL_TEXTURE_2D, atlasTex);
              textSetUp = true;
            }
            glUniformMatrix4fv(uiMatrix, 1, GL_FALSE, glm::value_ptr(viewProj));
            glBindVertexArray(uiVao);
            glDrawArrays(GL_TRIANGLES, worldTexts[b.index].first, worldTexts[b.index].count);
            ++stats.drawCalls;
            break;
          }
        }
      }
      glDepthMask(GL_TRUE);
    }
  }

  // The screen-space UI on top.
  buildUi(w, h, stats);
  if (!ui.empty()) {
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glUseProgram(uiProgram);
    uploadAtlas();
    Mat4 ortho = glm::ortho(0.f, float(w), 0.f, float(h), -1.f, 1.f);
    glUniformMatrix4fv(uiMatrix, 1, GL_FALSE, glm::value_ptr(ortho));
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ui.size() * sizeof(UiVertex)), ui.data(),
                 GL_STREAM_DRAW);
    glBindVertexArray(uiVao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlasTex);
    GLuint bound = GLuint(-1);
    for (const UiDraw& d : uiDraws) {
      if (d.count == 0) continue;
      GLuint tex = d.sprite ? d.sprite : whiteTex;
      if (tex != bound) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, tex);
        glActiveTexture(GL_TEXTURE0);
        bound = tex;
      }
      glDrawArrays(GL_TRIANGLES, d.first, d.count);
      ++stats.drawCalls;
    }
  }
  glBindVertexArray(0);
  glUseProgram(0);

  // Forget the GPU copies of meshes nobody holds any more.
  if (frames % 120 == 0) {
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (it->second.owner.expired()) {
        glDeleteVertexArrays(1, &it->second.vao);
        glDeleteBuffers(1, &it->second.vbo);
        glDeleteBuffers(1, &it->second.ibo);
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
  }
}

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;
bool GlRenderer::init() {
  return impl_->init();
}
void GlRenderer::release() {
  impl_->release();
}
void GlRenderer::draw(uint32_t fbo, int width, int height, RenderStats& stats) {
  impl_->draw(GLuint(fbo), width, height, stats);
}

}  // namespace engine
