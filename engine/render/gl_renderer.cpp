/*
 * Draws a frame's draw list through OpenGL into a framebuffer the caller names. Set-up runs in
 * steps: four programs are started, then checked, and the buffers are made. Each frame goes
 * through submit(): meshes are uploaded, the shadow map is drawn, then the sky, opaque, blended
 * and UI passes fill a target, which is blitted to the caller's framebuffer when it is a separate
 * one. The passes share the list, the view and the GL state, so a later pass counts on what an
 * earlier one uploaded or set. The GL context must be current throughout, release() included.
 */
#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <optional>
#include <set>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/render/backend.h"
#include "engine/render/draw_list.h"
#include "engine/render/gl_header.h"
#include "engine/render/internal.h"
#include "engine/render/shaders.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"

namespace engine {

namespace {

using render_detail::DrawList;
using render_detail::DynVertex;
using render_detail::UiVertex;

// A program's compile and link, issued without asking how they went: a GL that works apart
// from the caller (a browser's GPU process) then does them while the caller goes on.
struct PendingProgram {
  GLuint program = 0, vs = 0, fs = 0;
};

// The header goes in as the first of two strings, because #version must come before any other
// code. With no lengths given, both strings are read up to their null. The compile status is left
// for finishLink() to ask.
GLuint startShader(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  const char* parts[] = {gl::kShaderHeader, src};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  return s;
}

// Linking is asked for without waiting for the compiles. A shader that fails makes the link fail
// too, and finishLink() finds both out later.
PendingProgram startLink(const char* vs, const char* fs) {
  PendingProgram p;
  p.vs = startShader(GL_VERTEX_SHADER, vs);
  p.fs = startShader(GL_FRAGMENT_SHADER, fs);
  p.program = glCreateProgram();
  glAttachShader(p.program, p.vs);
  glAttachShader(p.program, p.fs);
  glLinkProgram(p.program);
  return p;
}

// The program once compiled and linked; 0 (logged) when it did not.
GLuint finishLink(PendingProgram& p, const char* what) {
  // Cleared at the first failure, so one broken program logs one message: a second failing shader
  // stays silent, and the link, bound to fail as well, is not asked about.
  bool good = true;
  for (GLuint s : {p.vs, p.fs}) {
    GLint ok = 0;
    // Asking for the status waits until the compile is done, which is why no query is made while
    // the programs are being started.
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok && good) {
      char buf[2048];
      glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
      log::error(std::string("render: the ") + what + " shader failed to compile: " + buf);
      good = false;
    }
  }
  if (good) {
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buf[2048];
      glGetProgramInfoLog(p.program, sizeof buf, nullptr, buf);
      log::error(std::string("render: the ") + what + " program failed to link: " + buf);
      good = false;
    }
  }
  // A shader still attached to a program is only marked here and goes away with the program, so a
  // good program keeps working.
  glDeleteShader(p.vs);
  glDeleteShader(p.fs);
  GLuint program = p.program;
  if (!good) glDeleteProgram(program);
  // Emptied so that release() does not delete the same names a second time.
  p = {};
  return good ? program : 0;
}

}  // namespace

// Holds the GL names and the state kept between frames. A name of 0 means that the object does not
// exist, which lets release() run after a set-up that stopped half way.
struct GlRenderer::Impl {
  std::optional<uint64_t> lastDrawn;  // the signature of the frame on the target, if known
  std::vector<std::shared_ptr<const Mesh>> lastMeshes;
  // `emptyVao` has no attributes: a core profile refuses to draw without a vertex array bound,
  // even when the shader reads no buffer.
  GLuint meshProgram = 0, uiProgram = 0, shadowProgram = 0, skyProgram = 0, emptyVao = 0;
  struct {
    GLint viewProj, model, normalMat, color, lit, round, lightDir, lightColor, skyAmbient,
        groundAmbient, eye, specular, shadows, shadowStrength, shadowMap, lightViewProj,
        shadowTexel, normalOffset, fogColor, fog, outlineGrow, outlineCenter;
  } mu{};
  struct {
    GLint lightViewProj, model;
  } su{};
  struct {
    GLint invViewProj, horizon, top;
  } sky{};
  // Read from GL at set-up, and put to 0 by ensureMsaa() after a failure, which turns
  // multisampling off from then on.
  GLint maxSamples = 0;
  // The shadow map (depth texture) and the multisampled colour and depth target.
  GLuint shadowFbo = 0, shadowTex = 0;
  // Side of the square map in texels; 0 while there is no map.
  int shadowSize = 0;
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
  int drawW = 0, drawH = 0;  // this frame's drawn size (below the target's when scaled)
  int msaaW = 0, msaaH = 0, msaaSamples = 0;

  // The draw list's view and light, and what the shadow pass works out from them.
  struct View : DrawList::View {
    // Set by shadowPass() and read by opaquePass(), so the shadow pass has to run first.
    Mat4 lightViewProj{1.f};
    // Width of one shadow texel in world units. It scales the offset given to the mesh shader, so
    // a coarser map gets a larger offset.
    float shadowTexelWorld = 0;
  } view;
  GLint uiMatrix = -1, uiAtlas = -1, uiSprite = -1;
  GLuint dynVao = 0, dynVbo = 0, uiVao = 0, uiVbo = 0;
  GLuint atlasTex = 0, whiteTex = 0;
  // The text engine's version that the texture holds; 0 means that nothing has been uploaded and
  // the texture has no storage yet.
  uint64_t atlasVersion = 0;
  int atlasSize = 0;

  // The GPU copy of one mesh. The weak owner does not keep the mesh alive; it tells whether the
  // mesh behind the address is still the one that was uploaded.
  struct GpuMesh {
    std::weak_ptr<const Mesh> owner;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
  };
  std::unordered_map<const Mesh*, GpuMesh> meshes;
  // Counts the submitted frames and sets the pace of forgetUnusedMeshes().
  int64_t frames = 0;

