// Checks of the engine's own invariants (not of content or saved data, which are checked where
// they enter and fail with a logged error).
//
// ENGINE_ASSERT(cond, message): in checked builds (ENGINE_CHECKS=1: debug and sanitizer builds)
// a false `cond` logs "assertion failed: <message> [<cond> at file:line]" as an error and aborts.
// `message` names the module and the thing ("scene: 'Tile' is not among its parent's children")
// and is only built on failure. In other builds neither is evaluated.
#pragma once
#include <string>

#ifndef ENGINE_CHECKS
#define ENGINE_CHECKS 0
#endif

namespace engine {

// True when this build checks ENGINE_ASSERTs.
constexpr bool kChecksEnabled = ENGINE_CHECKS != 0;

namespace detail {
// A readable C++ type name ("engine::RigidBody") from typeid(...).name().
std::string typeName(const char* mangled);
[[noreturn]] void assertFailed(const char* condition, const std::string& message, const char* file,
                               int line);
}  // namespace detail

}  // namespace engine

#if ENGINE_CHECKS
#define ENGINE_ASSERT(cond, message)                                                   \
  do {                                                                                 \
    if (!(cond)) ::engine::detail::assertFailed(#cond, (message), __FILE__, __LINE__); \
  } while (0)
#else
#define ENGINE_ASSERT(cond, message) \
  do {                               \
    if (false) {                     \
      (void)(cond);                  \
      (void)(message);               \
    }                                \
  } while (0)
#endif
