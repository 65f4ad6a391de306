// Field visitors shared by the engine: a do-nothing base, reference remapping for copies.
#pragma once
#include <unordered_map>

#include "engine/scene/fields.h"

namespace engine {

// Visits nothing; override what you need. Arrays and records are walked element by element.
class FieldVisitorBase : public FieldVisitor {
 public:
  void visit(const char*, bool&) override {}
  void visit(const char*, int32_t&) override {}
  void visit(const char*, uint8_t&) override {}
  void visit(const char*, float&) override {}
  void visit(const char*, double&) override {}
  void visit(const char*, std::string&) override {}
  void visit(const char*, Vec2&) override {}
  void visit(const char*, Vec3&) override {}
  void visit(const char*, Quat&) override {}
  void visit(const char*, Color&) override {}
  void visit(const char*, Color32&) override {}
  void visit(const char*, Ref<SceneObject>&) override {}
  void visitComponentRef(const char*, Handle&, const ComponentKind&) override {}
  void visit(const char*, TemplateRef&) override {}
  void visitArray(const char*, ArrayAccess& a) override {
    for (size_t i = 0; i < a.size(); ++i) a.visitElement(i, *this, "");
  }
  void visitRecord(const char*, const std::function<void(FieldVisitor&)>& f) override { f(*this); }
};

// Points references at copies: every handle found in the map is replaced by its mapped value.
class RemapVisitor final : public FieldVisitorBase {
 public:
  explicit RemapVisitor(const std::unordered_map<uint64_t, Handle>& map) : map_(map) {}
  static uint64_t key(Handle h) { return (uint64_t(h.index) << 32) | h.generation; }
  void visit(const char*, Ref<SceneObject>& r) override {
    Handle h = r.handle();
    remap(h);
    r = Ref<SceneObject>::fromHandle(h);
  }
  void visitComponentRef(const char*, Handle& h, const ComponentKind&) override { remap(h); }

 private:
  void remap(Handle& h) const {
    if (h.index == 0) return;
    auto it = map_.find(key(h));
    if (it != map_.end()) h = it->second;
  }
  const std::unordered_map<uint64_t, Handle>& map_;
};

}  // namespace engine
