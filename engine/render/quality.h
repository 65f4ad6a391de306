// The render quality a frame is drawn with, and Auto quality, which picks it from the frame's
// own work time (from the start of the update to the end of the draw calls, never the display's
// interval, which vsync pads). The first judgement comes early and goes straight to the level the
// device can hold (its first frames tell how far that is from where it started); after it, a
// slow stretch steps down one level (anti-aliasing off, then shadows off, then a lower render
// scale), a long quiet stretch steps back up, and levels change at most once per spacing, so a
// change is judged on frames drawn with it.
#pragma once
#include <deque>
#include <utility>

namespace engine {

// What the frame costs: shadows and multisampling, both on by default; slow machines turn
// them off. Honoured from the next frame.
struct RenderQuality {
  bool shadows = true;
  int samples = 4;  // anti-aliasing samples per pixel (0 or 1: none; clamped to the GL's most)
  int shadowMapSize = 1024;  // pixels per side of the shadow map
  // Fraction of the target's width and height the frame is drawn at, then stretched to fill it
  // (a slow device's last resort). Below 1 the frame is drawn without anti-aliasing.
  float renderScale = 1.f;
  bool operator==(const RenderQuality&) const = default;
};

class AutoQuality {
 public:
  struct Tuning {
    double firstSeconds = 0.5;  // the first judgement: the median of this much, at least 3 frames
    double windowSeconds = 2;   // the median is taken over this much of the latest frames
    double slowMs = 14;         // a median above this steps down
    double fastMs = 8;          // a median below this, held for fastHoldSeconds, steps up
    double fastHoldSeconds = 10;
    double spacingSeconds = 10;  // the least time between two changes
  };
  // 0: the full look; each level above drops one more thing.
  static constexpr int kLevels = 5;

  AutoQuality() = default;
  explicit AutoQuality(const Tuning& t) : tuning_(t) {}

  // One frame's work time in milliseconds, ending at `now` (seconds, any steady clock). True
  // when the level changed.
  bool addFrame(double now, double workMs);
  int level() const { return level_; }
  // Starts over with no history at `startLevel` (0, the full look, by default): a manual choice,
  // a new device. A device that starts low draws its first frames cheaply; the first judgement
  // then brings it up as far as its frames allow.
  void reset(int startLevel = 0);
  // `full` with this level's cuts applied.
  static RenderQuality qualityAt(int level, const RenderQuality& full);
  // About what a frame costs at `level`, as a share of its cost at the full look (shadows and
  // anti-aliasing are each a large share of a frame; a render scale cuts pixels by its square).
  static double costAt(int level);

 private:
  double median() const;
  Tuning tuning_;
  std::deque<std::pair<double, double>> frames_;  // (end time, work ms), oldest first
  int level_ = 0;
  double windowStart_ = 0;  // the first frame since the history began
  double lastChange_ = 0;
  bool changed_ = false;   // lastChange_ holds a change
  bool judged_ = false;    // the first judgement is made
  double fastSince_ = -1;  // when the median last went below fastMs; -1: it is not below
};

}  // namespace engine
