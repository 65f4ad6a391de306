// Rendering: cameras and their conversions, meshes, materials and shaders, mesh
// renderers, lines, particles, animation players, lights, and the render system with its
// backends (GL window, offscreen GL for headless screenshots, and null, the default).
//
// Units: world lengths in world units; screen points in pixels of the drawing target with the
// origin at the bottom-left; angles in degrees; times in seconds of game time unless noted.
// Colours are 0..1 floats (Color) unless noted.
//
// Backends. Nothing draws until a backend is chosen on the runtime's RenderSystem:
//   window:    auto win = Window::create();   rt.system<RenderSystem>().useWindow(*win);
//              each endFrame draws into the window's drawable and swaps (vsync).
//   offscreen: rt.system<RenderSystem>().useOffscreen(540, 960);   (surfaceless EGL + Mesa,
//              needs no display) ... frames ... rt.system<RenderSystem>().writePng("out.png");
//   null:      the default: endFrame draws nothing and costs nothing; all component logic
//              (particles, animations, lines, camera maths) runs the same.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/math.h"
#include "engine/platform/random.h"
#include "engine/platform/screen.h"
#include "engine/render/quality.h"
#include "engine/runtime/runtime.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene.h"

struct SDL_Window;

namespace engine {

// ---------------------------------------------------------------------------------------------
// Camera: a perspective camera looking along its object's forward (+z). The main camera is the
// enabled Camera on the first active object tagged "MainCamera".
class Camera : public Component {
  ENGINE_COMPONENT(Camera)
 public:
  float fieldOfView = 60;  // degrees, vertical
  // On a screen narrower than this width / height, the view keeps the width it has at this
  // shape and the vertical field grows instead, so a tall phone shows more above and below and
  // nothing less at the sides. 0: the field is vertical on every screen.
  float minAspect = 0;
  // On a screen wider than this width / height, the view's centre moves to wideCenterX of the
  // screen's width (a lens shift: the same picture, beside a column of UI rather than under it).
  // 0: centred on every screen.
  float wideAspect = 0;
  float wideCenterX = 0.5f;
  float nearClip = 0.3f;                          // world units
  float farClip = 1000;                           // world units
  Color backgroundColor{0.19f, 0.30f, 0.47f, 1};  // the sky at the horizon; the fog colour
  // The sky overhead: the sky is a vertical gradient from backgroundColor at the horizon up to
  // this. Alpha 0: no gradient, the sky is backgroundColor all over.
  Color skyColor{0, 0, 0, 0};
  // Distance fog towards backgroundColor: none nearer than fogStart, fogDensity (0..1) of it at
  // fogEnd and beyond (world units from the camera). fogEnd <= fogStart: no fog.
  float fogStart = 0;
  float fogEnd = 0;
  float fogDensity = 0.6f;

  void fields(FieldVisitor& v) override;
  // The sky colour overhead (skyColor, or backgroundColor without one).
  Color skyTop() const;

  // The enabled camera on the first active object tagged "MainCamera" in the loop's scenes
  // (the main runtime's without one), or null when there is none.
  static Camera* main(Loop& loop);
  static Camera* main();

