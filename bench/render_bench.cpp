// The offscreen frame of the busiest screen: the last level's board filled with units, the run
// and its jars behind it and the start screen's UI, at 540x960. The engine's renderer with
// shadows and anti-aliasing, with either or both off, and a bare GL loop running the same passes
// (shadow map, sky, lit meshes, blended meshes, UI, resolve) with the engine's own shaders on
// data prepared up front. Every frame waits for the GPU (glFinish): whole-frame times.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/gl_header.h"
#include "engine/render/render.h"
#include "engine/render/shaders.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"

using namespace engine;

namespace {

// Both benchmarks draw at this size: the fixture sizes the engine's offscreen target with it, and
// the bare loop its own buffers. The bare loop's resolve needs the two to agree, since a
// multisampled blit cannot scale.
constexpr int kW = 540, kH = 960, kShadowSize = 1024, kSamples = 4;

// The scene both benchmarks draw: the stored values are written first, then the runtime is made,
// its first scene loaded and stepped until it is at rest. Whether offscreen GL came up is only
// recorded in ok, so a benchmark has to check it before drawing.
struct Fixture {
  std::unique_ptr<Runtime> rt;
  bool ok = false;
  Fixture() {
    log::setEchoLevel(LogLevel::Error);
    SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
    setCurrentPrefsPath("");
    prefs().setInt("Manual", 1);
    prefs().setInt("Level", 5);
    prefs().setInt("spotLevel", 7);
    // Fills twelve cells with the values 1 to 9, wrapping round: r=2, c=2 gives 1 + 8 % 9 = 9, and
    // the next cell, r=3, c=0, gives 1 + 9 % 9 = 1.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c)
        prefs().setInt("Tile_r" + std::to_string(r) + "c" + std::to_string(c), 1 + (r * 3 + c) % 9);
    rt = std::make_unique<Runtime>();
    Screen::setSize(kW, kH);
    ok = rt->system<RenderSystem>().useOffscreen(kW, kH);
    rt->loadSceneList();
    rt->loadSceneNow(0);
    // 150 steps of 1/60 s are 2.5 s of game time.
    for (int i = 0; i < 150; ++i) rt->step(1 / 60.f);  // units spawned and settled
  }
};

// Built on the first call and shared from then on. Neither benchmark steps the runtime afterwards,
// so both draw the same moment, but a setting changed on its render system carries over to
// whatever runs next.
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
  RenderQuality q;
  q.shadows = state.range(0) != 0;
  q.samples = int(state.range(1));
  rs.setQuality(q);
  for (auto _ : state) {
    rs.renderNow();
    // Without this the loop would time little more than handing the commands over, as GL may
    // return before the GPU has drawn anything.
    glFinish();
  }
  state.counters["draws"] = rs.stats().drawCalls;
  state.counters["meshes"] = rs.stats().meshes;
  // Puts the default quality back, because the bare loop renders a frame through this same render
  // system.
  rs.setQuality(RenderQuality{});
}
// The four cases in order: both on, both off, shadows alone, anti-aliasing alone. Comparing them
// gives the cost of each feature.
BENCHMARK(BM_EngineFrame)
    ->ArgNames({"shadows", "samples"})
    ->Args({1, kSamples})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, kSamples})
    ->Unit(benchmark::kMillisecond);

// ---- the bare loop

GLuint program(const char* vs, const char* fs) {
  // GL joins the two strings into one source, so the shared header comes before the shader's own
  // text. The null lengths mean that both strings end at their terminator.
  auto sh = [](GLenum t, const char* src) {
    GLuint s = glCreateShader(t);
    const char* parts[] = {engine::gl::kShaderHeader, src};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    return s;
  };
  GLuint p = glCreateProgram();
  glAttachShader(p, sh(GL_VERTEX_SHADER, vs));
  glAttachShader(p, sh(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(p);
  return p;
}

// One corner of a UI quad, handed to GL as it lies in memory: 20 bytes of position and uv, 4 of
// colour, then 24 for the last three pairs, 48 in all. The attribute pointers use offsetof and
// sizeof, so a changed field needs its pointer call changed too.
struct UiVertex {
  float pos[3], uv[2];
  uint8_t color[4];
  float local[2], half[2], params[2];
};

// What a draw call needs of an uploaded mesh. The vertex array remembers its buffers, so their
// names are not kept.
struct Gpu {
  GLuint vao = 0;
  GLsizei count = 0;
};

Gpu upload(const Mesh& src) {
  // Works on a copy, since missing normals are computed in place and the source is const.
  Mesh m = src;
  if (m.normals.size() != m.vertices.size()) m.recalculateNormals();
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
  // Each vertex is six floats, 24 bytes, with the normal 12 bytes in. Only attributes 0 and 1 are
  // enabled; 2 and 3 fall back to the constants the bare loop sets.
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, (void*)0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, (void*)12);
  // The index buffer's binding is stored in the vertex array, so it must be bound while that array
  // is. The indices go up as 4 bytes each, which the draws match with GL_UNSIGNED_INT.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * 4), m.indices.data(),
               GL_STATIC_DRAW);
  return Gpu{vao, GLsizei(m.indices.size())};
}

