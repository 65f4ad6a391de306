// One frame of 100 lit meshes, a 30-point line and 20 UI elements drawn offscreen at 540x960:
// the engine's renderer against a bare loop issuing the same GL calls on prepared data.
// Both wait for the frame to finish (glFinish), so the figures are whole-frame times.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <memory>
#include <string>

#include "engine/content/loader.h"
#include "engine/render/render.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"

using namespace engine;

namespace {

struct Fixture {
  std::unique_ptr<Runtime> rt;
  bool ok = false;
  Fixture() {
    rt = std::make_unique<Runtime>();
    Screen::setSize(540, 960);
    Scene& s = rt->activeScene();
    SceneObject* cam = s.createObject("Main Camera");
    cam->setTag("MainCamera");
    cam->setPosition({0, 14, -18});
    cam->lookAt({0, 0, 0});
    cam->addComponent<Camera>();
    s.createObject("Sun")->addComponent<Light>();
    for (int i = 0; i < 100; ++i) {
      SceneObject* o = s.createObject("m" + std::to_string(i));
      o->setPosition({(i % 10 - 4.5f) * 1.5f, 0.5f, (i / 10 - 4.5f) * 1.5f});
      o->setEulerAngles({0, float(i * 17 % 360), 0});
      auto* r = o->addComponent<MeshRenderer>();
      r->setMeshName(i % 2 ? "sphere" : "box");
      r->material().color = {float(i % 3) / 2, float(i % 5) / 4, float(i % 7) / 6, 1};
    }
    SceneObject* lineObj = s.createObject("line");
    auto* line = lineObj->addComponent<LineRenderer>();
    line->startWidth = 0.15f;
    line->endWidth = 0.15f;
    line->material() = Material("Unlit");
    for (int i = 0; i < 30; ++i)
      line->positions.push_back({-7 + i * 0.5f, 1.5f + std::sin(i * 0.6f), -2});
    SceneObject* canvas = s.createObject("Canvas");
    canvas->addComponent<Canvas>();
    for (int i = 0; i < 10; ++i) {
      SceneObject* b = s.createObject("button" + std::to_string(i), canvas);
      auto* rt = b->addComponent<RectTransform>();
      rt->sizeDelta = {220, 64};
      rt->anchoredPosition = {(i % 2 ? 120.f : -120.f), -400.f + 80.f * float(i / 2) + 300};
      auto* img = b->addComponent<Image>();
      img->color = {0.2f, 0.6f, 1, 0.9f};
      img->cornerRadius = i % 2 ? 16.f : 0.f;
      SceneObject* l = s.createObject("label", b);
      auto* lrt = l->addComponent<RectTransform>();
      lrt->anchorMin = {0, 0};
      lrt->anchorMax = {1, 1};
      lrt->sizeDelta = {0, 0};
      auto* t = l->addComponent<Text>();
      t->text = "Upgrade " + std::to_string(i * 125);
      t->fontSize = 28;
    }
    ok = rt->system<RenderSystem>().useOffscreen(540, 960);
    rt->step(1 / 60.f);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_EngineFrame(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("offscreen GL is not available");
    return;
  }
  RenderSystem& rs = f.rt->system<RenderSystem>();
  for (auto _ : state) {
    rs.renderNow();
    glFinish();
  }
  state.counters["draws"] = rs.stats().drawCalls;
  state.counters["ui"] = rs.stats().uiElements;
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond);

// ---- the bare loop: the same shaders, buffers and calls, with everything prepared up front

const char* kVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat3 uNormalMat;
out vec3 vNormal;
out vec4 vColor;
void main() {
  gl_Position = uViewProj * (uModel * vec4(aPos, 1.0));
  vNormal = uNormalMat * aNormal;
  vColor = aColor;
}
)";
const char* kFs = R"(#version 330 core
in vec3 vNormal;
in vec4 vColor;
uniform vec4 uColor;
uniform int uLit;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
out vec4 fragColor;
void main() {
  vec4 c = vColor * uColor;
  if (uLit == 1) c.rgb *= uAmbient + uLightColor * max(dot(normalize(vNormal), -uLightDir), 0.0);
  fragColor = c;
}
)";
const char* kUiVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
layout(location = 4) in vec2 aHalf;
layout(location = 5) in vec2 aParams;
uniform mat4 uMatrix;
out vec2 vUv; out vec4 vColor; out vec2 vLocal; out vec2 vHalf; out vec2 vParams;
void main() {
  gl_Position = uMatrix * vec4(aPos, 1.0);
  vUv = aUv; vColor = aColor; vLocal = aLocal; vHalf = aHalf; vParams = aParams;
}
)";
const char* kUiFs = R"(#version 330 core
in vec2 vUv; in vec4 vColor; in vec2 vLocal; in vec2 vHalf; in vec2 vParams;
uniform sampler2D uAtlas;
out vec4 fragColor;
void main() {
  vec4 c = vColor;
  if (vParams.y > 0.5 && vParams.y < 1.5) {
    vec2 q = abs(vLocal) - vHalf + vec2(vParams.x);
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - vParams.x;
    c.a *= clamp(0.5 - d, 0.0, 1.0);
  } else if (vParams.y > 1.5) {
    c.a *= texture(uAtlas, vUv).r;
  }
  if (c.a <= 0.0) discard;
  fragColor = c;
}
)";