  // The frame being drawn: its lists (made by `extractor`, or recorded by a caller) and the
  // GL objects of the sprites they name.
  render_detail::Extractor extractor;
  DrawList frame;
  // Points at the caller's list during submit() only and is null otherwise, so the passes cannot
  // be called on their own.
  const DrawList* list = nullptr;
  std::unordered_map<const render_detail::SpriteImage*, GLuint> spriteTextures;
  using MeshItem = DrawList::MeshItem;
  using DynRange = DrawList::DynRange;
  using BlendItem = DrawList::BlendItem;
  using Kind = DrawList::Kind;
  using UiDraw = DrawList::UiDraw;
  // Points into the current list. shadowPass() clears and refills it, so the pointers must not be
  // used after that frame.
  std::vector<const MeshItem*> casters;  // this frame's shadow casters

  // The set-up in pieces: each program's compile and link started, one a step, then the
  // programs checked and the buffers made.
  PendingProgram pending[4];
  bool initStep(int step);
  void release();
  GpuMesh* gpuMesh(const std::shared_ptr<const Mesh>& m);
  GLuint spriteTexture(const render_detail::SpriteImage* img);
  void uploadAtlas();
  void submit(const DrawList& l, GLuint fbo, int w, int h, const RenderQuality& q,
              RenderStats& stats);
  void drawMesh(const MeshItem& it, bool& litSet, int& lastLit, RenderStats& stats);
  void drawOutline(const MeshItem& it, RenderStats& stats);
  void drawDyn(const DynRange& r, RenderStats& stats);

  // The passes of a frame, in order.
  void uploadMeshes();
  void shadowPass(const RenderQuality& q, RenderStats& stats);
  GLuint beginTarget(GLuint fbo, int w, int h, const RenderQuality& q);
  void skyPass();
  void opaquePass(RenderStats& stats);
  void blendedPass(RenderStats& stats);
  void uiPass(int w, int h, RenderStats& stats);
  void resolve(GLuint from, GLuint to, int w, int h);
  void forgetUnusedMeshes();

  bool ensureShadowMap(int size);
  void freeShadowMap();
  bool ensureMsaa(int w, int h, int samples);
  void freeMsaa();
};

// Steps 0 to 3 each start one program and return at once; any other number finishes them all.
// Starting all four before checking the first lets the driver work on them side by side. The
// finishing step must come after the other four.
bool GlRenderer::Impl::initStep(int step) {
  using namespace render_detail;
  switch (step) {
    case 0:
      pending[0] = startLink(kMeshVs, kMeshFs);
      return true;
    case 1:
      pending[1] = startLink(kUiVs, kUiFs);
      return true;
    case 2:
      pending[2] = startLink(kShadowVs, kShadowFs);
      return true;
    case 3:
      pending[3] = startLink(kSkyVs, kSkyFs);
      return true;
    default:
      break;
  }
  meshProgram = finishLink(pending[0], "mesh");
  uiProgram = finishLink(pending[1], "UI");
  shadowProgram = finishLink(pending[2], "shadow");
  skyProgram = finishLink(pending[3], "sky");
  // Tested only after all four are finished, so that every broken program is logged in one run.
  // Those that did link are already in their members, where release() finds them.
  if (!meshProgram || !uiProgram || !shadowProgram || !skyProgram) return false;
  // A uniform that the linked program does not use gives location -1, and GL ignores values set to
  // -1, so these need no checks.
  mu.viewProj = glGetUniformLocation(meshProgram, "uViewProj");
  mu.model = glGetUniformLocation(meshProgram, "uModel");
  mu.normalMat = glGetUniformLocation(meshProgram, "uNormalMat");
  mu.color = glGetUniformLocation(meshProgram, "uColor");
  mu.lit = glGetUniformLocation(meshProgram, "uLit");
  mu.round = glGetUniformLocation(meshProgram, "uRound");
  mu.lightDir = glGetUniformLocation(meshProgram, "uLightDir");
  mu.lightColor = glGetUniformLocation(meshProgram, "uLightColor");
  mu.skyAmbient = glGetUniformLocation(meshProgram, "uSkyAmbient");
  mu.groundAmbient = glGetUniformLocation(meshProgram, "uGroundAmbient");
  mu.eye = glGetUniformLocation(meshProgram, "uEye");
  mu.specular = glGetUniformLocation(meshProgram, "uSpecular");
  mu.shadows = glGetUniformLocation(meshProgram, "uShadows");
  mu.shadowStrength = glGetUniformLocation(meshProgram, "uShadowStrength");
  mu.shadowMap = glGetUniformLocation(meshProgram, "uShadowMap");
  mu.lightViewProj = glGetUniformLocation(meshProgram, "uLightViewProj");
  mu.shadowTexel = glGetUniformLocation(meshProgram, "uShadowTexel");
  mu.normalOffset = glGetUniformLocation(meshProgram, "uNormalOffset");
  mu.fogColor = glGetUniformLocation(meshProgram, "uFogColor");
  mu.fog = glGetUniformLocation(meshProgram, "uFog");
  mu.outlineGrow = glGetUniformLocation(meshProgram, "uOutlineGrow");
  mu.outlineCenter = glGetUniformLocation(meshProgram, "uOutlineCenter");
  su.lightViewProj = glGetUniformLocation(shadowProgram, "uLightViewProj");
  su.model = glGetUniformLocation(shadowProgram, "uModel");
  sky.invViewProj = glGetUniformLocation(skyProgram, "uInvViewProj");
  sky.horizon = glGetUniformLocation(skyProgram, "uHorizon");
  sky.top = glGetUniformLocation(skyProgram, "uTop");
  glGenVertexArrays(1, &emptyVao);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  uiMatrix = glGetUniformLocation(uiProgram, "uMatrix");
  uiAtlas = glGetUniformLocation(uiProgram, "uAtlas");
  uiSprite = glGetUniformLocation(uiProgram, "uSprite");

  // One vertex array for all the geometry rebuilt each frame. The attribute pointers remember the
  // buffer bound here, so later frames only refill `dynVbo`. Attributes 0 and 1 must mean the same
  // as in gpuMesh(), since the mesh program draws both.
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
  // Colours are four bytes, normalised on the way into the shader: 255 arrives as 1.0 and 51 as
  // 0.2.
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

  // A single white texel is bound where a draw has no sprite, so one UI program serves both cases.
  uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &whiteTex);
  glBindTexture(GL_TEXTURE_2D, whiteTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenTextures(1, &atlasTex);

  // Meshes have no vertex colour or uv: the generic values stand in.
  glUseProgram(meshProgram);
  // These values are used where a vertex array leaves attributes 2 and 3 disabled, as gpuMesh()
  // does. They belong to the context and not to a program.
  glVertexAttrib4f(2, 1, 1, 1, 1);
  glVertexAttrib2f(3, 0.5f, 0.5f);
  // Texture units are fixed here for good: 0 for the text atlas, 1 for the sprite, 2 for the
  // shadow map. A sampler's unit stays with its program, so the passes only bind textures to those
  // units.
  glUniform1i(mu.shadowMap, 2);
  // A growth of 1 leaves a mesh at its own size. drawOutline() changes it and has to put it back.
  glUniform3f(mu.outlineGrow, 1, 1, 1);
  glUniform3f(mu.outlineCenter, 0, 0, 0);
  glUseProgram(uiProgram);
  glUniform1i(uiAtlas, 0);
  glUniform1i(uiSprite, 1);
  glUseProgram(0);
  // An error flag stays up until it is read, so an error raised by any of the calls above fails
  // the set-up, and so does one left over from before.
  return glGetError() == GL_NO_ERROR;
}

