/*
 * Turns normalised time into eased progress, and maps easing and loop names to enum values and
 * back. evaluate limits its input to 0..1 and picks a closed formula, borrowing outBounce and
 * punchCurve for the shapes that need more than one line. The name tables are indexed by the
 * enum's numeric value, so their order has to match the enum declarations. Lookups ignore case
 * through one helper, which sameKey also offers to the parameter tables.
 */
#include <cctype>
#include <cmath>
#include <numbers>

#include "engine/tween/tween.h"

namespace engine::tween {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBack = 1.70158f;  // 10% overshoot
constexpr float kBackInOut = kBack * 1.525f;
constexpr float kElastic = 2 * kPi / 3;  // period 0.3 of the unit interval
// Multiplied by 20t in the formula, so one swing lasts 4.5 / 20 = 0.225 of the unit interval.
constexpr float kElasticInOut = 2 * kPi / 4.5f;
constexpr float kPunchPeriod = 0.3f;

// Four parabolas that meet at height 1, since n is d squared: at t = 1/d the first gives n / d² =
// 1. For t = 0.5 the second applies: 0.5 - 1.5/2.75 is about -0.045, giving 0.0156 + 0.75 = 0.766.
float outBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// Position i names the easing with value i. A missing name would leave a null pointer that
// easeFromName then reads.
const char* const kEaseNames[kEaseCount] = {
    "easeInQuad",      "easeOutQuad",      "easeInOutQuad", "easeInCubic",    "easeOutCubic",
    "easeInOutCubic",  "easeInQuart",      "easeOutQuart",  "easeInOutQuart", "easeInQuint",
    "easeOutQuint",    "easeInOutQuint",   "easeInSine",    "easeOutSine",    "easeInOutSine",
    "easeInExpo",      "easeOutExpo",      "easeInOutExpo", "easeInCirc",     "easeOutCirc",
    "easeInOutCirc",   "linear",           "spring",        "easeInBounce",   "easeOutBounce",
    "easeInOutBounce", "easeInBack",       "easeOutBack",   "easeInOutBack",  "easeInElastic",
    "easeOutElastic",  "easeInOutElastic", "punch"};

const char* const kLoopNames[3] = {"none", "loop", "pingPong"};

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: tolower is undefined for negative char values other than EOF.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// A decaying sine that starts and ends at 0. It peaks near 0.6 around t = 0.075, and the last
// sample is forced to 0 because the formula alone leaves about 0.0009 there.
float punchCurve(float t) {
  if (!(t > 0) || t >= 1) return 0;
  return std::exp2(-10 * t) * std::sin(t * 2 * kPi / kPunchPeriod);
}

float evaluate(Ease e, float t) {
  if (!(t > 0)) t = 0;  // NaN too
  if (t > 1) t = 1;
  // Time left. The out curves are the in curves run backwards, 1 - in(u), and the in-out curves
  // join the two halves at 0.5.
  const float u = 1 - t;
  switch (e) {
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1 - u * u;
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - 2 * u * u;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1 - u * u * u;
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : 1 - 4 * u * u * u;
    case Ease::InQuart:
      return t * t * t * t;
    case Ease::OutQuart:
      return 1 - u * u * u * u;
    case Ease::InOutQuart:
      return t < 0.5f ? 8 * t * t * t * t : 1 - 8 * u * u * u * u;
    case Ease::InQuint:
      return t * t * t * t * t;
    case Ease::OutQuint:
      return 1 - u * u * u * u * u;
    case Ease::InOutQuint:
      return t < 0.5f ? 16 * t * t * t * t * t : 1 - 16 * u * u * u * u * u;
    case Ease::InSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
      return std::sin(t * kPi / 2);
    case Ease::InOutSine:
      return (1 - std::cos(t * kPi)) / 2;
    case Ease::InExpo:
      // 2^-10 is not quite 0, so the start is pinned to keep the first value exact.
      return t == 0 ? 0 : std::exp2(10 * t - 10);
    case Ease::OutExpo:
      return t == 1 ? 1 : 1 - std::exp2(-10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::exp2(20 * t - 10) / 2 : (2 - std::exp2(10 - 20 * t)) / 2;
    case Ease::InCirc:
      return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc:
      return std::sqrt(1 - u * u);
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (1 + std::sqrt(1 - 4 * u * u)) / 2;
    case Ease::Linear:
      return t;
    case Ease::Spring:
      // Overshoots, wobbles and settles on 1.
      return (std::sin(t * kPi * (0.2f + 2.5f * t * t * t)) * std::pow(u, 2.2f) + t) *
             (1 + 1.2f * u);
    case Ease::InBounce:
      return 1 - outBounce(u);
    case Ease::OutBounce:
      return outBounce(t);
    case Ease::InOutBounce:
      return t < 0.5f ? (1 - outBounce(1 - 2 * t)) / 2 : (1 + outBounce(2 * t - 1)) / 2;
    case Ease::InBack:
      // Negative until t reaches kBack / (kBack + 1), about 0.63, which is the pull backwards
      // before the move.
      return t * t * ((kBack + 1) * t - kBack);
    case Ease::OutBack:
      return 1 - u * u * ((kBack + 1) * u - kBack);
    case Ease::InOutBack: {
      const float s = kBackInOut + 1;
      if (t < 0.5f) return 2 * t * t * (2 * s * t - kBackInOut);
      return 1 - 2 * u * u * (2 * s * u - kBackInOut);
    }
    case Ease::InElastic:
      if (t == 0 || t == 1) return t;
      return -std::exp2(10 * t - 10) * std::sin((10 * t - 10.75f) * kElastic);
    case Ease::OutElastic:
      if (t == 0 || t == 1) return t;
      return std::exp2(-10 * t) * std::sin((10 * t - 0.75f) * kElastic) + 1;
    case Ease::InOutElastic:
      if (t == 0 || t == 1) return t;
      if (t < 0.5f)
        return -std::exp2(20 * t - 10) * std::sin((20 * t - 11.125f) * kElasticInOut) / 2;
      return std::exp2(10 - 20 * t) * std::sin((20 * t - 11.125f) * kElasticInOut) / 2 + 1;
    // Returns to 0 at the end instead of reaching 1.
    case Ease::Punch:
      return punchCurve(t);
  }
  // Reached only by a value outside the enum, which is treated as linear.
  return t;
}

const char* easeName(Ease e) {
  const int i = static_cast<int>(e);
  return i >= 0 && i < kEaseCount ? kEaseNames[i] : "?";
}

std::optional<Ease> easeFromName(std::string_view name) {
  for (int i = 0; i < kEaseCount; ++i)
    if (sameText(name, kEaseNames[i])) return static_cast<Ease>(i);
  return std::nullopt;
}

const char* loopName(LoopType l) {
  const int i = static_cast<int>(l);
  return i >= 0 && i < 3 ? kLoopNames[i] : "?";
}

std::optional<LoopType> loopFromName(std::string_view name) {
  for (int i = 0; i < 3; ++i)
    if (sameText(name, kLoopNames[i])) return static_cast<LoopType>(i);
  return std::nullopt;
}

bool sameKey(std::string_view a, std::string_view b) {
  return sameText(a, b);
}

}  // namespace engine::tween
