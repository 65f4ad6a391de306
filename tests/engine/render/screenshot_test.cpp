// Offscreen drawing through EGL and Mesa's software renderer; needs no display.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "engine/render/render.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"
#include "support/fixture.h"

using namespace engine;

// Mesa's software driver keeps a few allocations for the life of the process; they are not
// ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libGLX_mesa.so\n";
}

namespace {

// SDL's offscreen video driver loads and unloads its own GL driver, whose process-long
// allocations the leak checker can no longer name; opening such a window is kept out of its
// count. Every other check of the sanitizers still applies.
struct DriverAllocations {
#ifdef __SANITIZE_ADDRESS__
  DriverAllocations() {
    __lsan_disable();
  }
  ~DriverAllocations() {
    __lsan_enable();
  }
#else
  DriverAllocations() {}
  ~DriverAllocations() {}
#endif
};

class ScreenshotTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::setSize(540, 960);
  }
  RenderSystem& render() { return rt().system<RenderSystem>(); }
  Camera* camera() { return Camera::main(); }
  // Screen pixel of a world point, rounded.
  std::pair<int, int> at(Vec3 world) {
    Vec3 s = camera()->worldToScreenPoint(world);
    return {int(std::lround(s.x)), int(std::lround(s.y))};
  }
};

bool near(Color32 a, Color32 b, int tol = 2) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

std::string str(Color32 c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a);
}

const char* kScene = R"({"objects": [
  {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10],
   "components": [{"type": "Camera", "fieldOfView": 60, "backgroundColor": "#1A334D"}]},
  {"name": "Sun", "rotation": [0, 0, 0], "components": [
    {"type": "Light", "color": [1, 1, 1, 1], "intensity": 1, "ambientColor": [0.2, 0.2, 0.2, 1]}]},
  {"name": "Box", "position": [0, 0, 0], "scale": [2, 2, 2], "components": [
    {"type": "MeshRenderer", "mesh": "box", "material": {"shader": "Diffuse", "color": [1, 0, 0, 1]}}]},
  {"name": "Hidden", "position": [2.5, 2.5, 0], "components": [
    {"type": "MeshRenderer", "enabled": false, "mesh": "box",
     "material": {"shader": "Unlit", "color": [0, 1, 0, 1]}}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Title", "components": [
      {"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
       "sizeDelta": [0, 120], "anchoredPosition": [0, -20]},
      {"type": "Text", "text": "Level 12", "fontSize": 72, "color": [255, 255, 255, 255]}]},
    {"name": "Shade", "components": [
      {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 0],
       "sizeDelta": [0, 100]},
      {"type": "Image", "color": [0, 0, 0, 0.5]}]}]}]})";

