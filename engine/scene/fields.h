// The one field declaration of a component: a function `fields(FieldVisitor&)` that visits each
// scene-set field (name, member, kind) and each scene-callable operation. The same declaration
// loads the component from JSON, remaps references when a template is copied, and feeds the
// debug view.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/platform/math.h"
#include "engine/scene/handle.h"

namespace engine {

class SceneObject;
class Component;

// A reference to a template object (a prototype tree kept outside every scene).
struct TemplateRef {
  std::string name;       // content name, e.g. "units/tank1"
  Ref<SceneObject> root;  // the prototype's root
  SceneObject* get() const { return root.get(); }
  explicit operator bool() const { return bool(root); }
};

// Type test for a component reference field.
struct ComponentKind {
  const char* name;
  bool (*matches)(const Component*);
};
template <class T>
ComponentKind componentKindOf();

// Argument of a scene-bound operation call.
using OpArg = std::variant<std::monostate, bool, int, float, std::string>;

// Access to a vector field without knowing its element type.
class ArrayAccess {
 public:
  virtual ~ArrayAccess() = default;
  virtual size_t size() const = 0;
  virtual void resize(size_t n) = 0;
  // Visits element i as a field named `name` (the element's index as text).
  virtual void visitElement(size_t i, class FieldVisitor& v, const char* name) = 0;
};

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;

  virtual void visit(const char* name, bool& v) = 0;
  virtual void visit(const char* name, int32_t& v) = 0;
  virtual void visit(const char* name, uint8_t& v) = 0;
  virtual void visit(const char* name, float& v) = 0;
  virtual void visit(const char* name, double& v) = 0;
  virtual void visit(const char* name, std::string& v) = 0;
  virtual void visit(const char* name, Vec2& v) = 0;
  virtual void visit(const char* name, Vec3& v) = 0;
  virtual void visit(const char* name, Quat& v) = 0;  // Euler degrees in content
  virtual void visit(const char* name, Color& v) = 0;
  virtual void visit(const char* name, Color32& v) = 0;
  virtual void visit(const char* name, Ref<SceneObject>& v) = 0;
  virtual void visitComponentRef(const char* name, Handle& h, const ComponentKind& kind) = 0;
  virtual void visit(const char* name, TemplateRef& v) = 0;
  virtual void visitArray(const char* name, ArrayAccess& a) = 0;
  // A nested plain record: `visitFields` visits its members with this same visitor.
  virtual void visitRecord(const char* name,
                           const std::function<void(FieldVisitor&)>& visitFields) = 0;
  // An enumeration stored as a 32-bit integer; `names[i]` names value i (content may use either).
  virtual void visitEnum(const char* name, int32_t& v, const std::vector<const char*>& names) {
    (void)names;
    visit(name, v);
  }
  // A scene-callable operation. Visitors that do not call operations ignore it.
  virtual void visitOp(const char* name, const std::function<void(const OpArg&)>& call) {
    (void)name;
    (void)call;
  }

  // Dispatches on the member's type.
  template <class T>
  void field(const char* name, T& v);
  template <class E>
  void enumField(const char* name, E& v, const std::vector<const char*>& names) {
    static_assert(std::is_enum_v<E> && sizeof(E) == sizeof(int32_t));
    int32_t raw = static_cast<int32_t>(v);
    visitEnum(name, raw, names);
    v = static_cast<E>(raw);
  }
  // An operation taking no argument (any argument given is ignored).
  void op(const char* name, std::function<void()> fn) {
    visitOp(name, [fn = std::move(fn)](const OpArg&) { fn(); });
  }
  // An operation taking one argument of type A (bool, int, float or std::string).
  template <class A>
  void opWith(const char* name, std::function<void(A)> fn);
};

namespace detail {
template <class T>
struct IsRef : std::false_type {};
template <class U>
struct IsRef<Ref<U>> : std::true_type {
  using Target = U;
};
template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {
  using Element = E;
};
template <class T, class = void>
struct HasFields : std::false_type {};
template <class T>
struct HasFields<T, std::void_t<decltype(std::declval<T&>().fields(std::declval<FieldVisitor&>()))>>
    : std::true_type {};

template <class E>
class VectorAccess final : public ArrayAccess {
 public:
  explicit VectorAccess(std::vector<E>& v) : v_(v) {}
  size_t size() const override { return v_.size(); }
  void resize(size_t n) override { v_.resize(n); }
  void visitElement(size_t i, FieldVisitor& fv, const char* name) override {
    fv.field(name, v_[i]);
  }

 private:
  std::vector<E>& v_;
};
}  // namespace detail

template <class T>
void FieldVisitor::field(const char* name, T& v) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> ||
                std::is_same_v<T, uint8_t> || std::is_same_v<T, float> ||
                std::is_same_v<T, double> || std::is_same_v<T, std::string> ||
                std::is_same_v<T, Vec2> || std::is_same_v<T, Vec3> || std::is_same_v<T, Quat> ||
                std::is_same_v<T, Color> || std::is_same_v<T, Color32> ||
                std::is_same_v<T, TemplateRef> || std::is_same_v<T, Ref<SceneObject>>) {
    visit(name, v);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(sizeof(T) == sizeof(int32_t));
    int32_t raw = static_cast<int32_t>(v);
    visit(name, raw);
    v = static_cast<T>(raw);
  } else if constexpr (detail::IsRef<T>::value) {
    using U = typename detail::IsRef<T>::Target;
    Handle h = v.handle();
    visitComponentRef(name, h, componentKindOf<U>());
    v = T::fromHandle(h);
  } else if constexpr (detail::IsVector<T>::value) {
    detail::VectorAccess<typename detail::IsVector<T>::Element> access(v);
    visitArray(name, access);
  } else if constexpr (detail::HasFields<T>::value) {
    visitRecord(name, [&v](FieldVisitor& fv) { v.fields(fv); });
  } else {
    static_assert(sizeof(T) == 0, "field type not supported by FieldVisitor");
  }
}

template <class A>
void FieldVisitor::opWith(const char* name, std::function<void(A)> fn) {
  visitOp(name, [fn = std::move(fn)](const OpArg& arg) {
    if (const A* a = std::get_if<A>(&arg)) {
      fn(*a);
    } else if constexpr (std::is_same_v<A, float>) {
      if (const int* i = std::get_if<int>(&arg))
        fn(float(*i));
      else
        fn(A{});
    } else if constexpr (std::is_same_v<A, int>) {
      if (const float* f = std::get_if<float>(&arg))
        fn(int(*f));
      else
        fn(A{});
    } else {
      fn(A{});
    }
  });
}

}  // namespace engine
