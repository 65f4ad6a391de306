/*
 * Makes a failed ENGINE_ASSERT end the process with a logged error, and turns mangled type names
 * into readable ones.
 */
#include "engine/platform/checks.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#include "engine/platform/log.h"

namespace engine::detail {

std::string typeName(const char* mangled) {
  int status = 0;
  // The returned buffer is malloc'd, hence the free; a name that cannot be demangled is returned
  // unchanged.
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && plain ? plain : mangled;
  std::free(plain);
  return out;
}

void assertFailed(const char* condition, const std::string& message, const char* file, int line) {
  log::error("assertion failed: " + message + " [" + condition + " at " + file + ":" +
             std::to_string(line) + "]");
  std::fflush(stderr);
  std::abort();
}

}  // namespace engine::detail