GLuint program(const char* vs, const char* fs) {
  auto sh = [](GLenum t, const char* src) {
    GLuint s = glCreateShader(t);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
  };
  GLuint p = glCreateProgram();
  glAttachShader(p, sh(GL_VERTEX_SHADER, vs));
  glAttachShader(p, sh(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(p);
  return p;
}

struct UiVertex {
  float pos[3], uv[2];
  uint8_t color[4];
  float local[2], half[2], params[2];
};
struct DynVertex {
  float pos[3], normal[3], color[4], uv[2];
};

void BM_BareGlFrame(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("offscreen GL is not available");
    return;
  }
  f.rt->system<RenderSystem>().renderNow();  // makes the context current, leaves its target bound
  GLint fbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);

  GLuint prog = program(kVs, kFs), uiProg = program(kUiVs, kUiFs);
  struct Gpu {
    GLuint vao;
    GLsizei count;
  };
  auto upload = [](const Mesh& m) {
    std::vector<float> data;
    for (size_t i = 0; i < m.vertices.size(); ++i)
      data.insert(data.end(), {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z, m.normals[i].x,
                               m.normals[i].y, m.normals[i].z});
    GLuint vao, vbo, ibo;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * 4), data.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, (void*)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, (void*)12);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * 4), m.indices.data(),
                 GL_STATIC_DRAW);
    return Gpu{vao, GLsizei(m.indices.size())};
  };
  Gpu box = upload(*Mesh::find("box")), sphere = upload(*Mesh::find("sphere"));

  struct Draw {
    Mat4 model;
    glm::mat3 normal;
    Color color;
    Gpu mesh;
  };
  std::vector<Draw> draws;
  for (MeshRenderer* r : findObjectsOfType<MeshRenderer>()) {
    const Mat4& m = r->object()->localToWorld();
    draws.push_back({m, glm::inverseTranspose(glm::mat3(m)), r->material().color,
                     r->meshName() == "box" ? box : sphere});
  }
  Camera* cam = Camera::main();
  Mat4 viewProj = cam->projectionMatrix() * cam->viewMatrix();
  Vec3 lightDir = Light::main()->object()->forward();

  // The line as the triangles of its strip.
  std::vector<DynVertex> lineVerts;
  {
    LineRenderer* line = findObjectOfType<LineRenderer>();
    Mesh strip = line->bakeMesh();
    for (uint32_t i : strip.indices) {
      Vec3 p = strip.vertices[i];
      lineVerts.push_back({{p.x, p.y, p.z}, {0, 0, -1}, {1, 1, 1, 1}, {0.5f, 0.5f}});
    }
  }
  GLuint dynVao, dynVbo;
  glGenVertexArrays(1, &dynVao);
  glGenBuffers(1, &dynVbo);
  glBindVertexArray(dynVao);
  glBindBuffer(GL_ARRAY_BUFFER, dynVbo);
  for (GLuint a = 0; a < 4; ++a) glEnableVertexAttribArray(a);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(DynVertex),
                        (void*)offsetof(DynVertex, pos));
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(DynVertex),
                        (void*)offsetof(DynVertex, normal));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(DynVertex),
                        (void*)offsetof(DynVertex, color));
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(DynVertex),
                        (void*)offsetof(DynVertex, uv));

  // The UI's quads, laid out once.
  std::vector<UiVertex> uiVerts;
  auto quad = [&](Rect r, Vec2 uv0, Vec2 uv1, Color c, float radius, float mode) {
    Vec2 h{r.width / 2, r.height / 2};
    const float xs[4] = {r.x, r.x + r.width, r.x + r.width, r.x};
    const float ys[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
    const Vec2 uvs[4] = {{uv0.x, uv1.y}, {uv1.x, uv1.y}, {uv1.x, uv0.y}, {uv0.x, uv0.y}};
    const float lx[4] = {-h.x, h.x, h.x, -h.x}, ly[4] = {-h.y, -h.y, h.y, h.y};
    for (int k : {0, 1, 2, 0, 2, 3})
      uiVerts.push_back(
          {{xs[k], ys[k], 0},
           {uvs[k].x, uvs[k].y},
           {uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), uint8_t(c.a * 255)},
           {lx[k], ly[k]},
           {h.x, h.y},
           {radius, mode}});
  };
  auto& te = ui_detail::TextEngine::get();
  for (const auto& e : f.rt->system<UiSystem>().drawList()) {
    if (auto* img = dynamic_cast<Image*>(e.graphic)) {
      quad(e.screenRect, {0, 1}, {1, 0}, img->color, img->cornerRadius * e.screenScale.y,
           img->cornerRadius > 0 ? 1.f : 0.f);
    } else if (auto* t = dynamic_cast<Text*>(e.graphic)) {
      std::vector<ui_detail::GlyphQuad> glyphs;
      te.layout(*t, e.screenRect, e.screenScale.y, glyphs);
      for (const auto& g : glyphs)
        quad({g.min.x, g.min.y, g.max.x - g.min.x, g.max.y - g.min.y}, g.uvMin, g.uvMax,
             {1, 1, 1, 1}, 0, 2);
    }
  }
  GLuint atlas;
  glGenTextures(1, &atlas);
  glBindTexture(GL_TEXTURE_2D, atlas);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, te.atlasSize(), te.atlasSize(), 0, GL_RED, GL_UNSIGNED_BYTE,
               te.atlasPixels().data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLuint uiVao, uiVbo;
  glGenVertexArrays(1, &uiVao);
  glGenBuffers(1, &uiVbo);
  glBindVertexArray(uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
  for (GLuint a = 0; a < 6; ++a) glEnableVertexAttribArray(a);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(UiVertex), (void*)offsetof(UiVertex, pos));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), (void*)offsetof(UiVertex, uv));
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, color));
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, local));
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, half));
  glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, params));
  glBindVertexArray(0);

  GLint uViewProj = glGetUniformLocation(prog, "uViewProj"),
        uModel = glGetUniformLocation(prog, "uModel"),
        uNormal = glGetUniformLocation(prog, "uNormalMat"),
        uColor = glGetUniformLocation(prog, "uColor"), uLit = glGetUniformLocation(prog, "uLit"),
        uLight = glGetUniformLocation(prog, "uLightDir"),
        uLightColor = glGetUniformLocation(prog, "uLightColor"),
        uAmbient = glGetUniformLocation(prog, "uAmbient"),
        uMatrix = glGetUniformLocation(uiProg, "uMatrix");
  Mat4 ortho = glm::ortho(0.f, 540.f, 0.f, 960.f, -1.f, 1.f);
  const Mat4 identity(1.f);
  const glm::mat3 identity3(1.f);
  glUseProgram(prog);
  glVertexAttrib4f(2, 1, 1, 1, 1);

  for (auto _ : state) {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(fbo));
    glViewport(0, 0, 540, 960);
    glDepthMask(GL_TRUE);
    glClearColor(0.19f, 0.3f, 0.47f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(prog);
    glUniformMatrix4fv(uViewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3f(uLight, lightDir.x, lightDir.y, lightDir.z);
    glUniform3f(uLightColor, 1, 0.96f, 0.9f);
    glUniform3f(uAmbient, 0.4f, 0.4f, 0.45f);
    glUniform1i(uLit, 1);
    for (const Draw& d : draws) {
      glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(d.model));
      glUniformMatrix3fv(uNormal, 1, GL_FALSE, glm::value_ptr(d.normal));
      glUniform4f(uColor, d.color.r, d.color.g, d.color.b, d.color.a);
      glBindVertexArray(d.mesh.vao);
      glDrawElements(GL_TRIANGLES, d.mesh.count, GL_UNSIGNED_INT, nullptr);
    }
    glBindBuffer(GL_ARRAY_BUFFER, dynVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(lineVerts.size() * sizeof(DynVertex)),
                 lineVerts.data(), GL_STREAM_DRAW);
    glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(identity));
    glUniformMatrix3fv(uNormal, 1, GL_FALSE, glm::value_ptr(identity3));
    glUniform4f(uColor, 1, 1, 1, 1);
    glUniform1i(uLit, 0);
    glBindVertexArray(dynVao);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(lineVerts.size()));
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glUseProgram(uiProg);
    glUniformMatrix4fv(uMatrix, 1, GL_FALSE, glm::value_ptr(ortho));
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(uiVerts.size() * sizeof(UiVertex)), uiVerts.data(),
                 GL_STREAM_DRAW);
    glBindVertexArray(uiVao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(uiVerts.size()));
    glBindVertexArray(0);
    glFinish();
  }
  glDeleteProgram(prog);
  glDeleteProgram(uiProg);
}
BENCHMARK(BM_BareGlFrame)->Unit(benchmark::kMillisecond);

}  // namespace