TEST_F(ScreenshotTest, BoxAndTextRenderOffscreenToAPngOfTheScreenSize) {
  ASSERT_TRUE(load(kScene));
  ASSERT_TRUE(render().useOffscreen(540, 960)) << "offscreen GL (EGL + Mesa) is required";
  EXPECT_STREQ(render().backendName(), "offscreen");
  frames(2);
  std::string path = tempPath("shot.png");
  ASSERT_TRUE(render().writePng(path));

  int w = 0, h = 0;
  std::vector<uint8_t> png;
  ASSERT_TRUE(readPngFile(path, w, h, png));
  ASSERT_EQ(w, 540);
  ASSERT_EQ(h, 960);
  auto filePixel = [&](int x, int y) {  // origin bottom-left, like the screen
    const uint8_t* p = &png[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
    return Color32{p[0], p[1], p[2], p[3]};
  };
  const Color32 red{255, 0, 0, 255};
  const Color32 background{0x1A, 0x33, 0x4D, 255};

  // The box's front face spans world x, y in [-1, 1] at z = -1.
  auto [cx, cy] = at({0, 0, -1});
  EXPECT_TRUE(near(filePixel(cx, cy), red)) << str(filePixel(cx, cy));
  auto [lx, ly] = at({-0.9f, 0.9f, -1});
  EXPECT_TRUE(near(filePixel(lx, ly), red)) << str(filePixel(lx, ly));
  auto [ox, oy] = at({-1.3f, 0, -1});  // just left of the box
  EXPECT_TRUE(near(filePixel(ox, oy), background)) << str(filePixel(ox, oy));
  EXPECT_TRUE(near(filePixel(5, 500), background));
  EXPECT_TRUE(near(filePixel(535, 300), background));
  // A disabled renderer draws nothing.
  auto [hx, hy] = at({2.5f, 2.5f, -0.5f});
  EXPECT_TRUE(near(filePixel(hx, hy), background)) << str(filePixel(hx, hy));

  // The title's glyphs are white pixels in its rect; every other pixel there is the
  // background or an edge blend of the two.
  int bright = 0, other = 0;
  auto share = [&](uint8_t c, uint8_t bg) { return float(c - bg) / float(255 - bg); };
  for (int y = 960 - 140; y < 960 - 20; ++y)
    for (int x = 0; x < 540; ++x) {
      Color32 c = filePixel(x, y);
      if (near(c, {255, 255, 255, 255}, 3)) ++bright;
      float tr = share(c.r, background.r), tg = share(c.g, background.g),
            tb = share(c.b, background.b);
      if (std::abs(tr - tg) > 0.03f || std::abs(tr - tb) > 0.03f) ++other;
    }
  EXPECT_GT(bright, 500);
  EXPECT_EQ(other, 0);
  // Nothing bright outside the title's rows.
  for (int x = 0; x < 540; x += 3) EXPECT_FALSE(filePixel(x, 960 - 160).r > 200);

  // The half-transparent shade darkens the bottom band by half.
  Color32 shaded = filePixel(270, 50);
  EXPECT_NEAR(shaded.r, background.r / 2, 2);
  EXPECT_NEAR(shaded.b, background.b / 2, 2);
  EXPECT_EQ(shaded.a, 255);

  // The pixels read back equal the file.
  EXPECT_EQ(render().pixel(cx, cy), filePixel(cx, cy));
  EXPECT_EQ(render().frameWidth(), 540);
  EXPECT_GE(render().stats().meshes, 1);
  EXPECT_EQ(render().stats().uiElements, 2);
}

TEST_F(ScreenshotTest, TransparentMeshesBlendBackToFrontWhateverTheirOrder) {
  // The near quad is made first, so drawing in creation order would blend the wrong way.
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "cam", "tag": "MainCamera", "position": [0, 0, -5],
     "components": [{"type": "Camera", "backgroundColor": [0, 0, 0, 1]}]},
    {"name": "near", "position": [0, 0, 0], "scale": [3, 3, 1], "components": [
      {"type": "MeshRenderer", "mesh": "quad",
       "material": {"shader": "UnlitTransparent", "color": [1, 0, 0, 0.5]}}]},
    {"name": "far", "position": [0, 0, 2], "scale": [3, 3, 1], "components": [
      {"type": "MeshRenderer", "mesh": "quad",
       "material": {"shader": "Unlit", "color": [0, 0, 1, 1], "transparent": true}}]}]})"));
  ASSERT_TRUE(render().useOffscreen(200, 200));
  frames(1);
  Color32 c = render().pixel(100, 100);
  EXPECT_NEAR(c.r, 128, 2) << str(c);
  EXPECT_EQ(c.g, 0);
  EXPECT_NEAR(c.b, 127, 2) << str(c);
}

