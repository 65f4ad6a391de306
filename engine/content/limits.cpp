/*
 * Walks a parsed JSON tree and returns a message for the first value or key that breaks a limit,
 * or an empty string when none does. The walk is depth first over its own stack of frames, so deep
 * nesting does not consume the call stack. Each value is checked before its container is pushed,
 * and the keys held in the open frames spell the path shown in the message.
 */
#include "engine/content/limits.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace engine {
using nlohmann::json;

namespace {
// One open container. It borrows `node` and an iterator into it, so the tree must stay unchanged
// during the walk.
struct Frame {
  const json* node;
  json::const_iterator next;
  size_t index = 0;
  std::string key;  // the member now being looked at, for the pointer
};

// Open frames with keys "tiles" and "3" give "/tiles/3"; with no frame open, the failing value is
// the root and the result is "/".
std::string pointerOf(const std::vector<Frame>& frames) {
  std::string p;
  for (const Frame& f : frames) p += "/" + f.key;
  return p.empty() ? "/" : p;
}

std::string tooLong(const std::string& what, size_t size, size_t limit) {
  return what + " of " + std::to_string(size) + " bytes is longer than " + std::to_string(limit);
}

// What is wrong with `v` on its own (its size or value), or empty.
std::string checkValue(const json& v, const ContentLimits& limits) {
  if (v.is_string()) {
    size_t n = v.get_ref<const std::string&>().size();
    if (n > limits.maxStringBytes) return tooLong("a string", n, limits.maxStringBytes);
  } else if (v.is_number()) {
    double d = v.get<double>();
    // NaN needs the isfinite test, since comparing it with the limit is false.
    if (!std::isfinite(d) || std::fabs(d) > limits.maxMagnitude) {
      return "the number " + v.dump() + " is outside -" + json(limits.maxMagnitude).dump() +
             " to " + json(limits.maxMagnitude).dump();
    }
  } else if (v.is_array() || v.is_object()) {
    // Counts direct children only; nested containers are measured when the walk enters them.
    if (v.size() > limits.maxMembers) {
      return std::string(v.is_array() ? "an array of " : "an object of ") +
             std::to_string(v.size()) + (v.is_array() ? " items" : " keys") + " is larger than " +
             std::to_string(limits.maxMembers);
    }
  }
  return {};
}
}  // namespace

std::string checkContentLimits(const json& root, const std::string& file,
                               const ContentLimits& limits) {
  std::vector<Frame> frames;
  auto fail = [&](const std::string& what) {
    return "content: " + file + ": " + pointerOf(frames) + ": " + what;
  };
  auto enter = [&](const json& v) -> std::string {
    if (std::string what = checkValue(v, limits); !what.empty()) return fail(what);
    if (!v.is_array() && !v.is_object()) return {};
    // Only containers count as levels. With maxDepth 2, [[1]] passes, while [[[]]] fails at the
    // third array even though it is empty.
    if (frames.size() >= limits.maxDepth)
      return fail("nested deeper than " + std::to_string(limits.maxDepth) + " levels");
    frames.push_back({&v, v.begin()});
    return {};
  };
  if (std::string e = enter(root); !e.empty()) return e;
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next == f.node->end()) {
      frames.pop_back();
      continue;
    }
    const json& child = *f.next;
    if (f.node->is_object()) {
      const std::string& k = f.next.key();
      if (k.size() > limits.maxStringBytes) {
        // The key is cut to 32 bytes before escaping, so an escape pair is never split, and it is
        // stored first because fail() reads it for the path.
        f.key = jsonPointerToken(k.substr(0, 32)) + "...";
        return fail(tooLong("a key", k.size(), limits.maxStringBytes));
      }
      f.key = jsonPointerToken(k);
    } else {
      f.key = std::to_string(f.index);
    }
    // Advanced before entering the child, so the walk resumes at the next sibling once the child's
    // frame is popped.
    ++f.next;
    ++f.index;
    if (std::string e = enter(child); !e.empty()) return e;  // may move `frames`: f is stale
  }
  return {};
}

// Escapes in a single pass, so the '~' of an added escape is not escaped again: "a/b~" becomes
// "a~1b~0".
std::string jsonPointerToken(std::string_view key) {
  std::string out;
  for (char ch : key) {
    if (ch == '~')
      out += "~0";
    else if (ch == '/')
      out += "~1";
    else
      out += ch;
  }
  return out;
}

}  // namespace engine
