// Content limits: bounds every content file must keep, checked over the parsed JSON before
// anything is built from it, so a hostile or broken file is refused with a clear error rather
// than exhausting the stack or memory. The check itself is iterative.
#pragma once
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace engine {

// A member name as one JSON pointer token ("~" as "~0", "/" as "~1").
std::string jsonPointerToken(std::string_view key);

struct ContentLimits {
  size_t maxDepth = 128;         // arrays and objects nested in one another (an object with
                                 // children counts two levels per generation)
  size_t maxStringBytes = 4096;  // one string value or object key
  size_t maxMembers = 10000;     // items of one array, keys of one object
  double maxMagnitude = 1e10;    // the largest absolute value of a number
};

// Empty when `j` keeps `limits`; otherwise "content: FILE: /json/pointer: what" for the first
// value past them.
std::string checkContentLimits(const nlohmann::json& j, const std::string& file,
                               const ContentLimits& limits = {});

}  // namespace engine