TEST_F(ScreenshotTest, LinesParticlesAndWorldTextDraw) {
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "cam", "tag": "MainCamera", "position": [0, 0, -10],
     "components": [{"type": "Camera", "backgroundColor": [0, 0, 0, 1]}]},
    {"name": "line", "components": [{"type": "LineRenderer", "startWidth": 0.5, "endWidth": 0.5,
       "startColor": [0, 1, 0, 1], "endColor": [0, 1, 0, 1],
       "positions": [[-3, -3, 0], [3, -3, 0]]}]},
    {"name": "fx", "position": [0, 3, 0], "components": [{"type": "ParticleSystem",
       "startSpeed": 0, "startSize": 1.5, "rateOverTime": 0, "shapeRadius": 0,
       "material": {"shader": "UnlitTransparent"},
       "startColor": [0, 0, 1, 1], "endColor": [0, 0, 1, 1], "bursts": [{"time": 0, "count": 1}]}]},
    {"name": "label", "position": [0, 0, 0], "components": [
      {"type": "Text", "worldSpace": true, "text": "IIIII", "fontSize": 100, "worldScale": 0.02,
       "color": [255, 255, 0, 255]}]}]})"));
  ASSERT_TRUE(render().useOffscreen(300, 300));
  Screen::setSize(300, 300);
  frames(1);
  auto [lx, ly] = at({0, -3, 0});
  EXPECT_TRUE(near(render().pixel(lx, ly), {0, 255, 0, 255})) << str(render().pixel(lx, ly));
  auto [px, py] = at({0, 3, 0});
  EXPECT_TRUE(near(render().pixel(px, py), {0, 0, 255, 255})) << str(render().pixel(px, py));
  int yellow = 0;
  auto [tx, ty] = at({0, 0, 0});
  for (int y = ty - 20; y < ty + 20; ++y)
    for (int x = tx - 60; x < tx + 60; ++x) {
      Color32 c = render().pixel(x, y);
      if (c.r > 200 && c.g > 200 && c.b < 60) ++yellow;
    }
  EXPECT_GT(yellow, 50);
  EXPECT_EQ(render().stats().lines, 1);
  EXPECT_EQ(render().stats().particles, 1);
}

TEST_F(ScreenshotTest, BufferFollowsTheScreenSizeAndNullDrawsNothing) {
  ASSERT_TRUE(load(kScene));
  EXPECT_STREQ(render().backendName(), "null");
  EXPECT_FALSE(render().writePng(tempPath("none.png")));
  EXPECT_TRUE(loggedError("null backend"));
  ASSERT_TRUE(render().useOffscreen(540, 960));
  Screen::setSize(270, 480);
  frames(1);
  EXPECT_EQ(render().frameWidth(), 270);
  EXPECT_EQ(render().frameHeight(), 480);
  std::string path = tempPath("small.png");
  ASSERT_TRUE(render().writePng(path));
  int w = 0, h = 0;
  std::vector<uint8_t> png;
  ASSERT_TRUE(readPngFile(path, w, h, png));
  EXPECT_EQ(w, 270);
  EXPECT_EQ(h, 480);
  render().useNull();
  EXPECT_FALSE(render().active());
}

}  // namespace

namespace {

// SDL's offscreen video driver gives a real SDL window with a GL context and no display, so
// the window backend's path runs here too.
TEST_F(ScreenshotTest, WindowBackendDrawsIntoTheWindowsDrawable) {
  DriverAllocations driver;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions opts;
  opts.width = 270;
  opts.height = 480;
  auto window = Window::create(opts);
  unsetenv("SDL_VIDEODRIVER");
  ASSERT_NE(window, nullptr) << "SDL's offscreen video driver is required";
  EXPECT_EQ(Window::current(), window.get());
  EXPECT_EQ(window->drawableWidth(), 270);
  ASSERT_TRUE(load(kScene));
  ASSERT_TRUE(render().useWindow(*window));
  EXPECT_STREQ(render().backendName(), "window");
  frames(2);
  EXPECT_EQ(Screen::width(), 270);  // the drawable decides the screen size
  EXPECT_EQ(Screen::height(), 480);
  auto [cx, cy] = at({0, 0, -1});
  EXPECT_TRUE(near(render().pixel(cx, cy), {255, 0, 0, 255})) << str(render().pixel(cx, cy));
  EXPECT_TRUE(near(render().pixel(3, 240), {0x1A, 0x33, 0x4D, 255}));
  std::string path = tempPath("window.png");
  EXPECT_TRUE(render().writePng(path));
  // The window shows the picture a screenshot takes, anti-aliased edges included.
  std::vector<Color32> windowRow;
  for (int x = 0; x < 270; ++x) windowRow.push_back(render().pixel(x, cy + 37));
  ASSERT_TRUE(render().useOffscreen(270, 480));
  frames(1);
  int same = 0;
  for (int x = 0; x < 270; ++x) same += render().pixel(x, cy + 37) == windowRow[size_t(x)];
  EXPECT_EQ(same, 270);
  render().useNull();
  window.reset();
  EXPECT_EQ(Window::current(), nullptr);
}

}  // namespace