  float aspect() const;  // Screen width / height
  // The view centre's offset from the screen's centre, in clip units (-1..1 of the width).
  float lensShift() const;
  // The vertical field of view drawn on the current screen, in degrees (fieldOfView, widened on
  // a screen narrower than minAspect).
  float verticalFieldOfView() const;
  Mat4 viewMatrix() const;        // world to view (view +z forward, left-handed)
  Mat4 projectionMatrix() const;  // view to clip (OpenGL clip space)
  // World point to screen: x, y in pixels (origin bottom-left), z the depth along the view
  // direction in world units (negative behind the camera).
  Vec3 worldToScreenPoint(const Vec3& world) const;
  // Screen point (x, y pixels, z depth along the view in world units) to world.
  Vec3 screenToWorldPoint(const Vec3& screen) const;
  // Viewport variants: x, y in 0..1 of the screen, z as above.
  Vec3 worldToViewportPoint(const Vec3& world) const;
  Vec3 viewportToWorldPoint(const Vec3& viewport) const;
  // A ray from the near plane through the screen point (pixels, origin bottom-left).
  Ray screenPointToRay(const Vec2& screenPx) const;
};

// ---------------------------------------------------------------------------------------------
// Light: a directional light shining along its object's forward, casting shadows (unless the
// render quality turns them off). Without one the scene is lit by a fixed default sun. Ambient
// light is a hemisphere: ambientColor from above, groundColor from below, blended by the
// surface's facing.
class Light : public Component {
  ENGINE_COMPONENT(Light)
 public:
  Color color{1, 0.96f, 0.9f, 1};
  float intensity = 1;
  Color ambientColor{0.4f, 0.4f, 0.45f, 1};  // ambient from the sky (surfaces facing up)
  // Ambient from the ground (surfaces facing down); alpha 0: three quarters of ambientColor.
  Color groundColor{0, 0, 0, 0};
  float shadowStrength = 0.7f;  // 0..1: how much of the light a shadow takes away

  void fields(FieldVisitor& v) override;
  Color groundAmbient() const;  // groundColor, or the shade of ambientColor without one
  // The first enabled light on an active object of the loop's scenes (the main runtime's
  // without one), or null.
  static Light* main(Loop& loop);
  static Light* main();
};

// ---------------------------------------------------------------------------------------------
// Shaders: named ways of drawing a material. Registered: "Diffuse" and "Standard" (lit,
// opaque), "Unlit" (flat colour), "Transparent" (lit, blended), "UnlitTransparent" (blended),
// "Particles" (unlit, blended, soft round dots).
class Shader {
 public:
  Shader(std::string name, bool lit, bool transparent, bool round = false)
      : name_(std::move(name)), lit_(lit), transparent_(transparent), round_(round) {}
  const std::string& name() const { return name_; }
  bool lit() const { return lit_; }
  bool transparent() const { return transparent_; }
  bool round() const { return round_; }  // quads drawn as soft discs (particles)

 private:
  std::string name_;
  bool lit_, transparent_, round_;
};

class ShaderRegistry {
 public:
  // The shader registered under `name`, or null when there is none.
  static const Shader* find(std::string_view name);
  static std::vector<std::string> names();
};

// Material: a value (copying gives an independent material). JSON: {"shader": "Diffuse",
// "color": [r,g,b,a], "transparent": false, "specular": 0, "outline": 0}.
struct Material {
  std::string shader = "Diffuse";
  Color color{1, 1, 1, 1};
  bool transparent = false;  // blend and sort back to front, whatever the shader
  float specular = 0;        // 0..1: strength of a soft highlight of the light (glass, metal)
  // World units: a dark rim drawn around the mesh's silhouette so it reads at small sizes
  // (opaque meshes; 0 = none).
  float outline = 0;

  Material() = default;
  explicit Material(const Shader& s) : shader(s.name()) {}
  explicit Material(std::string shaderName, Color c = {})
      : shader(std::move(shaderName)), color(c) {}
  void fields(FieldVisitor& v);
  // The shader by name; the "Diffuse" shader (logged once per name) when the name is unknown.
  const Shader& shaderRef() const;
  bool isTransparent() const;  // the flag, or a transparent shader
  bool operator==(const Material& o) const {
    return shader == o.shader && color == o.color && transparent == o.transparent &&
           specular == o.specular && outline == o.outline;
  }
};

// ---------------------------------------------------------------------------------------------
// Mesh: triangle data in local units. A mesh handed to a renderer is treated as immutable;
// make a new one to change a shape.
//
// Content: content/meshes/<name>.json = {"vertices": [[x,y,z]...], "indices": [i...],
// "normals": [[x,y,z]...] (optional; computed when missing)}; indices are triangles, three
// per face.
struct Mesh {
  // Given at creation, in creation order (a copy keeps its source's): the opaque pass draws by
  // name, then by id, so a frame does not depend on where the heap put the meshes.
  uint64_t id = nextId();
  std::string name;
  std::vector<Vec3> vertices;
  std::vector<Vec3> normals;      // one per vertex (empty: recalculateNormals() on use)
  std::vector<uint32_t> indices;  // three per triangle