// Deletes all GL objects and zeroes their names, so a second call finds nothing to delete and a
// new set-up can follow. It can also run after a failed or unfinished set-up.
void GlRenderer::Impl::release() {
  // The signature must go too: were it kept, drawIfChanged() could take an unchanged frame as
  // already drawn after a new set-up.
  lastDrawn.reset();
  lastMeshes.clear();
  for (auto& [k, m] : meshes) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }
  meshes.clear();
  for (auto& [k, t] : spriteTextures)
    if (t) glDeleteTextures(1, &t);
  spriteTextures.clear();
  if (dynVao) glDeleteVertexArrays(1, &dynVao);
  if (uiVao) glDeleteVertexArrays(1, &uiVao);
  if (dynVbo) glDeleteBuffers(1, &dynVbo);
  if (uiVbo) glDeleteBuffers(1, &uiVbo);
  if (atlasTex) glDeleteTextures(1, &atlasTex);
  if (whiteTex) glDeleteTextures(1, &whiteTex);
  if (meshProgram) glDeleteProgram(meshProgram);
  if (uiProgram) glDeleteProgram(uiProgram);
  if (shadowProgram) glDeleteProgram(shadowProgram);
  if (skyProgram) glDeleteProgram(skyProgram);
  for (PendingProgram& p : pending) {  // a set-up left part way
    for (GLuint o : {p.vs, p.fs})
      if (o) glDeleteShader(o);
    if (p.program) glDeleteProgram(p.program);
    p = {};
  }
  if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
  freeShadowMap();
  freeMsaa();
  dynVao = uiVao = dynVbo = uiVbo = atlasTex = whiteTex = meshProgram = uiProgram = 0;
  shadowProgram = skyProgram = emptyVao = 0;
  // Makes the next uploadAtlas() allocate storage again, because the new texture name will have
  // none.
  atlasVersion = 0;
}

// Returns the GPU copy of a mesh, uploading it at first sight. A known mesh is returned as it is,
// so vertices changed in place afterwards do not reach the GPU.
GlRenderer::Impl::GpuMesh* GlRenderer::Impl::gpuMesh(const std::shared_ptr<const Mesh>& m) {
  auto it = meshes.find(m.get());
  if (it != meshes.end()) {
    // An expired owner locks to null and so never equals a live mesh, which is how a reused
    // address is told from the same mesh.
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
  // Normals are used only when there is one for each vertex. Otherwise they are worked out on a
  // copy, because the mesh is shared and const.
  if (normals.size() != m->vertices.size()) {
    Mesh copy = *m;
    copy.recalculateNormals();
    normals = copy.normals;
  }
  for (size_t i = 0; i < m->vertices.size(); ++i) {
    const Vec3& p = m->vertices[i];
    const Vec3& n = normals[i];
    // Six floats a vertex, position then normal, to match the stride and the 3-float offset given
    // below.
    data.insert(data.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
  }
  std::vector<uint32_t> idx;
  idx.reserve(m->indices.size());
  for (uint32_t i : m->indices)
    if (i < m->vertices.size()) idx.push_back(i);
  // Cuts the indices kept above to whole triangles by integer division: 8 indices give 8 / 3 * 3 =
  // 6.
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
  // The vertex array records this binding, so binding the array is enough for an indexed draw.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(),
               GL_STATIC_DRAW);
  // Unbound before anything else binds an index buffer, which would otherwise replace this mesh's
  // own.
  glBindVertexArray(0);
  g.count = GLsizei(idx.size());
  return &(meshes[m.get()] = g);
}

// Makes a sprite's texture at its first use and keeps it until release(). A null image gives 0,
// for which uiPass() puts in the white texel.
GLuint GlRenderer::Impl::spriteTexture(const render_detail::SpriteImage* img) {
  if (!img) return 0;
  if (auto it = spriteTextures.find(img); it != spriteTextures.end()) return it->second;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               img->rgba.data());
  // The minifying filter below reads the smaller levels, and without them the texture would be
  // incomplete.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  spriteTextures[img] = tex;
  return tex;
}