namespace {

TEST_F(ScreenshotTest, SpritesAreTintedAndRoundedRectanglesLeaveTheirCornersClear) {
  // A 2x2 sprite: the left column magenta, the right one white.
  std::string root = tempPath("content");
  std::filesystem::create_directories(root + "/sprites");
  const uint8_t px[16] = {255, 0, 255, 255, 255, 255, 255, 255,
                          255, 0, 255, 255, 255, 255, 255, 255};
  ASSERT_TRUE(writePngFile(root + "/sprites/icon.png", 2, 2, px));
  SceneLoader::setContentRoot(root);
  ASSERT_TRUE(load(R"({"objects": [
    {"name": "cam", "tag": "MainCamera", "components": [{"type": "Camera", "backgroundColor": [0, 0, 0, 1]}]},
    {"name": "Canvas", "components": [{"type": "Canvas", "referenceResolution": [200, 200]}],
     "children": [
      {"name": "icon", "components": [{"type": "RectTransform", "anchorMin": [0, 0.5],
        "anchorMax": [0.5, 1], "sizeDelta": [0, 0]},
        {"type": "Image", "sprite": "icon", "color": [1, 1, 0, 1]}]},
      {"name": "pill", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [1, 0.5], "sizeDelta": [0, 0]},
        {"type": "Image", "cornerRadius": 40, "color": [0, 1, 0, 1]}]},
      {"name": "missing", "components": [{"type": "RectTransform", "anchorMin": [0.5, 0.5],
        "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        {"type": "Image", "sprite": "nope", "color": [0, 0, 1, 1]}]}]}]})"));
  ASSERT_TRUE(render().useOffscreen(200, 200));
  frames(1);
  // Sprite texels times the tint: magenta x yellow = red, white x yellow = yellow.
  EXPECT_TRUE(near(render().pixel(10, 150), {255, 0, 0, 255}, 3)) << str(render().pixel(10, 150));
  EXPECT_TRUE(near(render().pixel(90, 150), {255, 255, 0, 255}, 3)) << str(render().pixel(90, 150));
  // A missing sprite draws plain, logged once.
  EXPECT_TRUE(near(render().pixel(150, 150), {0, 0, 255, 255}));
  EXPECT_TRUE(loggedError("sprites/nope.png"));
  // The pill: filled in its middle and along its edges, clear in its corners.
  EXPECT_TRUE(near(render().pixel(100, 50), {0, 255, 0, 255}));
  EXPECT_TRUE(near(render().pixel(100, 1), {0, 255, 0, 255}));
  EXPECT_TRUE(near(render().pixel(1, 50), {0, 255, 0, 255}));
  EXPECT_TRUE(near(render().pixel(2, 2), {0, 0, 0, 255})) << str(render().pixel(2, 2));
  EXPECT_TRUE(near(render().pixel(197, 97), {0, 0, 0, 255})) << str(render().pixel(197, 97));
}

}  // namespace

namespace {

TEST_F(ScreenshotTest, AWindowClosedWhileInUseEndsTheDrawingInsteadOfCrashing) {
  DriverAllocations driver;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto window = Window::create();
  unsetenv("SDL_VIDEODRIVER");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(load(kScene));
  ASSERT_TRUE(render().useWindow(*window));
  frames(1);
  window.reset();
  frames(2);
  EXPECT_STREQ(render().backendName(), "null");
  EXPECT_TRUE(loggedError("drawing nothing from now on"));
  EXPECT_EQ(log::count(LogLevel::Error), 1);
}

}  // namespace

namespace {

// A white card tilted on black, and a box on a lit floor with the sun low from the -x side.
const char* kEdgeScene = R"({"objects": [
  {"name": "cam", "tag": "MainCamera", "position": [0, 0, -5],
   "components": [{"type": "Camera", "backgroundColor": [0, 0, 0, 1]}]},
  {"name": "card", "rotation": [0, 0, 17], "scale": [2, 2, 1], "components": [
    {"type": "MeshRenderer", "mesh": "quad", "material": {"shader": "Unlit"}}]}]})";

const char* kShadowScene = R"({"objects": [
  {"name": "cam", "tag": "MainCamera", "position": [0, 8, -8], "rotation": [45, 0, 0],
   "components": [{"type": "Camera", "backgroundColor": [0.5, 0.7, 0.9, 1]}]},
  {"name": "sun", "rotation": [60, 90, 0], "components": [
    {"type": "Light", "ambientColor": [0.3, 0.3, 0.3, 1], "shadowStrength": 0.8}]},
  {"name": "floor", "position": [0, -0.1, 0], "scale": [12, 0.2, 12], "components": [
    {"type": "MeshRenderer", "mesh": "box", "material": {"color": [0.8, 0.8, 0.8, 1]}}]},
  {"name": "unit", "position": [0, 0.5, 0], "components": [
    {"type": "MeshRenderer", "mesh": "box", "material": {"color": [0.9, 0.3, 0.2, 1]}}]}]})";