  // Smooth normals, area weighted, one per vertex.
  void recalculateNormals();
  Bounds bounds() const;  // local; zero box when empty
  size_t triangleCount() const { return indices.size() / 3; }

  // Primitives, centred on the origin: box and roundedBox 1x1x1; sphere diameter 1; cylinder and
  // capsule diameter 1, height 2 along y; plane 10x10 in xz facing +y; quad 1x1 in xy facing -z.
  static Mesh box(const Vec3& size = {1, 1, 1});
  // A box whose edges and corners are rounded with `radius`, `segments` grid cells a face.
  static Mesh roundedBox(const Vec3& size = {1, 1, 1}, float radius = 0.16f, int segments = 6);
  static Mesh sphere(float radius = 0.5f, int segments = 24, int rings = 16);
  static Mesh cylinder(float radius = 0.5f, float height = 2, int segments = 24);
  static Mesh capsule(float radius = 0.5f, float height = 2, int segments = 24, int rings = 8);
  static Mesh plane(float size = 10, int cells = 10);
  static Mesh quad(float size = 1);

  // The mesh named `name`: one defined with define(), a primitive ("box", "roundedBox",
  // "sphere", "cylinder", "capsule", "plane", "quad"), or content/meshes/<name>.json (loaded
  // once).
  // Null, with a logged error naming the mesh, when none exists or the file is bad.
  static std::shared_ptr<const Mesh> find(std::string_view name);
  // Registers a mesh under a name (replacing one of that name).
  static void define(const std::string& name, std::shared_ptr<const Mesh> mesh);
  // Parses the content format; null with a logged error naming `where` and the JSON path.
  static std::shared_ptr<Mesh> fromJson(std::string_view json, const std::string& where);
  // Reads content/meshes/<name>.json (not cached); null and logged when missing or bad.
  static std::shared_ptr<Mesh> fromContent(const std::string& name);
  // Forgets defined and loaded meshes (tests).
  static void clearRegistry();
  static uint64_t nextId();
};

// ---------------------------------------------------------------------------------------------
// MeshRenderer: draws a mesh with its own material at its object's world transform while it is
// enabled on an active object. JSON: {"type": "MeshRenderer", "mesh": "box", "material": {...}}.
// Every renderer owns its material: a copy made from a template has its own, so changing one
// never changes the template or any other copy.
class MeshRenderer : public Component {
  ENGINE_COMPONENT(MeshRenderer)
 public:
  MeshRenderer() = default;
  MeshRenderer(const MeshRenderer& o);
  void fields(FieldVisitor& v) override;

  // This renderer's own material (changing it affects this renderer only).
  Material& material() { return material_; }
  const Material& material() const { return material_; }
  void setMaterial(const Material& m) { material_ = m; }
  // The mesh by name (resolved on first use; see Mesh::find).
  const std::string& meshName() const { return mesh_; }
  void setMeshName(std::string name);
  // A mesh given directly (a baked line, generated shapes); meshName() becomes "".
  void setMesh(std::shared_ptr<const Mesh> mesh);
  // The mesh drawn, or null when the name resolves to none.
  std::shared_ptr<const Mesh> mesh() const;
  // World-space box around the transformed mesh (zero box at the position when no mesh).
  Bounds bounds() const;

 private:
  std::string mesh_ = "box";
  Material material_;
  mutable std::shared_ptr<const Mesh> resolved_;
  mutable bool triedResolve_ = false;
};

// ---------------------------------------------------------------------------------------------
// LineRenderer: a polyline drawn as a camera-facing strip, width and colour blended from start
// to end along its length. Positions are world points (useWorldSpace) or local to the object.
class LineRenderer : public Component {
  ENGINE_COMPONENT(LineRenderer)
 public:
  std::vector<Vec3> positions;  // the points, in order
  float startWidth = 1;         // world units at the first point
  float endWidth = 1;           // world units at the last point
  Color startColor{1, 1, 1, 1};
  Color endColor{1, 1, 1, 1};
  bool useWorldSpace = true;