void GlRenderer::Impl::uploadAtlas() {
  auto& te = ui_detail::TextEngine::get();
  // Usually the glyphs have not changed and nothing is bound here, so callers bind the atlas
  // themselves.
  if (te.version() == atlasVersion) return;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlasTex);
  // The atlas has one byte a pixel, and GL by default expects each row to start at a multiple of 4
  // bytes. With a width of 510 it would step 512 bytes a row and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The version test is needed beside the size test: `atlasSize` outlives release(), so a fresh
  // texture could match in size and still have no storage to update.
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
  // Back to GL's default, which the RGBA uploads elsewhere are made under.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  atlasVersion = te.version();
}

// Draws one mesh with the mesh program, which must be in use with its frame uniforms set. `litSet`
// and `lastLit` carry the last value of uLit from call to call, and a caller must clear `litSet`
// whenever something else has written that uniform.
void GlRenderer::Impl::drawMesh(const MeshItem& it, bool& litSet, int& lastLit,
                                RenderStats& stats) {
  const Mat4& model = it.r->object()->localToWorld();
  // Normals need the inverse transpose to stay at right angles under uneven scale. With scale (2,
  // 1, 1), the edge (1, -1, 0) becomes (2, -1, 0) and the normal (1, 1, 0) becomes (0.5, 1, 0),
  // whose dot product is 1 - 1 = 0.
  glm::mat3 nm = glm::inverseTranspose(glm::mat3(model));
  glUniformMatrix4fv(mu.model, 1, GL_FALSE, glm::value_ptr(model));
  glUniformMatrix3fv(mu.normalMat, 1, GL_FALSE, glm::value_ptr(nm));
  const Material& mat = it.r->material();
  glUniform4f(mu.color, mat.color.r, mat.color.g, mat.color.b, mat.color.a);
  glUniform1f(mu.specular, mat.specular);
  int lit = mat.shaderRef().lit() ? 1 : 0;
  if (!litSet || lit != lastLit) {
    glUniform1i(mu.lit, lit);
    lastLit = lit;
    litSet = true;
  }
  // The lookup is not checked: it relies on uploadMeshes() having put every mesh of the list in
  // the map.
  auto found = meshes.find(it.mesh.get());
  glBindVertexArray(found->second.vao);
  glDrawElements(GL_TRIANGLES, found->second.count, GL_UNSIGNED_INT, nullptr);
  ++stats.meshes;
  ++stats.drawCalls;
}

void GlRenderer::Impl::drawOutline(const MeshItem& it, RenderStats& stats) {
  const Material& mat = it.r->material();
  const Mat4& model = it.r->object()->localToWorld();
  // Grow the mesh about its centre by the outline's width on every side, in local units.
  Bounds b = it.mesh->bounds();
  // The lower limits here and on the scale keep the division below from meeting zero, as with a
  // flat mesh, which has no thickness on one axis.
  Vec3 half = glm::max(b.size() * 0.5f, Vec3(1e-4f));
  Vec3 scale = glm::max(glm::abs(it.r->object()->lossyScale()), Vec3(1e-4f));
  // The width is in world units, so it is divided by the scale first. With half size 0.5, scale 2
  // and width 0.1, the factor is (0.5 + 0.05) / 0.5 = 1.1: a world half size of 1 grows to 1.1.
  Vec3 grow = (half + Vec3(mat.outline) / scale) / half;
  glUniformMatrix4fv(mu.model, 1, GL_FALSE, glm::value_ptr(model));
  glUniform3f(mu.outlineGrow, grow.x, grow.y, grow.z);
  Vec3 c = b.center();
  glUniform3f(mu.outlineCenter, c.x, c.y, c.z);
  const Color& m = mat.color;
  // A dark shade of the mesh's own colour, slightly towards blue, always opaque: white gives
  // (0.28, 0.28, 0.32).
  glUniform4f(mu.color, m.r * 0.28f, m.g * 0.28f, m.b * 0.32f, 1);
  glUniform1i(mu.lit, 0);
  // The grown copy lies partly in front of the mesh. If it wrote depth, the mesh drawn right after
  // it would fail the depth test and stay hidden.
  glDepthMask(GL_FALSE);
  auto found = meshes.find(it.mesh.get());
  glBindVertexArray(found->second.vao);
  glDrawElements(GL_TRIANGLES, found->second.count, GL_UNSIGNED_INT, nullptr);
  glDepthMask(GL_TRUE);
  // drawMesh() does not set the growth, so the next mesh would be drawn swollen without this.
  glUniform3f(mu.outlineGrow, 1, 1, 1);
  ++stats.drawCalls;
}

// Draws a range of the frame's generated triangles, which are already in world space, hence the
// identity matrices. opaquePass() must have filled `dynVbo`, for the blended ranges as well.
void GlRenderer::Impl::drawDyn(const DynRange& r, RenderStats& stats) {
  if (r.count == 0) return;
  static const Mat4 identity(1.f);
  static const glm::mat3 identity3(1.f);
  glUseProgram(meshProgram);
  glUniformMatrix4fv(mu.model, 1, GL_FALSE, glm::value_ptr(identity));
  glUniformMatrix3fv(mu.normalMat, 1, GL_FALSE, glm::value_ptr(identity3));
  Color mc = r.material ? r.material->color : Color{1, 1, 1, 1};
  glUniform4f(mu.color, mc.r, mc.g, mc.b, mc.a);
  glUniform1f(mu.specular, 0);
  glUniform1i(mu.lit, r.lit ? 1 : 0);
  glUniform1i(mu.round, r.round ? 1 : 0);
  glBindVertexArray(dynVao);
  glDrawArrays(GL_TRIANGLES, r.first, r.count);
  // drawMesh() never sets uRound and expects it to be 0.
  glUniform1i(mu.round, 0);
  ++stats.drawCalls;
}

