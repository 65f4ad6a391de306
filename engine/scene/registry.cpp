/*
 * Keeps a sorted map from type name to factory function, filled by add and read by create, has and
 * names.
 */
#include "engine/scene/registry.h"

#include <map>

#include "engine/platform/log.h"

namespace engine {
namespace {
std::map<std::string, ComponentRegistry::Factory, std::less<>>& registry() {
  // Built on first use, so a registration made during static initialization finds it ready.
  static std::map<std::string, ComponentRegistry::Factory, std::less<>> r;
  return r;
}
}  // namespace

bool ComponentRegistry::add(const char* name, Factory f) {
  auto [it, added] = registry().try_emplace(name, f);
  if (added) return true;
  // The same factory pointer means the same type, so nothing changes and no warning is logged.
  if (it->second == f) return false;
  log::warning(std::string("registry: component type '") + name +
               "' registered again by another type; the later one is kept");
  it->second = f;
  return true;
}

std::unique_ptr<Component> ComponentRegistry::create(std::string_view name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second();
}

bool ComponentRegistry::has(std::string_view name) {
  return registry().count(name) > 0;
}

std::vector<std::string> ComponentRegistry::names() {
  std::vector<std::string> out;
  for (const auto& [k, v] : registry()) out.push_back(k);
  return out;
}

}  // namespace engine
