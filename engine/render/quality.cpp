#include "engine/render/quality.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace engine {

RenderQuality AutoQuality::qualityAt(int level, const RenderQuality& full) {
  RenderQuality q = full;
  if (level >= 1) q.samples = 0;
  if (level >= 2) q.shadows = false;
  if (level >= 3) q.renderScale = std::min(q.renderScale, 0.75f);
  if (level >= 4) q.renderScale = std::min(q.renderScale, 0.5f);
  return q;
}

double AutoQuality::costAt(int level) {
  static constexpr double kCost[kLevels] = {1.0, 0.6, 0.42, 0.26, 0.14};
  return kCost[std::clamp(level, 0, kLevels - 1)];
}

void AutoQuality::reset(int startLevel) {
  frames_.clear();
  level_ = std::clamp(startLevel, 0, kLevels - 1);
  changed_ = false;
  judged_ = false;
  fastSince_ = -1;
}

double AutoQuality::median() const {
  std::vector<double> ms;
  ms.reserve(frames_.size());
  for (const auto& f : frames_) ms.push_back(f.second);
  auto mid = ms.begin() + std::ptrdiff_t(ms.size() / 2);
  std::nth_element(ms.begin(), mid, ms.end());
  return *mid;
}

bool AutoQuality::addFrame(double now, double workMs) {
  if (frames_.empty()) windowStart_ = now;
  frames_.emplace_back(now, workMs);
  while (!frames_.empty() && frames_.front().first < now - tuning_.windowSeconds)
    frames_.pop_front();
  if (!judged_) {
    // Early, so that a slow device does not spend its first seconds at a look it cannot draw,
    // nor a quick one at a low start.
    if (now - windowStart_ < tuning_.firstSeconds || frames_.size() < 3) return false;
    judged_ = true;
    double m = median();
    auto at = [&](int level) { return m * costAt(level) / costAt(level_); };
    int next = level_;
    if (m > tuning_.slowMs) {
      // Down to the first level whose frames come in under the slow mark.
      next = level_ + 1;
      while (next < kLevels - 1 && at(next) > tuning_.slowMs) ++next;
    } else {
      // Up (from a low start) to the fullest look whose frames would still be fast.
      for (int l = 0; l < level_; ++l)
        if (at(l) <= tuning_.fastMs) {
          next = l;
          break;
        }
    }
    if (next == level_) return false;
    level_ = std::clamp(next, 0, kLevels - 1);
    lastChange_ = now;
    changed_ = true;
    frames_.clear();
    fastSince_ = -1;
    return true;
  }
  // A window only just begun (the first frames, or the first after a change) says too little.
  if (now - windowStart_ < tuning_.windowSeconds) return false;
  double m = median();
  if (m < tuning_.fastMs) {
    if (fastSince_ < 0) fastSince_ = now;
  } else {
    fastSince_ = -1;
  }
  if (changed_ && now - lastChange_ < tuning_.spacingSeconds) return false;
  int next = level_;
  if (m > tuning_.slowMs && level_ < kLevels - 1)
    next = level_ + 1;
  else if (fastSince_ >= 0 && now - fastSince_ >= tuning_.fastHoldSeconds && level_ > 0)
    next = level_ - 1;
  if (next == level_) return false;
  level_ = next;
  lastChange_ = now;
  changed_ = true;
  frames_.clear();
  fastSince_ = -1;
  return true;
}

}  // namespace engine