// The light's orthographic box fitted to what the camera sees: the view frustum up to a shadow
// distance, cut down to the lit opaque meshes inside it, snapped to whole texels so that edges
// do not crawl as the camera moves.
void GlRenderer::Impl::shadowPass(const RenderQuality& q, RenderStats& stats) {
  // Each early way out clears `view.shadows`, which opaquePass() reads, so the mesh shader is
  // never told to use a map that was not drawn this frame. `view` is a copy, so the caller's list
  // stays as it was. A list that asks for shadows must have a camera.
  if (!view.shadows) return;
  if (!ensureShadowMap(q.shadowMapSize)) {
    view.shadows = false;
    return;
  }
  const Camera& cam = *view.cam;
  // lookAt() needs an up direction that is not parallel to the view. For a light shining almost
  // straight up or down, the x axis takes the place of y.
  Vec3 up = std::abs(view.lightDir.y) > 0.99f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  Mat4 lightView = glm::lookAt(Vec3(0), view.lightDir, up);
  auto toLight = [&](const Vec3& p) { return Vec3(lightView * Vec4(p, 1)); };

  // Shadows reach at most 80 units past the near plane, as a longer box would spread the same
  // texels over more ground.
  const float shadowFar = std::min(cam.farClip, cam.nearClip + 80.f);
  Mat4 invCam = glm::inverse(cam.projectionMatrix() * cam.viewMatrix());
  Vec3 fmin(1e30f), fmax(-1e30f);
  for (int k = 0; k < 8; ++k) {
    // The three bits of k choose the side on x, y and z, giving the eight corners of the clip
    // cube. Dividing by w brings each back to world space.
    Vec4 ndc((k & 1) ? 1 : -1, (k & 2) ? 1 : -1, (k & 4) ? 1 : -1, 1);
    Vec4 w = invCam * ndc;
    Vec3 p = Vec3(w) / w.w;
    // Pulls the far corners towards the eye to the shadow distance. With near 0.1 and far 500 the
    // factor is 80.1 / 500 = 0.16, so a corner 500 deep ends up about 80 deep.
    if (k & 4) p = view.eye + (p - view.eye) * (shadowFar / std::max(1e-3f, cam.farClip));
    Vec3 l = toLight(p);
    fmin = glm::min(fmin, l);
    fmax = glm::max(fmax, l);
  }
  // A shadow lies where its caster is, seen from the light: the map covers the casters only.
  // Flat meshes (the ground's planes) cast on nothing and would stretch it over the whole
  // ground; they still set the depth range, as receivers.
  Vec3 cmin(1e30f), cmax(-1e30f);
  float zLo = 1e30f, zHi = -1e30f;
  bool any = false;
  casters.clear();
  // Measures a mesh's box in light space from all eight corners, since turning a box can make any
  // of them the outermost. The depth range grows before the flat test, and only what passes that
  // test becomes a caster.
  auto consider = [&](const MeshItem& it) {
    Bounds b = it.r->bounds();
    Vec3 size = b.size();
    bool flat = std::min({size.x, size.y, size.z}) < 1e-3f;
    Vec3 lmin(1e30f), lmax(-1e30f);
    for (int k = 0; k < 8; ++k) {
      Vec3 p{(k & 1) ? b.max.x : b.min.x, (k & 2) ? b.max.y : b.min.y, (k & 4) ? b.max.z : b.min.z};
      Vec3 l = toLight(p);
      lmin = glm::min(lmin, l);
      lmax = glm::max(lmax, l);
    }
    zLo = std::min(zLo, lmin.z);
    zHi = std::max(zHi, lmax.z);
    if (flat) return;
    cmin = glm::min(cmin, lmin);
    cmax = glm::max(cmax, lmax);
    casters.push_back(&it);
    any = true;
  };
  for (const MeshItem& it : list->opaque)
    if (it.r->material().shaderRef().lit()) consider(it);
  for (const MeshItem& it : list->outlined) consider(it);
  if (!any) {
    view.shadows = false;
    return;
  }
  // The overlap, seen from the light, of what the camera sees and what casts. If there is none, no
  // shadow can fall in view.
  Vec2 lo = glm::max(Vec2(fmin), Vec2(cmin)), hi = glm::min(Vec2(fmax), Vec2(cmax));
  if (lo.x >= hi.x || lo.y >= hi.y) {
    view.shadows = false;
    return;
  }
  // The map is square, so the longer side sets the box for both axes. An overlap of 20 by 10 gives
  // 20 * 1.02 = 20.4, and a 2048 map then has texels of about 0.01. The margin, 0.2 a side here,
  // covers the shift of less than one texel made by the snapping below.
  float extent = std::max(hi.x - lo.x, hi.y - lo.y) * 1.02f;
  float texel = extent / float(shadowSize);
  Vec2 centre = (lo + hi) * 0.5f;
  centre = glm::floor(centre / texel) * texel;
  lo = centre - Vec2(extent * 0.5f);
  hi = centre + Vec2(extent * 0.5f);
  // Depth covers every lit mesh, casters off screen towards the light included (the light's
  // view looks down -z).
  float zNear = -zHi - 1.f, zFar = -zLo + 1.f;
  Mat4 proj = glm::ortho(lo.x, hi.x, lo.y, hi.y, zNear, zFar);
  view.lightViewProj = proj * lightView;
  view.shadowTexelWorld = texel;

  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
  glViewport(0, 0, shadowSize, shadowSize);
  // glClear() obeys the depth mask, so writing must be on before the map is cleared.
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes the stored depths a little away from the light, more on slopes, so that a lit surface
  // does not shadow itself through rounding.
  glPolygonOffset(1.5f, 2.f);
  glUseProgram(shadowProgram);
  glUniformMatrix4fv(su.lightViewProj, 1, GL_FALSE, glm::value_ptr(view.lightViewProj));
  auto cast = [&](const MeshItem& it) {
    glUniformMatrix4fv(su.model, 1, GL_FALSE, glm::value_ptr(it.r->object()->localToWorld()));
    auto found = meshes.find(it.mesh.get());
    glBindVertexArray(found->second.vao);
    glDrawElements(GL_TRIANGLES, found->second.count, GL_UNSIGNED_INT, nullptr);
    ++stats.drawCalls;
  };
  for (const MeshItem* it : casters) cast(*it);
  glDisable(GL_POLYGON_OFFSET_FILL);
}

