// Flight along a chain of parabolic arcs defined by marker objects under a path root, with the
// start of the path shown as dots. When a flight is over the object is handed to its
// ObjectMover (startMovement) and the controller switches itself off.
//
// Markers: every active object below the root, sorted by name as strings; an odd count n makes
// (n - 1) / 2 arcs, arc i through markers 2i, 2i + 1, 2i + 2.
#pragma once
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/platform/math.h"
#include "engine/render/render.h"
#include "engine/scene/scene.h"

namespace game {

class ParabolaController : public engine::Component {
  ENGINE_COMPONENT(ParabolaController)
 public:
  // y = a x^2 + b x + c through three plane points.
  struct Parabola2D {
    float a = 0, b = 0, c = 0;
    engine::Vec2 E{0, 0};  // vertex
    float Length = 0;      // distance from the first to the third point
    Parabola2D() = default;
    Parabola2D(engine::Vec2 p1, engine::Vec2 p2, engine::Vec2 p3);
    float f(float x) const { return a * x * x + b * x + c; }
  };

  // One arc from A through B to C.
  struct Parabola3D {
    float Length = 0;  // |A - B| + |B - C|
    engine::Vec3 A{0, 0, 0}, B{0, 0, 0}, C{0, 0, 0};
    Parabola2D parabola2D;
    engine::Vec3 h{0, 0, 0};  // bulge direction x vertex height
    bool tooClose = false;    // the three points stand almost vertically above each other
    Parabola3D() = default;
    Parabola3D(const engine::Vec3& a, const engine::Vec3& b, const engine::Vec3& c) {
      Set(a, b, c);
    }
    void Set(const engine::Vec3& a, const engine::Vec3& b, const engine::Vec3& c);
    // `length` along the arc's Length (not clamped: beyond it the arc continues).
    engine::Vec3 GetPositionAtLength(float length) const;
  };

  // A chain of arcs read from a root's markers.
  struct ParabolaFly {
    std::vector<engine::Ref<engine::SceneObject>> Points;
    std::vector<Parabola3D> parabolas;
    std::vector<float> partDuration;  // seconds per arc
    float completeDuration = 0;
    // Throws std::runtime_error("ParabolaRoot needs odd number of points") for an even count.
    explicit ParabolaFly(engine::SceneObject* root);
    // Re-reads the marker positions; a speed not above 0 counts as 1.
    void RefreshTransforms(float speed);
    void GetParabolaIndexAtTime(float time, int& parabolaIndex, float& timeInParabola) const;
    engine::Vec3 GetPositionAtTime(float time) const;
    float GetDuration() const { return completeDuration; }
    int arcCount() const { return int(Points.size() / 2); }
  };

  static constexpr float kNoFlight = std::numeric_limits<float>::max();

  float Speed = 1;  // path units per second
  engine::Ref<engine::SceneObject> ParabolaRoot;
  bool Autostart = true;
  bool Animation = true;
  bool nextParbola = false;
  float animationTime = kNoFlight;
  std::unique_ptr<ParabolaFly> gizmo;        // arcs for the dots
  std::unique_ptr<ParabolaFly> parabolaFly;  // arcs for the flight
  bool animated = false;  // root tagged "ParabolaRoot2" instead of "ParabolaRoot"
  std::vector<engine::Ref<engine::SceneObject>> objectList;  // dots shown, in path order
  bool ready = false;                                        // dots are made only when true
  engine::TemplateRef pathPrefab;                            // one dot
  int32_t numberOfPathDots = 30;
  int32_t maxDotsToDisplay = 6;
  engine::Ref<engine::SceneObject> parabolaEnd;
  std::vector<engine::Ref<engine::SceneObject>> pathPoints;
  int32_t currentPoint = 1;

  ParabolaController() = default;
  ParabolaController(const ParabolaController& o);

  void FollowParabola();
  void StopFollow() { animationTime = kNoFlight; }
  void RefreshTransforms(float speed);
  engine::Vec3 GetPositionAtTime(float time) const;
  float GetDuration() const;
  std::vector<engine::Ref<engine::SceneObject>> getPoints() const;
  void DevelopDotsPath();
  // True while a started flight has not yet handed over.
  bool flying() const {
    return Animation && parabolaFly && animationTime < parabolaFly->completeDuration;
  }

  static float DistanceToLine(const engine::Ray& ray, const engine::Vec3& point);
  static engine::Vec3 ClosestPointInLine(const engine::Ray& ray, const engine::Vec3& point);

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;

 private:
  engine::SceneObject* GetNextPoint();
};

}  // namespace game