// Counts the pixels of row y, from x0 to x1, that are neither black nor white.
int blendedPixels(const RenderSystem& r, int y, int x0, int x1) {
  int n = 0;
  for (int x = x0; x < x1; ++x) {
    Color32 c = r.pixel(x, y);
    if (c.r > 25 && c.r < 230) ++n;
  }
  return n;
}

TEST_F(ScreenshotTest, OffscreenEdgesAreAntiAliasedUnlessSamplesAreOff) {
  ASSERT_TRUE(load(kEdgeScene));
  ASSERT_TRUE(render().useOffscreen(200, 200));
  Screen::setSize(200, 200);
  frames(1);
  int soft = 0;
  for (int y = 40; y < 160; y += 10) soft += blendedPixels(render(), y, 0, 200);
  // Each row crosses the card's two slanted edges.
  EXPECT_GE(soft, 12);
  // The written file is the resolved picture too.
  std::string path = tempPath("aa.png");
  ASSERT_TRUE(render().writePng(path));
  int w = 0, h = 0;
  std::vector<uint8_t> png;
  ASSERT_TRUE(readPngFile(path, w, h, png));
  int fileSoft = 0;
  for (int x = 0; x < w; ++x) {
    uint8_t v = png[(size_t(h - 1 - 100) * size_t(w) + size_t(x)) * 4];
    fileSoft += v > 25 && v < 230 ? 1 : 0;
  }
  EXPECT_GE(fileSoft, 1);

  RenderQuality off = render().quality();
  off.samples = 0;
  render().setQuality(off);
  frames(1);
  int hard = 0;
  for (int y = 40; y < 160; y += 10) hard += blendedPixels(render(), y, 0, 200);
  EXPECT_EQ(hard, 0);
}