  void fields(FieldVisitor& v) override;
  Material& material() { return material_; }
  const Material& material() const { return material_; }
  void setMaterial(const Material& m) { material_ = m; }

  int positionCount() const { return int(positions.size()); }
  // Grows with points at the origin or drops points from the end; negative counts as 0.
  void setPositionCount(int count);
  // Index outside [0, positionCount) is ignored (set) or gives the origin (get), logged.
  void setPosition(int index, const Vec3& p);
  Vec3 getPosition(int index) const;
  void setPositions(const std::vector<Vec3>& points);
  // Width at a fraction 0..1 of the way along.
  float widthAt(float t) const;
  // The points in world space.
  std::vector<Vec3> worldPositions() const;
  // The strip as drawn now (facing the main camera, or facing -z without one), two vertices per
  // point and two triangles per segment. Vertices are relative to the object's position; with
  // useTransform the object's rotation and scale are taken out too (object-local vertices).
  Mesh bakeMesh(bool useTransform = false) const;

 private:
  Material material_{"Unlit"};
};

// ---------------------------------------------------------------------------------------------
// ParticleSystem: particles emitted in bursts and over time from a cone or a sphere, simulated
// on the CPU every frame in game time, drawn as camera-facing quads coloured from startColor
// to endColor over their life. Copies made from a template start with no particles.
class ParticleSystem : public Component {
  ENGINE_COMPONENT(ParticleSystem)
 public:
  enum class Shape : int32_t { Cone, Sphere };
  struct Burst {
    float time = 0;      // seconds after play (within each loop)
    int32_t count = 10;  // particles emitted at once
    void fields(FieldVisitor& v);
  };
  struct Particle {
    Vec3 position;  // world units (world space or the object's local space)
    Vec3 velocity;  // world units per second
    float age = 0, lifetime = 1, size = 1;
    int32_t paletteIndex = -1;  // the palette colour it took (-1: none)
  };

  float duration = 5;  // seconds of one cycle
  bool looping = true;
  bool playOnAwake = true;  // plays when the component is enabled
  float startLifetime = 5;  // seconds
  float startSpeed = 5;     // world units per second
  float startSize = 1;      // world units
  float endSizeScale = 1;   // size multiplier at the end of life
  Color startColor{1, 1, 1, 1};
  Color endColor{1, 1, 1, 1};
  // When set, every particle takes one of these colours at random (confetti); its alpha still
  // fades from startColor's to endColor's.
  std::vector<Color> palette;
  float gravityModifier = 0;  // times 9.81 world units per second^2, downwards
  float rateOverTime = 10;    // particles per second while emitting
  std::vector<Burst> bursts;
  int32_t maxParticles = 1000;
  Shape shape = Shape::Cone;
  float shapeAngle = 25;             // cone half-angle, degrees, around the object's up (+y)
  float shapeRadius = 0.1f;          // world units
  bool simulateInWorldSpace = true;  // particles stay where emitted when the object moves

  ParticleSystem();
  ParticleSystem(const ParticleSystem& o);
  void fields(FieldVisitor& v) override;
  Material& material() { return material_; }
  const Material& material() const { return material_; }
  void setMaterial(const Material& m) { material_ = m; }

  // Starts (or restarts) a cycle: time 0, bursts ready; keeps particles alive.
  void play();
  // Stops emitting; live particles finish their lives (clear: removed at once).
  void stop(bool clear = false);
  void clear();
  // Emits `count` particles now.
  void emit(int count);
  // True from play() until stop(), or, without looping, until the cycle ended and every
  // particle died.
  bool isPlaying() const { return state_->playing; }
  bool isEmitting() const { return state_->emitting; }
  int particleCount() const { return int(state_->particles.size()); }
  const std::vector<Particle>& particles() const { return state_->particles; }
  float time() const { return state_->time; }  // seconds into the current cycle
  // Advances the simulation by `dt` seconds (tick does this with the frame's game time).
  void simulate(float dt);
  // The particle's colour now (startColor to endColor over its life, times the material's).
  Color colorOf(const Particle& p) const;
  float sizeOf(const Particle& p) const;
  // Particle position in world space.
  Vec3 worldPositionOf(const Particle& p) const;

