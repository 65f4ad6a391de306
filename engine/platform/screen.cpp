#include "engine/platform/screen.h"

#include <algorithm>

namespace engine {

namespace {
int gScreenWidth = 540;
int gScreenHeight = 960;
float gPixelsPerPoint = 1;
SafeInsets gSafe;
}  // namespace

int Screen::width() {
  return gScreenWidth;
}
int Screen::height() {
  return gScreenHeight;
}
void Screen::setSize(int width, int height) {
  gScreenWidth = std::max(1, width);
  gScreenHeight = std::max(1, height);
}
float Screen::pixelsPerPoint() {
  return gPixelsPerPoint;
}
void Screen::setPixelsPerPoint(float scale) {
  gPixelsPerPoint = scale > 0 ? scale : 1;
}
const SafeInsets& Screen::safeArea() {
  return gSafe;
}
void Screen::setSafeArea(const SafeInsets& in) {
  auto pos = [](float v) { return v > 0 ? v : 0.f; };  // NaN too
  gSafe = {pos(in.left), pos(in.top), pos(in.right), pos(in.bottom)};
  // Cut against the size when read: the size follows the window every frame.
}

}  // namespace engine