TEST_F(ScreenshotTest, AUnitShadowsTheFloorWithoutDarkeningTheLitFloor) {
  ASSERT_TRUE(load(kShadowScene));
  ASSERT_TRUE(render().useOffscreen(300, 300));
  Screen::setSize(300, 300);
  frames(1);
  // The sun shines towards +x and down: the shadow lies on the floor just past the unit.
  auto [sx, sy] = at({0.8f, 0, 0});
  auto [fx, fy] = at({-2.5f, 0, 1.5f});      // open floor, far from the unit
  auto [cx, cy] = at({0.53f, 0.02f, 0.3f});  // floor at the foot of the unit's shaded side
  const Color32 shaded = render().pixel(sx, sy), open = render().pixel(fx, fy);
  const Color32 foot = render().pixel(cx, cy);

  rt().activeScene().findByName("unit")->setActive(false);
  frames(1);
  const Color32 bare = render().pixel(sx, sy);
  EXPECT_LT(int(shaded.r) + 40, int(bare.r)) << str(shaded) << " vs " << str(bare);
  // The shadow starts at the unit's foot (no gap of light under it).
  EXPECT_LT(int(foot.r) + 40, int(bare.r)) << str(foot);

  // The lit floor is what it is with shadows off: no acne.
  RenderQuality off = render().quality();
  off.shadows = false;
  render().setQuality(off);
  frames(1);
  EXPECT_TRUE(near(render().pixel(fx, fy), open, 2))
      << str(render().pixel(fx, fy)) << " vs " << str(open);
  EXPECT_TRUE(near(render().pixel(sx, sy), bare, 2));
}

// A renderer starts the glyph atlas over, so its frames do not depend on the glyphs drawn
// before it (by an earlier test, or before a restart): the atlas, and the frame, come out as a
// first renderer's did.
TEST_F(ScreenshotTest, ARendererStartedAnewDrawsItsFirstRunsFrame) {
  ASSERT_TRUE(load(kScene));
  auto& text = ui_detail::TextEngine::get();
  auto frame = [&] {
    frames(1);
    std::vector<Color32> px;
    for (int y = 0; y < 960; ++y)
      for (int x = 0; x < 540; ++x) px.push_back(render().pixel(x, y));
    return px;
  };
  ASSERT_TRUE(render().useOffscreen(540, 960));
  const std::vector<Color32> first = frame();
  const std::vector<uint8_t> firstAtlas = text.atlasPixels();
  // Other glyphs, large, some of the title's among them, until the atlas is full and starts over
  // with a new layout.
  const int face = text.face("", false);
  ASSERT_GE(face, 0);
  const uint64_t generation = text.generation();
  for (int px = 200; text.generation() == generation && px < 400; px += 7)
    for (uint32_t cp = 0x21; cp < 0x7F; ++cp) text.glyph(face, px, cp);
  text.glyph(face, 333, 'W');
  EXPECT_NE(text.atlasPixels(), firstAtlas);
  render().useNull();
  ASSERT_TRUE(render().useOffscreen(540, 960));
  const std::vector<Color32> again = frame();
  EXPECT_TRUE(text.atlasPixels() == firstAtlas) << "the glyphs sit where the first run put them";
  EXPECT_TRUE(again == first) << "the frame changed with the glyphs drawn before the renderer";
}

}  // namespace

TEST_F(ScreenshotTest, AScaledFrameIsStretchedOverTheWholeTarget) {
  ASSERT_TRUE(load(kScene));
  ASSERT_TRUE(render().useOffscreen(540, 960));
  RenderQuality q = render().quality();
  q.renderScale = 0.5f;
  render().setQuality(q);
  frames(2);
  EXPECT_EQ(render().frameWidth(), 540);
  EXPECT_EQ(render().frameHeight(), 960);
  const Color32 red{255, 0, 0, 255};
  const Color32 background{0x1A, 0x33, 0x4D, 255};
  // Where the full-size frame has them: not squeezed into a corner of the target.
  for (Vec3 p : {Vec3{0, 0, -1}, Vec3{-0.8f, 0.8f, -1}, Vec3{0.8f, -0.8f, -1}}) {
    auto [x, y] = at(p);
    EXPECT_TRUE(near(render().pixel(x, y), red))
        << x << "," << y << " " << str(render().pixel(x, y));
  }
  auto [ox, oy] = at({1.3f, 0, -1});
  EXPECT_TRUE(near(render().pixel(ox, oy), background)) << str(render().pixel(ox, oy));
}

