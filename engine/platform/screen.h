#pragma once

namespace engine {

// Screen: the size of the current drawing target, in pixels. The window backend sets it to the
// window's drawable size every frame, the offscreen backend to its buffer size; headless runs
// and tests set it themselves. Default 540 x 960 (portrait).
// The part of the screen nothing covers: insets in pixels from each edge (a notch, rounded
// corners, a home bar). The browser's page reports them; elsewhere they are 0.
struct SafeInsets {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const SafeInsets&) const = default;
};

class Screen {
 public:
  static int width();
  static int height();
  // Sets the size (headless). With the offscreen backend the buffer follows at the next frame.
  static void setSize(int width, int height);
  // Drawable pixels per window point (2 on a high-DPI display; 1 headless).
  static float pixelsPerPoint();
  static void setPixelsPerPoint(float scale);
  static const SafeInsets& safeArea();
  // Negative insets count as 0. The UI layout never lets them take more than half the screen.
  static void setSafeArea(const SafeInsets& insets);
};

}  // namespace engine