// Takes a snapshot of the fixture's scene (meshes, matrices, UI quads, glyph atlas), then times a
// loop that only issues GL calls on it. Nothing in the loop asks the engine for anything, so a
// change to the scene after the setup would not show.
void BM_BareGlFrame(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("offscreen GL is not available");
    return;
  }
  RenderSystem& rs = f.rt->system<RenderSystem>();
  rs.renderNow();  // makes the context current, leaves its target bound
  // Read before any other framebuffer is bound below: this is the engine's target, and each frame
  // is resolved into it.
  GLint fbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  using namespace render_detail;
  GLuint prog = program(kMeshVs, kMeshFs), uiProg = program(kUiVs, kUiFs),
         shadowProg = program(kShadowVs, kShadowFs), skyProg = program(kSkyVs, kSkyFs);

  // Targets: the shadow map and the multisampled colour and depth.
  GLuint shadowTex, shadowFbo, msaaFbo, msaaColor, msaaDepth, emptyVao;
  glGenTextures(1, &shadowTex);
  glBindTexture(GL_TEXTURE_2D, shadowTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
               GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  // The default minifying filter expects mipmaps, and this texture has only level 0. With the
  // compare mode below, linear filtering blends the results of depth comparisons, not the depths,
  // which softens the shadow's edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glGenFramebuffers(1, &shadowFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
  const GLenum noColour = GL_NONE;  // glDrawBuffers: GL 3.3 and ES 3.0 alike
  // A framebuffer object draws to colour attachment 0 by default, and this one has depth alone.
  glDrawBuffers(1, &noColour);
  glGenFramebuffers(1, &msaaFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
  glGenRenderbuffers(1, &msaaColor);
  glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_RGBA8, kW, kH);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
  glGenRenderbuffers(1, &msaaDepth);
  glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
  // Must have the same sample count as the colour buffer, or the framebuffer is incomplete.
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_DEPTH24_STENCIL8, kW, kH);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            msaaDepth);
  // The sky reads no vertex buffers, yet a core profile refuses to draw without a vertex array
  // bound.
  glGenVertexArrays(1, &emptyVao);

  // The meshes as they stand now, opaque first, then the blended ones far to near.
  struct Draw {
    Mat4 model;
    // The inverse transpose of the model's 3x3 part, which keeps normals perpendicular to their
    // surface under uneven scale.
    glm::mat3 normal;
    Color color;
    float specular;
    int lit;
    Gpu mesh;
    // Distance along the camera's forward axis, not in a straight line: an object 3 to the side
    // and 4 ahead has depth 4, not 5.
    float depth;
    float outline;
    Vec3 grow, centre;  // the outline's shell about the mesh's centre
  };
  Camera* cam = Camera::main();
  const Vec3 eye = cam->object()->position(), fwd = cam->object()->forward();
  std::vector<Draw> opaque, outlined, blended;
  // Renderers that share a mesh share one upload, found by the mesh's address. The search is
  // linear, but it runs only in the setup.
  std::vector<std::pair<const Mesh*, Gpu>> uploaded;
  // Starts inside out, so the first mesh measured replaces both ends.
  Vec3 lo(1e30f), hi(-1e30f);
  Light* light = Light::main();
  const Vec3 lightDir = light->object()->forward();
  // Only the light's direction counts: the view sits at the origin and the projection below is
  // fitted round the meshes. The direction must not be vertical, as it would then be parallel to
  // the up vector.
  Mat4 lightView = glm::lookAt(Vec3(0), lightDir, Vec3(0, 1, 0));
  for (MeshRenderer* r : findObjectsOfType<MeshRenderer>()) {
    auto mesh = r->mesh();
    if (!r->enabled() || !mesh || mesh->indices.empty()) continue;
    Gpu g;
    auto found = std::find_if(uploaded.begin(), uploaded.end(),
                              [&](const auto& u) { return u.first == mesh.get(); });
    if (found != uploaded.end()) {
      g = found->second;
    } else {
      g = upload(*mesh);
      uploaded.push_back({mesh.get(), g});
    }
    const Mat4& m = r->object()->localToWorld();
    const Material& mat = r->material();
    // Filled by position, so the values must follow the order of Draw's fields.
    Draw d{m,
           glm::inverseTranspose(glm::mat3(m)),
           mat.color,
           mat.specular,
           mat.shaderRef().lit() ? 1 : 0,
           g,
           glm::dot(r->object()->position() - eye, fwd),
           mat.outline,
           Vec3(1),
           Vec3(0)};
    // Turns a width in world units into a scale factor per axis. With half size 0.5, scale 2 and
    // outline 0.05, grow is (0.5 + 0.025) / 0.5 = 1.05, and the world half size goes from 1 to
    // 1.05. The floors of 1e-4 keep flat meshes and zero scales from dividing by zero.
    if (mat.outline > 0) {
      Bounds lb = mesh->bounds();
      Vec3 half = glm::max(lb.size() * 0.5f, Vec3(1e-4f));
      Vec3 scale = glm::max(glm::abs(r->object()->lossyScale()), Vec3(1e-4f));
      d.grow = (half + Vec3(mat.outline) / scale) / half;
      d.centre = lb.center();
    }
    // Transparency is tested first, so a transparent mesh with an outline is drawn without it.
    // Blended meshes cast no shadow here and so do not widen the light's box.
    if (mat.isTransparent()) {
      blended.push_back(d);
    } else {
      (mat.outline > 0 ? outlined : opaque).push_back(d);
      Bounds b = r->bounds();
      Vec3 l0 = Vec3(lightView * Vec4(b.min, 1)), l1 = Vec3(lightView * Vec4(b.max, 1));
      lo = glm::min(lo, glm::min(l0, l1));
      hi = glm::max(hi, glm::max(l0, l1));
    }
  }
  auto farFirst = [](const Draw& a, const Draw& b) { return a.depth > b.depth; };
  std::sort(blended.begin(), blended.end(), farFirst);
  // The outline shells write no depth, so anything drawn later behind one would paint over it.
  // Going far to near puts each nearer shell on top.
  std::sort(outlined.begin(), outlined.end(), farFirst);
  // The light looks down its negative z, so the nearest point has the largest z and the signs
  // swap. For z from -12 to 3, near is -4 and far is 13, one unit of slack at each end.
  const Mat4 lightViewProj =
      glm::ortho(lo.x, hi.x, lo.y, hi.y, -hi.z - 1.f, -lo.z + 1.f) * lightView;
  const Mat4 viewProj = cam->projectionMatrix() * cam->viewMatrix();
  const Mat4 invViewProj = glm::inverse(viewProj);

  // The UI's quads, laid out once.
  std::vector<UiVertex> uiVerts;
  // Adds a rectangle as two triangles, six vertices without indices. Each corner also carries its
  // offset from the centre and the half size: a 100x40 rectangle has half (50, 20) and corners at
  // ±50, ±20. Modes passed are 0 for a plain image, 1 for a rounded one and 2 for a glyph. Colour
  // channels must lie in 0 to 1 to fit a byte.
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
  // The list's order is kept, because the UI pass has no depth test and later quads cover earlier
  // ones.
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
  // The atlas has one byte per texel and no padding. At the default alignment of 4, a row of 510
  // bytes would be read as 512 and the image would skew. The upload comes after the layouts, so
  // any glyph they add is in it.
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
  // Normalised, so a byte of 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, color));
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, local));
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, half));
  glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        (void*)offsetof(UiVertex, params));
  glBindVertexArray(0);

  // An unknown or unused name gives -1, which glUniform calls ignore. Values go to the program in
  // use, so each group below must follow its own glUseProgram.
  auto u = [&](GLuint p, const char* n) { return glGetUniformLocation(p, n); };
  const Color top = cam->skyTop(), horizon = cam->backgroundColor;
  const Mat4 ortho = glm::ortho(0.f, float(kW), 0.f, float(kH), -1.f, 1.f);
  glUseProgram(prog);
  // Meshes leave attributes 2 and 3 disabled, so every vertex of theirs reads these constants.
  glVertexAttrib4f(2, 1, 1, 1, 1);
  glVertexAttrib2f(3, 0.5f, 0.5f);
  glUniform1i(u(prog, "uShadowMap"), 2);
  // A factor of 1 means no growth. Plain and blended draws rely on it, so the outline loop must
  // put it back after each shell.
  glUniform3f(u(prog, "uOutlineGrow"), 1, 1, 1);
  glUseProgram(uiProg);
  glUniform1i(u(uiProg, "uAtlas"), 0);
  glUniform1i(u(uiProg, "uSprite"), 1);

  // Uniforms that stay the same every frame are set once: the bare loop does only the draws.
  glUseProgram(shadowProg);
  glUniformMatrix4fv(u(shadowProg, "uLightViewProj"), 1, GL_FALSE, glm::value_ptr(lightViewProj));
  GLint sModel = u(shadowProg, "uModel");
  glUseProgram(skyProg);
  glUniformMatrix4fv(u(skyProg, "uInvViewProj"), 1, GL_FALSE, glm::value_ptr(invViewProj));
  glUniform3f(u(skyProg, "uHorizon"), horizon.r, horizon.g, horizon.b);
  glUniform3f(u(skyProg, "uTop"), top.r, top.g, top.b);
  glUseProgram(prog);
  glUniformMatrix4fv(u(prog, "uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
  glUniform3f(u(prog, "uLightDir"), lightDir.x, lightDir.y, lightDir.z);
  glUniform3f(u(prog, "uLightColor"), light->color.r, light->color.g, light->color.b);
  glUniform3f(u(prog, "uSkyAmbient"), light->ambientColor.r, light->ambientColor.g,
              light->ambientColor.b);
  Color ground = light->groundAmbient();
  glUniform3f(u(prog, "uGroundAmbient"), ground.r, ground.g, ground.b);
  glUniform3f(u(prog, "uEye"), eye.x, eye.y, eye.z);
  glUniform1i(u(prog, "uShadows"), 1);
  glUniform1f(u(prog, "uShadowStrength"), light->shadowStrength);
  glUniformMatrix4fv(u(prog, "uLightViewProj"), 1, GL_FALSE, glm::value_ptr(lightViewProj));
  glUniform1f(u(prog, "uShadowTexel"), 1.f / kShadowSize);
  // One and a half shadow texels in world units: a box 20.48 wide gives 0.02 per texel and an
  // offset of 0.03.
  glUniform1f(u(prog, "uNormalOffset"), (hi.x - lo.x) / kShadowSize * 1.5f);
  glUniform3f(u(prog, "uFogColor"), horizon.r, horizon.g, horizon.b);
  glUniform3f(u(prog, "uFog"), cam->fogStart, cam->fogEnd, cam->fogDensity);
  GLint uModel = u(prog, "uModel"), uNormal = u(prog, "uNormalMat"), uColor = u(prog, "uColor"),
        uLit = u(prog, "uLit"), uSpec = u(prog, "uSpecular");
  GLint uGrow = u(prog, "uOutlineGrow"), uCentre = u(prog, "uOutlineCenter");
  glUseProgram(uiProg);
  glUniformMatrix4fv(u(uiProg, "uMatrix"), 1, GL_FALSE, glm::value_ptr(ortho));
  for (auto _ : state) {
    // Shadow map.
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, kShadowSize, kShadowSize);
    // Clearing depth obeys the depth mask, so it has to be on first. Blending is still on from the
    // previous frame's UI and is turned off here too.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths away from the light, more on steep slopes, so that lit surfaces do
    // not shadow themselves. It must be off again before the visible meshes are drawn.
    glPolygonOffset(1.5f, 2.f);
    glUseProgram(shadowProg);
    for (const auto* list : {&opaque, &outlined})
      for (const Draw& d : *list) {
        if (!d.lit) continue;
        glUniformMatrix4fv(sModel, 1, GL_FALSE, glm::value_ptr(d.model));
        glBindVertexArray(d.mesh.vao);
        glDrawElements(GL_TRIANGLES, d.mesh.count, GL_UNSIGNED_INT, nullptr);
      }
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Sky.
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
    glViewport(0, 0, kW, kH);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The sky neither tests nor writes depth, so every mesh drawn after it can cover it.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glUseProgram(skyProg);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthMask(GL_TRUE);
    // Lit meshes.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glUseProgram(prog);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    // Back to unit 0, where the UI pass binds its atlas.
    glActiveTexture(GL_TEXTURE0);
    auto drawAll = [&](const std::vector<Draw>& list) {
      for (const Draw& d : list) {
        glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(d.model));
        glUniformMatrix3fv(uNormal, 1, GL_FALSE, glm::value_ptr(d.normal));
        glUniform4f(uColor, d.color.r, d.color.g, d.color.b, d.color.a);
        glUniform1f(uSpec, d.specular);
        glUniform1i(uLit, d.lit);
        glBindVertexArray(d.mesh.vao);
        glDrawElements(GL_TRIANGLES, d.mesh.count, GL_UNSIGNED_INT, nullptr);
      }
    };
    drawAll(opaque);
    // Two draws per mesh: a darkened, unlit, enlarged shell, then the mesh itself. The shell
    // writes no depth, or its front would hide the mesh inside it.
    for (const Draw& d : outlined) {
      glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(d.model));
      glUniform3f(uGrow, d.grow.x, d.grow.y, d.grow.z);
      glUniform3f(uCentre, d.centre.x, d.centre.y, d.centre.z);
      glUniform4f(uColor, d.color.r * 0.28f, d.color.g * 0.28f, d.color.b * 0.32f, 1);
      glUniform1i(uLit, 0);
      glDepthMask(GL_FALSE);
      glBindVertexArray(d.mesh.vao);
      glDrawElements(GL_TRIANGLES, d.mesh.count, GL_UNSIGNED_INT, nullptr);
      glDepthMask(GL_TRUE);
      glUniform3f(uGrow, 1, 1, 1);
      glUniformMatrix3fv(uNormal, 1, GL_FALSE, glm::value_ptr(d.normal));
      glUniform4f(uColor, d.color.r, d.color.g, d.color.b, d.color.a);
      glUniform1f(uSpec, d.specular);
      glUniform1i(uLit, d.lit);
      glDrawElements(GL_TRIANGLES, d.mesh.count, GL_UNSIGNED_INT, nullptr);
    }
    glEnable(GL_BLEND);
    // Alpha has its own factors so that an opaque target stays opaque: source alpha 0.5 over 1
    // gives 0.5 + 0.5 = 1, where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Blended meshes are still hidden by solid ones but do not hide each other.
    glDepthMask(GL_FALSE);
    drawAll(blended);
    glDepthMask(GL_TRUE);
    // UI.
    glDisable(GL_DEPTH_TEST);
    glUseProgram(uiProg);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    // The quads never change, but they are sent again every frame, so the upload is part of the
    // time measured.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(uiVerts.size() * sizeof(UiVertex)), uiVerts.data(),
                 GL_STREAM_DRAW);
    glBindVertexArray(uiVao);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(uiVerts.size()));
    // Resolve.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(fbo));
    glBlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindVertexArray(0);
    glFinish();
  }
  state.counters["meshes"] = double(opaque.size() + outlined.size() + blended.size());
  glDeleteProgram(prog);
  glDeleteProgram(uiProg);
  glDeleteProgram(shadowProg);
  glDeleteProgram(skyProg);
  glDeleteFramebuffers(1, &shadowFbo);
  glDeleteFramebuffers(1, &msaaFbo);
  glDeleteTextures(1, &shadowTex);
  glDeleteRenderbuffers(1, &msaaColor);
  glDeleteRenderbuffers(1, &msaaDepth);
}
// Takes no arguments: shadows and four samples are always on, so it compares with the engine's
// first case.
BENCHMARK(BM_BareGlFrame)->Unit(benchmark::kMillisecond);

}  // namespace