TEST_F(ScreenshotTest, AScaledFrameHasSoftEdgesWithoutAntiAliasing) {
  ASSERT_TRUE(load(kEdgeScene));
  ASSERT_TRUE(render().useOffscreen(200, 200));
  Screen::setSize(200, 200);
  RenderQuality q = render().quality();
  q.samples = 0;
  q.renderScale = 0.5f;
  render().setQuality(q);
  frames(1);
  int soft = 0;
  for (int y = 40; y < 160; y += 10) soft += blendedPixels(render(), y, 0, 200);
  EXPECT_GE(soft, 12);  // the stretch filters; a nearest-pixel copy would leave hard steps
}

// A frame that would look as the one on the target is not drawn again; any change that shows
// (a move, a colour, a text, the camera's sky, the quality, the size) is drawn at once.
TEST_F(ScreenshotTest, AnUnchangedFrameIsNotDrawnAgainAndEveryVisibleChangeIs) {
  ASSERT_TRUE(load(kScene));
  ASSERT_TRUE(render().useOffscreen(270, 480));
  render().setSkipUnchangedFrames(true);
  frames(4);
  EXPECT_EQ(render().framesDrawn(), 1);
  EXPECT_EQ(render().framesSkipped(), 3);
  auto [bx, by] = at({0, 0, 0});
  Color32 box = render().pixel(bx, by);  // the last frame stays readable
  EXPECT_GT(box.r, 100) << str(box);

  SceneObject* boxObj = object("Box");
  auto* mesh = boxObj->getComponent<MeshRenderer>();
  auto* title = object("Title")->getComponent<Text>();
  struct Change {
    const char* what;
    std::function<void()> apply;
  } changes[] = {
      {"a move",
       [&] {
         boxObj->setLocalPosition({0.5f, 0, 0});
       }},
      {"a material colour",
       [&] {
         mesh->material().color = {0, 0, 1, 1};
       }},
      {"a text", [&] { title->setText("Level 13"); }},
      {"the sky",
       [&] {
         camera()->backgroundColor = {1, 1, 1, 1};
       }},
      {"the quality",
       [&] {
         RenderQuality q = render().quality();
         q.shadows = !q.shadows;
         render().setQuality(q);
       }},
      {"a renderer switched off", [&] { mesh->setEnabled(false); }},
  };
  for (const Change& c : changes) {
    int64_t drawn = render().framesDrawn();
    c.apply();
    frames(3);
    EXPECT_EQ(render().framesDrawn(), drawn + 1) << c.what;
  }
  EXPECT_NE(render().pixel(bx, by), box);  // what is shown is the changed frame
  int64_t drawn = render().framesDrawn();
  ASSERT_TRUE(render().useOffscreen(200, 200));  // a new target starts with a drawn frame
  frames(2);
  EXPECT_EQ(render().framesDrawn(), 1);
  EXPECT_GE(drawn, 7);
}

// The warm-up draws unseen: the frame on the target stays as it was. Held frames (the GL still
// busy) lose nothing: a change is drawn once the GL is done with the last frame.
TEST_F(ScreenshotTest, AWarmUpShowsNothingAndAHeldFrameIsDrawnLater) {
  ASSERT_TRUE(load(kScene));
  ASSERT_TRUE(render().useOffscreen(270, 480));
  render().setSkipUnchangedFrames(true);
  render().setHoldWhileGpuBusy(true);
  frames(1);
  auto [bx, by] = at({0, 0, 0});
  Color32 before = render().pixel(bx, by);
  object("Box")->getComponent<MeshRenderer>()->material().color = {0, 0, 1, 1};
  ASSERT_TRUE(render().warmUp());
  EXPECT_EQ(render().pixel(bx, by), before);
  EXPECT_EQ(render().framesDrawn(), 1);
  // Frames until the change shows; each frame is drawn, skipped or held, and none twice.
  int stepped = 1;
  for (; stepped < 2000 && render().framesDrawn() < 2; ++stepped) frames(1);
  EXPECT_EQ(render().framesDrawn(), 2);
  EXPECT_EQ(render().framesDrawn() + render().framesSkipped() + render().framesHeld(), stepped);
  EXPECT_GT(render().pixel(bx, by).b, 100) << str(render().pixel(bx, by));
}
