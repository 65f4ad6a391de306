/*
 * Hands out and takes back slots in one global table, which is what makes handles weak.
 * Constructing an Object acquires a slot; releaseHandle raises that slot's generation and puts it
 * on a free list, so older handles stop matching.
 */
#include "engine/scene/handle.h"

#include <cstdlib>
#include <new>

namespace engine {
namespace detail {
constinit HandleTable g_handles;
}  // namespace detail

namespace {
uint32_t newSlot(detail::HandleTable& t) {
  if (t.size == t.capacity) {
    uint32_t capacity = t.capacity ? t.capacity * 2 : 1024;
    void* grown = std::realloc(t.slots, sizeof(detail::HandleSlot) * capacity);
    if (!grown) throw std::bad_alloc();
    t.slots = static_cast<detail::HandleSlot*>(grown);
    t.capacity = capacity;
  }
  t.slots[t.size] = detail::HandleSlot{};
  return t.size++;
}

Handle acquire(Object* o) {
  detail::HandleTable& t = detail::g_handles;
  if (t.size == 0) newSlot(t);  // slot 0 stays null
  uint32_t index = t.freeHead;
  if (index != 0)
    t.freeHead = t.slots[index].nextFree;  // the slot freed last is reused first
  else
    index = newSlot(t);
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
  // The index is zero after an early release, so the destructor cannot put the same slot on the
  // free list twice.
  if (handle_.index == 0) return;
  detail::HandleTable& t = detail::g_handles;
  detail::HandleSlot& s = t.slots[handle_.index];
  s.object = nullptr;
  // A handle {5, 1} stops resolving once slot 5 reaches generation 2.
  ++s.generation;
  s.nextFree = t.freeHead;
  t.freeHead = handle_.index;
  handle_ = {};
}

}  // namespace engine