// Chooses where the frame is drawn: the caller's framebuffer, a smaller plain target or a
// multisampled one. If the extra target cannot be made, `target` and the drawn size still name the
// caller's framebuffer, and the frame goes straight there.
GLuint GlRenderer::Impl::beginTarget(GLuint fbo, int w, int h, const RenderQuality& q) {
  GLuint target = fbo;
  int samples = std::min(q.samples, int(maxSamples));
  float scale = std::clamp(q.renderScale, 0.1f, 1.f);
  drawW = w;
  drawH = h;
  if (scale < 1.f) {
    // A scaled frame is stretched by a blit, which a multisampled source cannot take.
    int sw = std::max(1, int(float(w) * scale)), sh = std::max(1, int(float(h) * scale));
    if (ensureMsaa(sw, sh, 0)) {
      target = msaaFbo;
      drawW = sw;
      drawH = sh;
    }
  } else if (samples > 1 && ensureMsaa(w, h, samples)) {
    target = msaaFbo;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target);
  glViewport(0, 0, drawW, drawH);
  glDepthMask(GL_TRUE);
  Color bg = view.cam ? view.cam->backgroundColor : Color{0, 0, 0, 1};
  glClearColor(bg.r, bg.g, bg.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_CULL_FACE);
  // Alpha has its own factors so that an opaque target stays opaque. Drawing alpha 0.5 over 1
  // gives 0.5 + 1 * 0.5 = 1, where the colour factors would give 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  return target;
}

void GlRenderer::Impl::skyPass() {
  if (!view.cam) return;
  // The sky leaves the depth at its cleared value, so whatever the later passes draw lands in
  // front of it.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glUseProgram(skyProgram);
  Mat4 inv = glm::inverse(view.viewProj);
  glUniformMatrix4fv(sky.invViewProj, 1, GL_FALSE, glm::value_ptr(inv));
  Color h = view.cam->backgroundColor, t = view.cam->skyTop();
  glUniform3f(sky.horizon, h.r, h.g, h.b);
  glUniform3f(sky.top, t.r, t.g, t.b);
  glBindVertexArray(emptyVao);
  // Three vertices with no attributes: the shader has to make the positions by itself.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDepthMask(GL_TRUE);
}

// Sets the mesh program's uniforms for the whole frame and uploads all generated vertices.
// blendedPass() uses both without setting them again, so it must come after this pass.
void GlRenderer::Impl::opaquePass(RenderStats& stats) {
  if (!view.cam) return;
  const Camera& cam = *view.cam;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glUseProgram(meshProgram);
  glUniformMatrix4fv(mu.viewProj, 1, GL_FALSE, glm::value_ptr(view.viewProj));
  glUniform3f(mu.lightDir, view.lightDir.x, view.lightDir.y, view.lightDir.z);
  glUniform3f(mu.lightColor, view.lightColor.r, view.lightColor.g, view.lightColor.b);
  glUniform3f(mu.skyAmbient, view.skyAmbient.r, view.skyAmbient.g, view.skyAmbient.b);
  glUniform3f(mu.groundAmbient, view.groundAmbient.r, view.groundAmbient.g, view.groundAmbient.b);
  glUniform3f(mu.eye, view.eye.x, view.eye.y, view.eye.z);
  glUniform1i(mu.shadows, view.shadows ? 1 : 0);
  glUniform1f(mu.shadowStrength, view.shadowStrength);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, view.shadows ? shadowTex : 0);
  // Unit 0 is made active again because the other texture code expects to start from it.
  glActiveTexture(GL_TEXTURE0);
  glUniformMatrix4fv(mu.lightViewProj, 1, GL_FALSE, glm::value_ptr(view.lightViewProj));
  // Without a shadow map the size is 0, and the test avoids dividing by it.
  glUniform1f(mu.shadowTexel, shadowSize > 0 ? 1.f / float(shadowSize) : 0.f);
  glUniform1f(mu.normalOffset, view.shadowTexelWorld * 1.5f);
  const Color& fc = cam.backgroundColor;
  glUniform3f(mu.fogColor, fc.r, fc.g, fc.b);
  glUniform3f(mu.fog, cam.fogStart, cam.fogEnd, std::clamp(cam.fogDensity, 0.f, 1.f));
  glUniform1i(mu.round, 0);
  bool litSet = false;
  int lastLit = 0;
  for (const auto& it : list->opaque) drawMesh(it, litSet, lastLit, stats);
  for (const auto& it : list->outlined) {
    drawOutline(it, stats);
    // drawOutline() has just set uLit to 0, so the remembered value no longer holds.
    litSet = false;
    drawMesh(it, litSet, lastLit, stats);
  }

  const auto& dyn = list->dyn;
  // Filled for opaque and blended ranges alike, even when no opaque range follows.
  if (!dyn.empty()) {
    glBindBuffer(GL_ARRAY_BUFFER, dynVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(dyn.size() * sizeof(DynVertex)), dyn.data(),
                 GL_STREAM_DRAW);
  }
  for (size_t i : list->opaqueDyn) drawDyn(list->dynRanges[i], stats);
}

