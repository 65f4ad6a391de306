// Weak handles to scene objects and components: an index plus a generation, null by default.
// A handle tests false once its target is gone; destroying bumps the slot's generation.
#pragma once
#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "engine/platform/checks.h"

namespace engine {

struct Handle {
  uint32_t index = 0;  // 0 is null
  uint32_t generation = 0;
  bool operator==(const Handle&) const = default;
};

// Base of everything a handle can name. Copying an Object gives the copy an identity of its own.
class Object {
 public:
  Object();
  Object(const Object&);
  Object& operator=(const Object&) { return *this; }  // identity never moves
  virtual ~Object();
  Handle handle() const { return handle_; }

 protected:
  // Ends every handle to this object now, before the destructor (for owners that tear down in
  // stages and must not be reachable meanwhile).
  void releaseHandle();

 private:
  Handle handle_;
};

namespace detail {
struct HandleSlot {
  Object* object = nullptr;
  uint32_t generation = 1;
  uint32_t nextFree = 0;  // while free: the next free slot, 0 for none
};
// Plain data, so that it is constant-initialized (objects made by other statics' constructors
// find it ready) and has nothing to tear down (objects destroyed by other statics' destructors
// can still leave it). Slot 0 stays null.
struct HandleTable {
  HandleSlot* slots = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  uint32_t freeHead = 0;
};
extern HandleTable g_handles;

// The live object in a handle's slot, or null when it is gone. Inline: every Ref goes through it.
inline Object* resolve(Handle h) {
  if (h.index == 0 || h.index >= g_handles.size) return nullptr;
  const HandleSlot& s = g_handles.slots[h.index];
  return s.generation == h.generation ? s.object : nullptr;
}
}  // namespace detail

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : h_(p ? static_cast<const Object*>(p)->handle() : Handle{}) {}
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
  Ref(const Ref<U>& other) : Ref(other.get()) {}

  // The target, or null when it is gone (or was never set).
  T* get() const {
    Object* o = detail::resolve(h_);
    if (!o) return nullptr;
    ENGINE_ASSERT(dynamic_cast<T*>(o) != nullptr,
                  "scene: a handle to a " + detail::typeName(typeid(T).name()) + " names a " +
                      detail::typeName(typeid(*o).name()));
    return static_cast<T*>(o);
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return h_ == o.h_; }
  bool operator==(const T* p) const { return get() == p; }
  void reset() { h_ = {}; }
  Handle handle() const { return h_; }
  // True when this ref was ever set, whether or not its target still lives.
  bool wasSet() const { return h_.index != 0; }
  static Ref fromHandle(Handle h) {
    Ref r;
    r.h_ = h;
    return r;
  }

 private:
  Handle h_;
};

// Holds run-time state that a copy must not inherit (listeners, engine-side resources):
// copying yields a default-constructed value.
template <class T>
class Transient {
 public:
  Transient() = default;
  Transient(const Transient&) : value_() {}
  Transient& operator=(const Transient&) { return *this; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  T& get() { return value_; }
  const T& get() const { return value_; }

 private:
  T value_{};
};

}  // namespace engine