  void onEnable() override;
  void tick() override;

 private:
  struct State {
    std::vector<Particle> particles;
    float time = 0;
    float emitCarry = 0;
    size_t nextBurst = 0;
    bool playing = false;
    bool emitting = false;
    RandomStream random{RandomStream::kDefaultSeed};
  };
  void emitOne(State& s);
  Material material_{"Particles"};
  Transient<State> state_;
};

// ---------------------------------------------------------------------------------------------
// AnimationPlayer: named states of keyframed local position, rotation (Euler degrees) and
// scale of the object or of objects below it, played in game time.
//
// JSON: {"type": "AnimationPlayer", "defaultState": "Idle", "source": "flag" (optional:
//   states from content/animations/flag.json = {"states": [...]}),
//   "states": [{"name": "FlagDown", "loop": false, "speed": 1,
//     "tracks": [{"path": "Cloth" ("" = this object), "property": "rotation",
//                 "keys": [{"time": 0, "value": [0,0,0]}, {"time": 1, "value": [90,0,0]}]}],
//     "events": [{"time": 1, "operation": "OnFlagDown", "argument": ""}]}]}
// Events call the operation on the player's object's components when their time is passed.
class AnimationPlayer : public Component {
  ENGINE_COMPONENT(AnimationPlayer)
 public:
  enum class Property : int32_t { Position, Rotation, Scale };
  struct Key {
    float time = 0;  // seconds from the state's start
    Vec3 value{0, 0, 0};
    void fields(FieldVisitor& v);
  };
  struct Track {
    std::string path;  // '/'-separated child names below the player; "" = the player's object
    Property property = Property::Position;
    std::vector<Key> keys;  // in time order
    void fields(FieldVisitor& v);
  };
  struct Event {
    float time = 0;
    std::string operation;
    std::string argument;  // passed as a string when set
    void fields(FieldVisitor& v);
  };
  struct State {
    std::string name;
    bool loop = false;
    float speed = 1;
    std::vector<Track> tracks;
    std::vector<Event> events;
    float length() const;  // seconds: the last key's time
    void fields(FieldVisitor& v);
  };

  std::vector<State> states;
  std::string defaultState;  // played when the component starts ("" = none)
  std::string source;        // content/animations/<source>.json adds its states at wake

  void fields(FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;

  // Starts the named state from `normalizedTime` (0..1); false (logged) when it has none.
  bool play(std::string_view state, float normalizedTime = 0);
  void stop();  // holds the current pose
  // The state playing or last played ("" before any).
  const std::string& currentState() const { return current_; }
  bool isPlaying() const { return playing_; }
  // Fraction of the current state played, 0..1 (beyond 1 counts loops of a looping state).
  float normalizedTime() const;
  bool hasState(std::string_view name) const;
  const State* findState(std::string_view name) const;
  // Applies the current state at its current time (done by tick).
  void sample();

 private:
  std::string current_;
  float time_ = 0;
  bool playing_ = false;
};

// ---------------------------------------------------------------------------------------------
// Window: the SDL2 window with an OpenGL 3.3 core context (portrait 540 x 960 points by
// default, resizable, high-DPI aware: drawing uses the drawable size in pixels).
struct WindowOptions {
  int width = 540;   // window points
  int height = 960;  // window points
  std::string title = "Rollmerge";
  bool vsync = true;
  bool resizable = true;
  bool highDpi = true;
};

class Window {
 public:
  // Initialises SDL video and opens the window; null (logged) when that fails (no display).
  static std::unique_ptr<Window> create(const WindowOptions& options = {});
  // The window made last that still lives, or null (input uses it to scale pointer points).
  static Window* current();
  // Whether `w` is a window that has not been destroyed.
  static bool isAlive(const Window* w);
  ~Window();
  Window(const Window&) = delete;

