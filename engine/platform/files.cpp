/*
 * Holds one process-wide content folder, chosen on first use and replaceable later; contentRoot
 * hands out a reference, so holders see a later setContentRoot too.
 */
#include "engine/platform/files.h"

#include <cstdlib>

namespace engine {
namespace {
std::string& rootRef() {
  static std::string root = [] {
    if (const char* env = std::getenv("ROLLMERGE_CONTENT")) return std::string(env);
#ifdef ROLLMERGE_CONTENT_DIR
    return std::string(ROLLMERGE_CONTENT_DIR);
#else
    return std::string("content");
#endif
  }();
  return root;
}
}  // namespace

const std::string& contentRoot() {
  return rootRef();
}
void setContentRoot(std::string root) {
  rootRef() = std::move(root);
}

}  // namespace engine