void GlRenderer::Impl::blendedPass(RenderStats& stats) {
  const auto& blended = list->blended;
  const auto& worldTextVerts = list->worldTextVerts;
  if (!view.cam || blended.empty()) return;
  if (!worldTextVerts.empty()) {
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(worldTextVerts.size() * sizeof(UiVertex)),
                 worldTextVerts.data(), GL_STREAM_DRAW);
  }
  glEnable(GL_BLEND);
  // Blended things are still tested against the opaque depth but write none, so they do not hide
  // one another. They are drawn in the order the list gives, which therefore decides how they
  // overlap.
  glDepthMask(GL_FALSE);
  bool textSetUp = false, litSet = false;
  int lastLit = 0;
  for (const BlendItem& b : blended) {
    switch (b.kind) {
      case Kind::Mesh:
        glUseProgram(meshProgram);
        drawMesh(list->transparentMeshes[b.index], litSet, lastLit, stats);
        break;
      case Kind::Dyn:
        drawDyn(list->dynRanges[b.index], stats);
        // drawDyn() writes uLit itself, so the next mesh has to set it again.
        litSet = false;
        break;
      case Kind::WorldText: {
        litSet = false;
        glUseProgram(uiProgram);
        // The textures for world text are bound once a pass, at the first text met, as the mesh
        // draws in between leave units 0 and 1 alone.
        if (!textSetUp) {
          uploadAtlas();
          glActiveTexture(GL_TEXTURE1);
          glBindTexture(GL_TEXTURE_2D, whiteTex);
          glActiveTexture(GL_TEXTURE0);
          glBindTexture(GL_TEXTURE_2D, atlasTex);
          textSetUp = true;
        }
        glUniformMatrix4fv(uiMatrix, 1, GL_FALSE, glm::value_ptr(view.viewProj));
        glBindVertexArray(uiVao);
        glDrawArrays(GL_TRIANGLES, list->worldTexts[b.index].first,
                     list->worldTexts[b.index].count);
        ++stats.drawCalls;
        break;
      }
    }
  }
  // Writing is turned on again because a later depth clear would otherwise do nothing.
  glDepthMask(GL_TRUE);
}

