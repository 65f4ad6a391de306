#pragma once

namespace engine {

// Screen: the size of the current drawing target, in pixels. The window backend sets it to the
// window's drawable size every frame, the offscreen backend to its buffer size; headless runs
// and tests set it themselves. Default 540 x 960 (portrait).
class Screen {
 public:
  static int width();
  static int height();
  // Sets the size (headless). With the offscreen backend the buffer follows at the next frame.
  static void setSize(int width, int height);
  // Drawable pixels per window point (2 on a high-DPI display; 1 headless).
  static float pixelsPerPoint();
  static void setPixelsPerPoint(float scale);
};

}  // namespace engine
