// Shared between the render module's sources; not part of the public API.
#pragma once
#include <vector>

#include "engine/render/render.h"

namespace engine::render_detail {

struct StripVertex {
  Vec3 position;  // world
  Vec3 normal;    // towards the viewer
  Color color;
};

// The line's camera-facing strip in world space: two vertices per point, two triangles per
// segment. `eye` is the viewer's position; `viewForward` is used where a direction to the eye
// is undefined.
void buildLineStrip(const LineRenderer& line, const Vec3& eye, const Vec3& viewForward,
                    std::vector<StripVertex>& vertices, std::vector<uint32_t>& indices);

// Where the main camera is, for baking lines (a camera at the origin looking +z without one).
void viewerOf(const Camera* cam, Vec3& eye, Vec3& forward);

}  // namespace engine::render_detail
