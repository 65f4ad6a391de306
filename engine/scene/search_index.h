// A scene's indexes for searches by type and by tag: the components and the objects of its
// active objects, entered and left as objects are activated, deactivated, re-parented, moved and
// destroyed, so that a search costs what it finds. Results come in the scene's depth-first
// order (roots in order, then each object before its children, children in order).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {
class Component;
class SceneObject;

namespace detail {

// Depth-first order of two objects of one scene, and of two components.
bool treeBefore(const SceneObject* a, const SceneObject* b);
bool componentBefore(const Component* a, const Component* b);

// Members of one kind (a component type, a tag), with holes where members left; put back in
// depth-first order (holes dropped) when a search needs them.
template <class Item>
struct IndexBucket {
  std::vector<Item*> items;
  size_t holes = 0;
  bool unordered = false;
  size_t live() const { return items.size() - holes; }
};
using TypeBucket = IndexBucket<Component>;
using TagBucket = IndexBucket<SceneObject>;

// Whether a component is of the searched type.
using TypeTest = bool (*)(const Component*);
// One number per searched type, the same in every scene.
uint32_t newSearchSlot();
template <class T>
uint32_t searchSlot() {
  static const uint32_t slot = newSearchSlot();
  return slot;
}

class SceneIndex {
 public:
  SceneIndex() = default;
  SceneIndex(const SceneIndex&) = delete;
  ~SceneIndex();

  // An object's components and tag; both are no-ops when it already is / is not in.
  void enter(SceneObject* o);
  static void leave(SceneObject* o);
  void enterComponent(Component* c);
  static void leaveComponent(Component* c);
  void retag(SceneObject* o, std::string_view tag);

  // The buckets of the concrete types that are `is`, each in depth-first order.
  const std::vector<TypeBucket*>& bucketsOf(uint32_t slot, TypeTest is);
  // Null when no active object ever carried the tag.
  TagBucket* tagBucket(std::string_view tag);
  static void order(TypeBucket& b);
  static void order(TagBucket& b);

 private:
  struct SlotCache {
    size_t scanned = 0;  // typeList_ entries looked at
    std::vector<TypeBucket*> matching;
    std::vector<TypeBucket*> unknown;  // empty when looked at: their type is not known yet
  };
  struct TagHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct TagEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  void enterTag(SceneObject* o);
  static void leaveTag(SceneObject* o);

  std::unordered_map<std::type_index, std::unique_ptr<TypeBucket>> types_;
  std::vector<TypeBucket*> typeList_;  // in creation order
  std::unordered_map<std::string, std::unique_ptr<TagBucket>, TagHash, TagEq> tags_;
  std::vector<SlotCache> slots_;
};

}  // namespace detail
}  // namespace engine