  SDL_Window* sdlWindow() const { return window_; }
  int width() const;             // points
  int height() const;            // points
  int drawableWidth() const;     // pixels
  int drawableHeight() const;    // pixels
  float pixelsPerPoint() const;  // drawable / window size (1, or 2 on high-DPI screens)
  void makeCurrent();
  void swap();  // presents the frame (waits for vsync when on)
  void setVsync(bool on);

 private:
  Window() = default;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;  // SDL_GLContext
};

// ---------------------------------------------------------------------------------------------
// RenderSystem: draws the frame at endFrame when a backend is active, in passes: the light's
// shadow map, the sky, the main camera's view (opaque meshes with their outlines, lines,
// particles and transparent meshes sorted back to front, world-space texts), then the
// screen-space UI on top, all into a multisampled target resolved into the backend's (window
// and offscreen alike, so a screenshot is what the window shows).
struct RenderStats {
  int meshes = 0;      // mesh renderers drawn
  int lines = 0;       // line renderers drawn
  int particles = 0;   // particles drawn
  int uiElements = 0;  // images and texts drawn
  int drawCalls = 0;
};

class RenderBackend;  // internal

class RenderSystem : public Subsystem {
 public:
  explicit RenderSystem(Runtime& rt);
  ~RenderSystem() override;

  // Draws into `window` from now on; every endFrame also swaps it. A window destroyed while in
  // use ends the drawing (logged, then null). False (logged) when GL setup fails.
  bool useWindow(Window& window);
  // useWindow in pieces, for a caller that keeps each of its frames short (a browser's page):
  // startWindow stops the drawing so far and keeps the window; each prepareWindow call then
  // does one piece of the GL set-up (a program's compile, then the buffers), More until the
  // window is drawn into (Ready) or the set-up has failed (Failed, logged as useWindow's).
  enum class Prepare { More, Ready, Failed };
  void startWindow(Window& window);
  Prepare prepareWindow();
  // Draws into an offscreen buffer of width x height pixels through a surfaceless EGL context
  // (Mesa; no display needed) and sets the Screen size. False (logged) when no GL is available.
  bool useOffscreen(int width = 540, int height = 960);
  // Stops drawing and frees the GL resources.
  void useNull();
  // "null", "window" or "offscreen".
  const char* backendName() const;
  bool active() const { return backend_ != nullptr; }

