#include "engine/scene/handle.h"

#include <vector>

namespace engine {
namespace {
struct Slot {
  Object* object = nullptr;
  uint32_t generation = 1;
};
struct Table {
  std::vector<Slot> slots{Slot{}};  // slot 0 stays null
  std::vector<uint32_t> free;
};
Table& table() {
  static Table t;
  return t;
}
Handle acquire(Object* o) {
  Table& t = table();
  uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = uint32_t(t.slots.size());
    t.slots.push_back({});
  }
  t.slots[index].object = o;
  return {index, t.slots[index].generation};
}
}  // namespace

Object::Object() : handle_(acquire(this)) {}
Object::Object(const Object&) : handle_(acquire(this)) {}
Object::~Object() {
  releaseHandle();
}

void Object::releaseHandle() {
  if (handle_.index == 0) return;
  Table& t = table();
  Slot& s = t.slots[handle_.index];
  s.object = nullptr;
  ++s.generation;
  t.free.push_back(handle_.index);
  handle_ = {};
}

namespace detail {
Object* resolve(Handle h) {
  if (h.index == 0) return nullptr;
  const Table& t = table();
  if (h.index >= t.slots.size()) return nullptr;
  const Slot& s = t.slots[h.index];
  return s.generation == h.generation ? s.object : nullptr;
}
}  // namespace detail
}  // namespace engine
