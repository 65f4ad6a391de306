/*
 * Holds one process-wide size and scale, with setters that clamp so callers can divide by them.
 */
#include "engine/platform/screen.h"

#include <algorithm>

namespace engine {

namespace {
int gScreenWidth = 540;
int gScreenHeight = 960;
float gPixelsPerPoint = 1;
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
  // Zero, negative and NaN scales fail the comparison and become 1.
  gPixelsPerPoint = scale > 0 ? scale : 1;
}

}  // namespace engine