  void endFrame() override;
  // Draws a frame now (what endFrame does).
  void renderNow();
  // For offscreen runs that simulate many frames and look at a few (tests): endFrame only marks
  // the frame, which is drawn when its pixels, size or stats are asked for. Off by default.
  void setDrawOnDemand(bool on) { drawOnDemand_ = on; }
  // A frame that would look just as the one on the target is neither drawn nor shown (nothing
  // moved and nothing changed: a phone's battery and a slow device's main thread are spared),
  // and Auto quality does not judge it. For targets that keep showing their last frame, as a
  // browser's canvas does. Off by default.
  void setSkipUnchangedFrames(bool on) { skipUnchanged_ = on; }
  // Frames drawn, and frames skipped as unchanged, since the backend was set.
  int64_t framesDrawn() const { return framesDrawn_; }
  int64_t framesSkipped() const { return framesSkipped_; }
  // Draws the coming frame once into a small target of its own, never shown, so that the GL
  // prepares what the frame needs (a software GL compiles each pipeline at its first draw)
  // before the first frame that is shown. False with nothing to draw into.
  bool warmUp();
  // True while the GL has not yet finished the work last handed to it (a warm-up or a frame).
  bool gpuBusy() const;
  // A frame that comes while the GL is still busy with the last one is not drawn (the next one
  // draws whatever changed), so that a slow GPU never holds the main thread waiting, as a
  // browser's page does when a canvas frame is queued behind an unfinished one. Off by default.
  void setHoldWhileGpuBusy(bool on) { holdWhileBusy_ = on; }
  int64_t framesHeld() const { return framesHeld_; }
  // Writes the last drawn frame as an RGBA PNG (top row first); false (logged) on failure or
  // when nothing was drawn.
  [[nodiscard]] bool writePng(const std::string& path);
  // Colour of a pixel of the last drawn frame (origin bottom-left); transparent black outside.
  Color32 pixel(int x, int y) const;
  int frameWidth() const;  // pixels of the last drawn frame
  int frameHeight() const;
  const RenderStats& stats() const {
    drawPending();
    return stats_;
  }
  const RenderQuality& quality() const { return quality_; }
  void setQuality(const RenderQuality& q) { quality_ = q; }
  // Caps what quality() asks for (a slow device, or a test that reads no shadows): each frame
  // is drawn with the lower of the two. No cap by default.
  void setQualityLimit(const RenderQuality& limit) { limit_ = limit; }
  // What the next frame is drawn with.
  RenderQuality effectiveQuality() const;
  // Auto quality: quality() is the most a frame is drawn with, and levels below it follow the
  // window's frame work times (offscreen and null targets are never judged, so tests and
  // screenshots keep the look they ask for). Off by default; turning it on or off starts the
  // judging afresh at the start level.
  void setAutoQuality(bool on);
  // The level Auto starts its judging at (0, the full look, by default): a target whose first
  // frames are dear (a browser's canvas) starts low and is brought up by the first judgement.
  void setAutoQualityStart(int level);
  bool autoQuality() const { return autoOn_; }
  int autoQualityLevel() const { return autoOn_ ? auto_.level() : 0; }
  // One frame's work time (ms) ending at `now` (s), as the window's frames report it.
  void addFrameWork(double now, double workMs);
  // Off: the window's frames are not judged (a benchmark of the full look); on by default.
  void setJudgeWindowFrames(bool on) { judgeWindow_ = on; }

  void beginFrame() override;

 private:
  bool capture() const;      // reads the last frame's pixels once
  void drawPending() const;  // the frame endFrame only marked, drawn now
  Runtime& rt_;
  std::unique_ptr<RenderBackend> backend_;
  std::unique_ptr<RenderBackend> preparing_;  // startWindow's, until its set-up is done
  int prepareStep_ = 0;
  RenderStats stats_;
  RenderQuality quality_;
  RenderQuality limit_{true, 64, 1 << 14, 1.f};
  AutoQuality auto_;
  bool autoOn_ = false;
  int autoStart_ = 0;
  bool judgeWindow_ = true;
  double frameStart_ = -1;  // steady clock seconds at the frame's start; -1: none
  int frameWidth_ = 0, frameHeight_ = 0;
  bool drewFrame_ = false;
  mutable std::vector<uint8_t> pixels_;  // RGBA, bottom row first
  mutable bool pixelsValid_ = false;
  bool drawOnDemand_ = false;
  bool pending_ = false;
  bool skipUnchanged_ = false;
  bool lastSkipped_ = false;  // the latest renderNow drew nothing
  int64_t framesDrawn_ = 0, framesSkipped_ = 0, framesHeld_ = 0;
  bool holdWhileBusy_ = false;
  int heldInARow_ = 0;
  double lastPresent_ = -1;  // steady clock seconds of the last frame shown; -1: none
  void* fence_ = nullptr;    // the GL's sync object after the last work handed to it
  void placeFence();
  void dropFence();
};

// Writes RGBA pixels (top row first) as a PNG; false (logged) on failure.
[[nodiscard]] bool writePngFile(const std::string& path, int width, int height,
                                const uint8_t* rgba);
// Reads a PNG as RGBA (top row first); false (logged) on failure.
[[nodiscard]] bool readPngFile(const std::string& path, int& width, int& height,
                               std::vector<uint8_t>& rgba);

// The module's component types, registered by class name (engine::registerComponents calls
// each module's list).
void registerRenderComponents();

}  // namespace engine