void GlRenderer::Impl::uiPass(int w, int h, RenderStats& stats) {
  const auto& ui = list->ui;
  if (ui.empty()) return;
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glUseProgram(uiProgram);
  uploadAtlas();
  // Uses the full target size even when the frame is drawn smaller, so UI positions do not depend
  // on the render scale. At 1920 wide and scale 0.5, x = 960 still falls in the middle, at pixel
  // 480 of 960.
  Mat4 ortho = glm::ortho(0.f, float(w), 0.f, float(h), -1.f, 1.f);
  glUniformMatrix4fv(uiMatrix, 1, GL_FALSE, glm::value_ptr(ortho));
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
  // Reuses the buffer that held the world text. glBufferData() gives it new storage, so text draws
  // already issued keep their own data.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ui.size() * sizeof(UiVertex)), ui.data(),
               GL_STREAM_DRAW);
  glBindVertexArray(uiVao);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlasTex);
  // Not the name of a texture in use, so the first draw always binds. After that a bind happens
  // only when the sprite changes.
  GLuint bound = GLuint(-1);
  for (const UiDraw& d : list->uiDraws) {
    if (d.count == 0) continue;
    GLuint sprite = spriteTexture(d.sprite);
    GLuint tex = sprite ? sprite : whiteTex;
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

// Copies the drawn target to the caller's framebuffer. When they are the same, the frame was drawn
// in place and nothing is left to do.
void GlRenderer::Impl::resolve(GLuint from, GLuint to, int w, int h) {
  if (from == to) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  bool scaled = drawW != w || drawH != h;
  // With equal sizes this also merges the samples, which GL allows only without stretching. A
  // frame drawn smaller is stretched with linear filtering.
  glBlitFramebuffer(0, 0, drawW, drawH, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                    scaled ? GL_LINEAR : GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, to);
}

void GlRenderer::Impl::forgetUnusedMeshes() {
  // Looks through the map once in 120 frames. A dead mesh may keep its GPU memory until then,
  // which does no harm to drawing because gpuMesh() checks the owner.
  if (frames % 120 != 0) return;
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

// Keeps the map from frame to frame and makes it anew when the wanted size changes. Making it
// changes the bound framebuffer, so the caller binds its own target afterwards.
bool GlRenderer::Impl::ensureShadowMap(int size) {
  if (shadowFbo && shadowSize == size) return true;
  freeShadowMap();
  glGenTextures(1, &shadowTex);
  glBindTexture(GL_TEXTURE_2D, shadowTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Reading the texture then gives the result of a depth comparison instead of the depth. With
  // linear filtering, neighbouring results can be blended, which softens the edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &shadowFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
  const GLenum noColour = GL_NONE;  // glDrawBuffers: GL 3.3 and ES 3.0 alike
  // The framebuffer has no colour image, so drawing and reading colour are both switched off.
  glDrawBuffers(1, &noColour);
  glReadBuffer(GL_NONE);
  shadowSize = size;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    log::error("render: a " + std::to_string(size) +
               "-pixel shadow map could not be made; drawing without shadows");
    freeShadowMap();
    return false;
  }
  return true;
}

void GlRenderer::Impl::freeShadowMap() {
  if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
  if (shadowTex) glDeleteTextures(1, &shadowTex);
  shadowFbo = shadowTex = 0;
  shadowSize = 0;
}

// Makes the target that beginTarget() draws into when it is not the caller's. Scaled and
// multisampled frames share these objects, told apart by `samples`, so going from one to the other
// rebuilds them.
bool GlRenderer::Impl::ensureMsaa(int w, int h, int samples) {
  if (msaaFbo && msaaW == w && msaaH == h && msaaSamples == samples) return true;
  freeMsaa();
  glGenFramebuffers(1, &msaaFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
  glGenRenderbuffers(1, &msaaColor);
  glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
  // No samples: a plain target of another size (a scaled frame).
  if (samples > 1)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
  glGenRenderbuffers(1, &msaaDepth);
  glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
  // Must follow the same choice as the colour buffer: a framebuffer whose attachments differ in
  // sample count is not complete.
  if (samples > 1)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            msaaDepth);
  msaaW = w;
  msaaH = h;
  msaaSamples = samples;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    freeMsaa();
    if (samples <= 1) {
      log::error("render: a " + std::to_string(w) + "x" + std::to_string(h) +
                 " target could not be made; drawing at the full size");
      return false;
    }
    log::error("render: a " + std::to_string(samples) +
               "-sample target could not be made; drawing without anti-aliasing");
    // beginTarget() takes the smaller of this and the wanted samples, so it then draws directly
    // until a new set-up reads the limit again.
    maxSamples = 0;  // do not try again every frame
    return false;
  }
  return true;
}

void GlRenderer::Impl::freeMsaa() {
  if (msaaFbo) glDeleteFramebuffers(1, &msaaFbo);
  if (msaaColor) glDeleteRenderbuffers(1, &msaaColor);
  if (msaaDepth) glDeleteRenderbuffers(1, &msaaDepth);
  msaaFbo = msaaColor = msaaDepth = 0;
  msaaW = msaaH = msaaSamples = 0;
}

// One frame: the shadow map, then the sky, the scene and the UI into the (multisampled)
// target, resolved into the backend's framebuffer.
void GlRenderer::Impl::submit(const DrawList& l, GLuint fbo, int w, int h, const RenderQuality& q,
                              RenderStats& stats) {
  // The order below matters. Meshes come first because the passes look them up unchecked. The
  // shadow pass comes before beginTarget() because it binds its own framebuffer and viewport, and
  // before the opaque pass because that one reads its matrix.
  ++frames;
  list = &l;
  // Starts from fresh defaults, so a frame without shadows does not carry over the light matrix or
  // texel size of the last one. Only the base part is then copied from the list.
  view = View{};
  static_cast<DrawList::View&>(view) = l.view;
  uploadMeshes();
  shadowPass(q, stats);
  GLuint target = beginTarget(fbo, w, h, q);
  skyPass();
  opaquePass(stats);
  blendedPass(stats);
  uiPass(w, h, stats);
  resolve(target, fbo, w, h);
  glBindVertexArray(0);
  glUseProgram(0);
  forgetUnusedMeshes();
  list = nullptr;
}

// Every mesh the lists name on the GPU before any pass, so that no pass uploads.
void GlRenderer::Impl::uploadMeshes() {
  // Without a camera the passes that draw meshes return early, so nothing is needed on the GPU.
  if (!view.cam) return;
  for (const auto* items : {&list->opaque, &list->outlined, &list->transparentMeshes})
    for (const MeshItem& it : *items) gpuMesh(it.mesh);
}

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
// Deletes no GL objects; release() has to be called for that, while the context is still current.
GlRenderer::~GlRenderer() = default;
bool GlRenderer::initStep(int step) {
  return impl_->initStep(step);
}

// Runs the whole set-up in one go, for a caller that does not spread the steps over several
// frames. It stops at the first step that fails.
bool GlRenderer::init() {
  for (int i = 0; i < kInitSteps; ++i)
    if (!impl_->initStep(i)) return false;
  return true;
}
void GlRenderer::release() {
  impl_->release();
}
void GlRenderer::draw(Runtime& rt, uint32_t fbo, int width, int height,
                      const RenderQuality& quality, RenderStats& stats) {
  impl_->extractor.extract(rt, width, height, quality, impl_->frame, stats);
  impl_->submit(impl_->frame, GLuint(fbo), width, height, quality, stats);
  // This frame has no signature, so the old one is dropped and the next drawIfChanged() is sure to
  // draw.
  impl_->lastDrawn.reset();
}
// Builds the list every time and skips only the GL work when its signature equals the last one. It
// returns false when nothing was drawn, which relies on the target still holding the earlier
// picture.
bool GlRenderer::drawIfChanged(Runtime& rt, uint32_t fbo, int width, int height,
                               const RenderQuality& quality, RenderStats& stats) {
  Impl& m = *impl_;
  m.extractor.extract(rt, width, height, quality, m.frame, stats);
  uint64_t sig = render_detail::frameSignature(m.frame, width, height, quality);
  if (m.lastDrawn && *m.lastDrawn == sig) return false;
  m.submit(m.frame, GLuint(fbo), width, height, quality, stats);
  // Size and quality are part of the signature, so a resize or a changed setting also leads to a
  // new draw.
  m.lastDrawn = sig;
  // The signature names meshes by address: holding them keeps a new mesh from taking one.
  m.lastMeshes.clear();
  for (const auto* items : {&m.frame.opaque, &m.frame.outlined, &m.frame.transparentMeshes})
    for (const auto& it : *items) m.lastMeshes.push_back(it.mesh);
  return true;
}
// Fills the caller's list without drawing it. Together with submit() this splits draw() in two, so
// a list can be made first and drawn later.
void GlRenderer::extract(Runtime& rt, int width, int height, const RenderQuality& quality,
                         render_detail::DrawList& out, RenderStats& stats) {
  impl_->extractor.extract(rt, width, height, quality, out, stats);
}
void GlRenderer::submit(const render_detail::DrawList& list, uint32_t fbo, int width, int height,
                        const RenderQuality& quality, RenderStats& stats) {
  impl_->submit(list, GLuint(fbo), width, height, quality, stats);
}

}  // namespace engine
