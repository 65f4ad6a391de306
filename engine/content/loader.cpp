/*
 * Turns JSON content into detached scene objects, and writes objects and components back as JSON
 * for inspection. Text is parsed and checked against the limits, then built in two passes:
 * buildObject makes objects, components and ids and queues each component's JSON, and readPending
 * fills the fields once the ids are known, so references may point forward. A FileContext carries
 * ids and the error location through both passes. Templates are built the same way on first use,
 * cached with the template store and cloned for each copy. Failures travel as ContentError until a
 * public loading call logs them and reports failure.
 */
#include "engine/content/loader.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unordered_map>

#include "engine/content/limits.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/scene/visitors.h"

namespace engine {
using nlohmann::json;

namespace {

// A type of its own, so that the catches below take content errors and let others, such as
// bad_alloc, pass.
struct ContentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Templates by name, kept with the current runtime's template store (so they go with it).
struct TemplateCache : Scene::Extension {
  // The address of this member is the key the store files the cache under; its value plays no
  // part.
  static const char kExtensionKey;
  // A Ref whose template has been destroyed tests false, and loadTemplate then builds the template
  // again.
  std::map<std::string, Ref<SceneObject>> byName;
  // The JSON each inline template was built from: a scene loaded again reuses its templates.
  std::map<std::string, std::string> inlineSource;
  // Each template's ids as child paths from its root, so that a template extending it can
  // refer to them.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> idPaths;
};
const char TemplateCache::kExtensionKey = 0;

TemplateCache& templateCacheOfStore() {
  Scene& store = currentTemplateStore();
  if (auto* c = store.extension<TemplateCache>()) return *c;
  auto owned = std::make_unique<TemplateCache>();
  // Taken before ownership moves to the store, since the unique_ptr is empty afterwards.
  TemplateCache* raw = owned.get();
  store.setExtension(&TemplateCache::kExtensionKey, std::move(owned));
  return *raw;
}
std::map<std::string, Ref<SceneObject>>& templateCache() {
  return templateCacheOfStore().byName;
}
// The templates being loaded, outermost first: a name met again is a cycle.
std::vector<std::string>& templatesLoading() {
  // Shared by nested loadTemplate calls, so that an inner one sees the names its callers are still
  // building.
  static std::vector<std::string> s;
  return s;
}

std::string kindName(const json& j) {
  // The integer test has to precede is_number, which is true for integers as well.
  if (j.is_null()) return "null";
  if (j.is_boolean()) return "a boolean";
  if (j.is_number_integer()) return "an integer";
  if (j.is_number()) return "a number";
  if (j.is_string()) return "a string";
  if (j.is_array()) return "an array";
  return "an object";
}

// Returns false, with `out` untouched, when the file cannot be opened. An empty file succeeds with
// empty text, which the JSON parser then refuses.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// One file being loaded: its name, its ids, and where errors point.
struct FileContext {
  std::string file;
  std::unordered_map<std::string, SceneObject*> ids;
  // The pointer of the document's root is the empty string, which is printed as "/" so that the
  // message still shows a place.
  [[noreturn]] void fail(const std::string& pointer, const std::string& what) const {
    throw ContentError("content: " + file + ": " + (pointer.empty() ? "/" : pointer) + ": " + what);
  }
  // Splits at the first slash: "door/handle/knob" takes the object with id "door" and finds
  // "handle/knob" below it. Without a slash the whole text is the id. An id that contains a slash
  // can therefore not be referred to.
  SceneObject* resolve(const std::string& ref, const std::string& pointer) const {
    size_t slash = ref.find('/');
    std::string head = ref.substr(0, slash);
    auto it = ids.find(head);
    if (it == ids.end())
      fail(pointer, "dangling reference '" + ref + "': no object with id '" + head + "'");
    SceneObject* o = it->second;
    if (slash != std::string::npos) {
      o = o->find(std::string_view(ref).substr(slash + 1));
      if (!o) fail(pointer, "dangling reference '" + ref + "': no such child path");
    }
    return o;
  }
};

// Declared ahead because reading a TemplateRef field may load another template. `from` is the file
// that asks, used to place errors, and is null when the request comes from code.
TemplateRef loadTemplate(const std::string& name, const FileContext* from,
                         const std::string& pointer);

// Reads declared fields from one JSON object, or one JSON value for array elements.
class JsonReader final : public FieldVisitor {
 public:
  // Keeps a pointer to the JSON and a reference to the context, so both must outlive the reader.
  JsonReader(const json& obj, std::string pointer, FileContext& ctx)
      : obj_(&obj), pointer_(std::move(pointer)), ctx_(ctx) {}
  // In element mode the JSON value itself is the field: find returns it whatever the name, and at
  // adds nothing to the pointer.
  static JsonReader element(const json& value, std::string pointer, FileContext& ctx) {
    JsonReader r(value, std::move(pointer), ctx);
    r.element_ = true;
    return r;
  }
  // Keys that a visit looked up and found; rejectUnknown reports the others.
  std::set<std::string> consumed;

  // As in the visits below, a missing key leaves `v` at the value it had, which is how defaults
  // survive. `wrong` does not return, so the conversion runs only on the right type.
  void visit(const char* n, bool& v) override {
    if (const json* j = find(n)) {
      if (!j->is_boolean()) wrong(n, *j, "a boolean");
      v = j->get<bool>();
    }
  }
  void visit(const char* n, int32_t& v) override {
    if (const json* j = find(n)) {
      if (!j->is_number_integer()) wrong(n, *j, "an integer");
      // Read in 64 bits first, so that 2147483648 is reported as out of range and does not wrap to
      // a negative number.
      long long x = j->get<long long>();
      if (x < INT32_MIN || x > INT32_MAX) fail(n, "integer out of the 32-bit range");
      v = int32_t(x);
    }
  }
  void visit(const char* n, uint8_t& v) override {
    if (const json* j = find(n)) {
      if (!j->is_number_integer()) wrong(n, *j, "an integer 0..255");
      long long x = j->get<long long>();
      if (x < 0 || x > 255) fail(n, "expected an integer 0..255");
      v = uint8_t(x);
    }
  }
  void visit(const char* n, float& v) override {
    if (const json* j = find(n)) v = float(number(n, *j));
  }
  void visit(const char* n, double& v) override {
    if (const json* j = find(n)) v = number(n, *j);
  }
  void visit(const char* n, std::string& v) override {
    if (const json* j = find(n)) {
      if (!j->is_string()) wrong(n, *j, "a string");
      v = j->get<std::string>();
    }
  }
  void visit(const char* n, Vec2& v) override {
    if (const json* j = find(n)) {
      auto a = numbers(n, *j, 2, 2, "[x, y]");
      v = {float(a[0]), float(a[1])};
    }
  }
  void visit(const char* n, Vec3& v) override {
    if (const json* j = find(n)) {
      auto a = numbers(n, *j, 3, 3, "[x, y, z]");
      v = {float(a[0]), float(a[1]), float(a[2])};
    }
  }
  void visit(const char* n, Quat& v) override {
    if (const json* j = find(n)) {
      auto a = numbers(n, *j, 3, 4, "Euler degrees [x, y, z] or a quaternion [x, y, z, w]");
      // Three numbers are Euler degrees. Four come as x, y, z, w while the quaternion constructor
      // takes w first, hence a[3] in front. Normalising lets [0, 0, 0, 2] stand for the identity.
      v = a.size() == 3 ? quatFromEuler({float(a[0]), float(a[1]), float(a[2])})
                        : glm::normalize(Quat(float(a[3]), float(a[0]), float(a[1]), float(a[2])));
    }
  }
  void visit(const char* n, Color& v) override {
    if (const json* j = find(n)) {
      if (j->is_string()) {
        Color32 c = hex(n, *j);
        v = c.toColor();
        return;
      }
      auto a = numbers(n, *j, 3, 4, "a colour [r, g, b, a] in 0..1 or \"#RRGGBBAA\"");
      v = {float(a[0]), float(a[1]), float(a[2]), a.size() == 4 ? float(a[3]) : 1.f};
    }
  }
  void visit(const char* n, Color32& v) override {
    if (const json* j = find(n)) {
      if (j->is_string()) {
        v = hex(n, *j);
        return;
      }
      auto a = numbers(n, *j, 3, 4, "an 8-bit colour [r, g, b, a] in 0..255 or \"#RRGGBBAA\"");
      // The range is checked before the casts below, because converting an out-of-range double to
      // uint8_t is undefined. Fractions are cut off: 127.9 becomes 127.
      for (double x : a)
        if (x < 0 || x > 255) fail(n, "expected 8-bit colour channels 0..255");
      v = {uint8_t(a[0]), uint8_t(a[1]), uint8_t(a[2]), uint8_t(a.size() == 4 ? a[3] : 255)};
    }
  }
  void visit(const char* n, Ref<SceneObject>& v) override {
    if (const json* j = find(n)) v = Ref<SceneObject>(object(n, *j));
  }
  // The JSON names an object, and the handle goes to the first of its components that `kind`
  // matches. Components must therefore exist already, which is why fields are read in the second
  // pass. A JSON null clears the handle.
  void visitComponentRef(const char* n, Handle& h, const ComponentKind& kind) override {
    const json* j = find(n);
    if (!j) return;
    SceneObject* o = object(n, *j);
    if (!o) {
      h = {};
      return;
    }
    for (const auto& c : o->components())
      if (kind.matches(c.get())) {
        h = c->handle();
        return;
      }
    fail(n, std::string("expected an object with a ") + kind.name + " component, '" + j->dump() +
                "' has none");
  }
  void visit(const char* n, TemplateRef& v) override {
    const json* j = find(n);
    if (!j) return;
    if (j->is_null()) {
      v = {};
      return;
    }
    // Both "Lamp" and {"template": "Lamp"} name a template.
    const json* name = j;
    if (j->is_object() && j->contains("template")) name = &(*j)["template"];
    if (!name->is_string()) wrong(n, *j, "a template name");
    v = loadTemplate(name->get<std::string>(), &ctx_, at(n));
  }
  void visitArray(const char* n, ArrayAccess& a) override {
    const json* j = find(n);
    if (!j) return;
    if (!j->is_array()) wrong(n, *j, "an array");
    // The array takes the length of the JSON array, so it replaces the old contents instead of
    // appending. Errors in the third element of "items" point at ".../items/2".
    a.resize(j->size());
    for (size_t i = 0; i < j->size(); ++i) {
      JsonReader r = element((*j)[i], at(n) + "/" + std::to_string(i), ctx_);
      a.visitElement(i, r, "");
    }
  }
  void visitRecord(const char* n, const std::function<void(FieldVisitor&)>& f) override {
    const json* j = find(n);
    if (!j) return;
    if (!j->is_object()) wrong(n, *j, "an object");
    JsonReader r(*j, at(n), ctx_);
    f(r);
    // A nested record checks its own keys here, because the outer reader only notes that the
    // record's name was consumed.
    r.rejectUnknown({});
  }
  void visitEnum(const char* n, int32_t& v, const std::vector<const char*>& names) override {
    const json* j = find(n);
    if (!j) return;
    if (j->is_string()) {
      std::string s = j->get<std::string>();
      // The position in `names` is the stored value: with names "Off", "On", the text "On" gives
      // 1. A JSON integer is stored as given.
      for (size_t i = 0; i < names.size(); ++i)
        if (s == names[i]) {
          v = int32_t(i);
          return;
        }
      std::string all;
      for (const char* x : names) all += std::string(all.empty() ? "" : ", ") + x;
      fail(n, "unknown value '" + s + "', expected one of: " + all);
    }
    if (!j->is_number_integer()) wrong(n, *j, "an enumeration name or number");
    v = j->get<int32_t>();
  }

  // Fails on keys that no field consumed (besides `allowed`).
  void rejectUnknown(const std::set<std::string>& allowed) const {
    // An element reader hands its value over whole, so it has no keys of its own to account for.
    if (element_ || !obj_->is_object()) return;
    for (auto it = obj_->begin(); it != obj_->end(); ++it)
      if (!consumed.count(it.key()) && !allowed.count(it.key()))
        ctx_.fail(pointer_, "unknown field '" + it.key() + "'");
  }

 private:
  const json* find(const char* n) {
    if (element_) return obj_;
    auto it = obj_->find(n);
    if (it == obj_->end()) return nullptr;
    consumed.insert(n);
    return &*it;
  }
  // Escaping the name keeps a key such as "a/b" one step of the pointer.
  std::string at(const char* n) const {
    return element_ ? pointer_ : pointer_ + "/" + jsonPointerToken(n);
  }
  [[noreturn]] void fail(const char* n, const std::string& what) const { ctx_.fail(at(n), what); }
  [[noreturn]] void wrong(const char* n, const json& j, const char* expected) const {
    fail(n, std::string("expected ") + expected + ", found " + kindName(j));
  }
  double number(const char* n, const json& j) const {
    if (!j.is_number()) wrong(n, j, "a number");
    return j.get<double>();
  }
  std::vector<double> numbers(const char* n, const json& j, size_t lo, size_t hi,
                              const char* expected) const {
    if (!j.is_array() || j.size() < lo || j.size() > hi) wrong(n, j, expected);
    std::vector<double> out;
    for (const auto& x : j) {
      if (!x.is_number()) wrong(n, j, expected);
      out.push_back(x.get<double>());
    }
    return out;
  }
  // "#FF8000" gives 255, 128, 0 and, with no fourth pair, alpha 255. The length is checked first,
  // so that each call of `byte` reads two digits inside the string.
  Color32 hex(const char* n, const json& j) const {
    std::string s = j.get<std::string>();
    if (s.size() != 7 && s.size() != 9) fail(n, "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
    if (s[0] != '#') fail(n, "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
    auto byte = [&](size_t i) {
      unsigned v = 0;
      for (size_t k = i; k < i + 2; ++k) {
        char c = s[k];
        // Makes room for the next digit: "80" goes from 8 to 8 * 16 + 0 = 128.
        v <<= 4;
        if (c >= '0' && c <= '9')
          v |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
          v |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
          v |= unsigned(c - 'A' + 10);
        else
          fail(n, "expected hexadecimal digits in a colour");
      }
      return uint8_t(v);
    };
    return {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : uint8_t(255)};
  }
  // Accepts null, an id or {"ref": id}. Null gives a null object, which is different from an id
  // that is not found: that one fails in resolve.
  SceneObject* object(const char* n, const json& j) const {
    if (j.is_null()) return nullptr;
    const json* r = &j;
    if (j.is_object() && j.contains("ref")) r = &j["ref"];
    if (!r->is_string()) wrong(n, j, "an object reference (an id, or null)");
    return ctx_.resolve(r->get<std::string>(), at(n));
  }

  const json* obj_;
  std::string pointer_;
  FileContext& ctx_;
  bool element_ = false;
};

// Writes declared fields as JSON (the debug view).
class JsonWriter final : public FieldVisitor {
 public:
  // Starts as an object, so that a component without fields is written as {} and not as null.
  json out = json::object();
  void visit(const char* n, bool& v) override { put(n, v); }
  void visit(const char* n, int32_t& v) override { put(n, v); }
  void visit(const char* n, uint8_t& v) override { put(n, int(v)); }
  void visit(const char* n, float& v) override { put(n, v); }
  void visit(const char* n, double& v) override { put(n, v); }
  void visit(const char* n, std::string& v) override { put(n, v); }
  void visit(const char* n, Vec2& v) override { put(n, json::array({v.x, v.y})); }
  void visit(const char* n, Vec3& v) override { put(n, json::array({v.x, v.y, v.z})); }
  // Written as three angles, the form JsonReader takes as Euler degrees; going through angles can
  // change the last bits of the quaternion.
  void visit(const char* n, Quat& v) override {
    Vec3 e = eulerFromQuat(v);
    put(n, json::array({e.x, e.y, e.z}));
  }
  void visit(const char* n, Color& v) override { put(n, json::array({v.r, v.g, v.b, v.a})); }
  void visit(const char* n, Color32& v) override {
    put(n, json::array({int(v.r), int(v.g), int(v.b), int(v.a)}));
  }
  // With a root, references name their target by its path below it (the canonical dump).
  const SceneObject* root = nullptr;
  void visit(const char* n, Ref<SceneObject>& v) override {
    put(n, v ? json(objectName(v.get())) : json(nullptr));
  }
  // A handle that resolves to nothing is written as null; otherwise the text gives the kind and
  // the object, as in "Door on Hall".
  void visitComponentRef(const char* n, Handle& h, const ComponentKind& kind) override {
    auto* c = static_cast<Component*>(detail::resolve(h));
    put(n, c ? json(std::string(kind.name) + " on " + objectName(c->object())) : json(nullptr));
  }
  void visit(const char* n, TemplateRef& v) override { put(n, v ? json(v.name) : json(nullptr)); }
  void visitArray(const char* n, ArrayAccess& a) override {
    json arr = json::array();
    for (size_t i = 0; i < a.size(); ++i) {
      // Each element gets a fresh writer in element mode, whose put stores into value_ because
      // there is no key to write under. The root is passed on so that references inside the
      // element are named in the same way.
      JsonWriter w;
      w.root = root;
      w.element_ = true;
      a.visitElement(i, w, "");
      arr.push_back(w.value_);
    }
    put(n, arr);
  }
  void visitRecord(const char* n, const std::function<void(FieldVisitor&)>& f) override {
    JsonWriter w;
    w.root = root;
    f(w);
    put(n, w.out);
  }

 private:
  std::string objectName(const SceneObject* o) const;
  void put(const char* n, json v) {
    if (element_)
      value_ = std::move(v);
    else
      out[n] = std::move(v);
  }
  bool element_ = false;
  json value_;
};

std::string pathBelow(const SceneObject* o, const SceneObject* root);
std::string JsonWriter::objectName(const SceneObject* o) const {
  // Without a root only the bare name is written. With one, a target below it is written as a path
  // such as "/Board/Tile3", and others are marked as outside.
  if (!root) return o->name();
  if (!o->isChildOf(root)) return "(outside) " + o->name();
  return "/" + pathBelow(o, root);
}

// Any other key is an error, so that a misspelt one is not silently dropped. The "//" entry is
// accepted and not read, which leaves room for remarks in the JSON.
const std::set<std::string> kObjectKeys = {
    "name",     "id",       "tag",     "active", "position", "rotation", "scale", "components",
    "children", "template", "extends", "set",    "add",      "remove",   "//"};
// What an override of one child of a template copy may say besides its components' fields.
const std::set<std::string> kOverrideKeys = {"name",       "id",       "tag",   "active",
                                             "position",   "rotation", "scale", "Transform",
                                             "components", "children", "//"};

// Both pointers are borrowed: the parsed JSON and the built objects must stay alive and in place
// until readPending has run.
struct Pending {
  Component* component;
  const json* fields;
  std::string pointer;
};

// `onlyGiven`: leave what the JSON does not name untouched (setting a rotation normalises it
// again, which moves the last bit of a copied one).
void readTransform(SceneObject* o, const json& j, const std::string& ptr, FileContext& ctx,
                   bool onlyGiven = false) {
  struct T {
    Vec3 position, scale;
    Quat rotation;
  } t{o->localPosition(), o->localScale(), o->localRotation()};
  // rejectUnknown is not called on this reader, because `j` may be a whole object entry with many
  // other keys. Callers check the keys themselves.
  JsonReader r(j, ptr, ctx);
  r.visit("position", t.position);
  r.visit("rotation", t.rotation);
  r.visit("scale", t.scale);
  if (!onlyGiven || j.contains("position")) o->setLocalPosition(t.position);
  if (!onlyGiven || j.contains("rotation")) o->setLocalRotation(t.rotation);
  if (!onlyGiven || j.contains("scale")) o->setLocalScale(t.scale);
}

// Field overrides of one component of a template copy: its fields, under "fields" or not, and
// "enabled".
void overrideComponent(Component* c, const json& v, const std::string& ptr, FileContext& ctx,
                       std::vector<Pending>& pending) {
  if (!v.is_object()) ctx.fail(ptr, "expected an object of fields");
  if (v.contains("enabled")) {
    if (!v["enabled"].is_boolean()) ctx.fail(ptr + "/enabled", "expected a boolean");
    c->setEnabled(v["enabled"].get<bool>());
  }
  if (v.contains("fields")) {
    if (!v["fields"].is_object()) ctx.fail(ptr + "/fields", "expected an object of fields");
    pending.push_back({c, &v["fields"], ptr + "/fields"});
  } else {
    // The whole entry is queued, "enabled" included; readPending lets that key through.
    pending.push_back({c, &v, ptr});
  }
}

// The path of `o` below `root` by names ("" for the root itself).
std::string pathBelow(const SceneObject* o, const SceneObject* root) {
  std::string path;
  // Climbs from `o` and puts each parent's name in front: "knob" first, then "handle/knob". If
  // `root` is not above `o`, the walk ends at the top of the tree and the path holds every name.
  for (; o && o != root; o = o->parent()) path = o->name() + (path.empty() ? "" : "/") + path;
  return path;
}

// Declared ahead because addChildren and buildObject call each other.
std::unique_ptr<SceneObject> buildObject(const json& j, const std::string& ptr, FileContext& ctx,
                                         std::vector<Pending>& pending, bool templateRoot = false);

void addComponents(SceneObject* o, const json& cs, const std::string& ptr, FileContext& ctx,
                   std::vector<Pending>& pending) {
  if (!cs.is_array()) ctx.fail(ptr, "expected an array, found " + kindName(cs));
  for (size_t i = 0; i < cs.size(); ++i) {
    std::string cp = ptr + "/" + std::to_string(i);
    const json& cj = cs[i];
    if (!cj.is_object()) ctx.fail(cp, "expected an object, found " + kindName(cj));
    if (!cj.contains("type") || !cj["type"].is_string())
      ctx.fail(cp, "expected \"type\": the component's class name");
    std::string type = cj["type"].get<std::string>();
    auto c = ComponentRegistry::create(type);
    if (!c) ctx.fail(cp + "/type", "unknown component type '" + type + "'");
    if (cj.contains("enabled")) {
      if (!cj["enabled"].is_boolean()) ctx.fail(cp + "/enabled", "expected a boolean");
      // Set before the component is added below, so that it joins the object in its final state.
      c->setEnabled(cj["enabled"].get<bool>());
    }
    // Fields may also come under "fields" (as inspect writes them), which lets a component
    // have a field named like one of the entry's own keys ("type").
    if (cj.contains("fields")) {
      const json& fj = cj["fields"];
      if (!fj.is_object()) ctx.fail(cp + "/fields", "expected an object of fields");
      // Once "fields" is present only its contents are read, so a field left beside it would have
      // no effect; it is refused instead.
      for (auto it = cj.begin(); it != cj.end(); ++it)
        if (it.key() != "type" && it.key() != "enabled" && it.key() != "id" &&
            it.key() != "fields" && it.key() != "//")
          ctx.fail(cp + "/" + jsonPointerToken(it.key()),
                   "unknown field '" + it.key() + "' beside \"fields\"");
      pending.push_back({c.get(), &fj, cp + "/fields"});
    } else {
      pending.push_back({c.get(), &cj, cp});
    }
    // The raw pointer queued above stays good, since only ownership moves to the object and the
    // component itself stays where it is.
    o->addComponent(std::move(c));
  }
}

void addChildren(SceneObject* o, const json& ch, const std::string& ptr, FileContext& ctx,
                 std::vector<Pending>& pending) {
  if (!ch.is_array()) ctx.fail(ptr, "expected an array, found " + kindName(ch));
  for (size_t i = 0; i < ch.size(); ++i) {
    auto c = buildObject(ch[i], ptr + "/" + std::to_string(i), ctx, pending);
    // The unique_ptr gives the child up here and the tree under `o` owns it from now on. A failure
    // in buildObject throws before this, while nothing has been released.
    c.release()->setParent(o, false);
  }
}

Component* componentOf(SceneObject* o, const std::string& type) {
  // With several components of one type, the first in the object's order is the one that overrides
  // reach.
  for (const auto& c : o->components())
    if (type == c->typeName()) return c.get();
  return nullptr;
}

// A child of a template copy named by its path; fails naming the path when there is none.
SceneObject* childAt(SceneObject* root, const std::string& path, const std::string& tname,
                     const std::string& ptr, FileContext& ctx) {
  // An empty path is refused here and does not mean the root; "add" handles its empty key before
  // calling.
  SceneObject* o = path.empty() ? nullptr : root->find(path);
  if (!o) ctx.fail(ptr, "no child '" + path + "' in template '" + tname + "'");
  return o;
}

void setOwnKeys(SceneObject* o, const json& j, const std::string& ptr, FileContext& ctx,
                bool onlyGiven = false) {
  auto str = [&](const char* key) {
    if (!j[key].is_string())
      ctx.fail(ptr + "/" + key, "expected a string, found " + kindName(j[key]));
    return j[key].get<std::string>();
  };
  // Keys that are absent leave the object as it is, so the same code serves new objects and copies
  // of templates.
  if (j.contains("name")) o->setName(str("name"));
  if (j.contains("tag")) o->setTag(str("tag"));
  if (j.contains("active")) {
    if (!j["active"].is_boolean())
      ctx.fail(ptr + "/active", "expected a boolean, found " + kindName(j["active"]));
    o->setActive(j["active"].get<bool>());
  }
  readTransform(o, j, ptr, ctx, onlyGiven);
  if (j.contains("id")) {
    std::string id = str("id");
    // Ids are unique within one context. Inline templates get a context each, so they may use ids
    // that also occur in the scene's objects.
    if (ctx.ids.count(id)) ctx.fail(ptr + "/id", "duplicate id '" + id + "'");
    ctx.ids[id] = o;
  }
}

// The differences a template copy (or a template extending another) makes to its copy: "remove"
// drops children by path, "set" overrides the root's components by type and any child by path,
// "add" appends children to children named by path, "components" and "children" append to the
// root.
void removeChildren(SceneObject* o, const json& j, const std::string& tname, const std::string& ptr,
                    FileContext& ctx) {
  if (j.contains("remove")) {
    const json& rm = j["remove"];
    if (!rm.is_array()) ctx.fail(ptr + "/remove", "expected an array of child paths");
    // Paths are looked up in the tree as it stands at that moment: after "Lamp" has gone, a later
    // "Lamp/Bulb" no longer leads through it.
    for (size_t i = 0; i < rm.size(); ++i) {
      std::string p = ptr + "/remove/" + std::to_string(i);
      if (!rm[i].is_string()) ctx.fail(p, "expected a child path, found " + kindName(rm[i]));
      SceneObject* gone = childAt(o, rm[i].get<std::string>(), tname, p, ctx);
      // Unlinked first, so that the parent no longer lists the object when it is deleted.
      gone->setParent(nullptr, false);
      delete gone;
    }
  }
}

void applyDifferences(SceneObject* o, const json& j, const std::string& tname,
                      const std::string& ptr, FileContext& ctx, std::vector<Pending>& pending) {
  // The steps run as "set", "add", "components", "children". So "set" cannot reach a child that
  // "add" brings in the same entry, while "add" can append below a child that "set" created.
  if (j.contains("set")) {
    const json& set = j["set"];
    if (!set.is_object())
      ctx.fail(ptr + "/set", "expected an object of component and child overrides");
    // The JSON library keeps object keys sorted, so overrides are applied in key order and not in
    // the order of the file.
    for (auto it = set.begin(); it != set.end(); ++it) {
      std::string sp = ptr + "/set/" + jsonPointerToken(it.key());
      if (!it.value().is_object()) ctx.fail(sp, "expected an object");
      // A key is tried as a component type on the root before it is tried as a child path, so a
      // component wins over a child of the same name.
      if (Component* target = componentOf(o, it.key())) {
        overrideComponent(target, it.value(), sp, ctx, pending);
        continue;
      }
      // A registered type that the root lacks gets its own message, since "no child" would mislead
      // whoever wrote a component name.
      if (ComponentRegistry::has(it.key()))
        ctx.fail(sp, "the template '" + tname + "' has no " + it.key() + " component on its root");
      SceneObject* child = childAt(o, it.key(), tname, sp, ctx);
      const json& ov = it.value();
      // This may rename the child. Later paths in the same differences are searched in the live
      // tree, so they have to use the new name.
      setOwnKeys(child, ov, sp, ctx, true);
      for (auto f = ov.begin(); f != ov.end(); ++f) {
        std::string fp = sp + "/" + jsonPointerToken(f.key());
        if (f.key() == "Transform") {
          if (!f.value().is_object())
            ctx.fail(fp, "expected an object of position, rotation, scale");
          // readTransform does not complain about stray keys, so they are checked before it is
          // called.
          for (auto t = f.value().begin(); t != f.value().end(); ++t)
            if (t.key() != "position" && t.key() != "rotation" && t.key() != "scale")
              ctx.fail(fp, "unknown key '" + t.key() + "'");
          readTransform(child, f.value(), fp, ctx, true);
        } else if (f.key() == "components") {
          addComponents(child, f.value(), fp, ctx, pending);
        } else if (f.key() == "children") {
          addChildren(child, f.value(), fp, ctx, pending);
        } else if (!kOverrideKeys.count(f.key())) {
          // What is left must be the type of a component on this child. The keys in kOverrideKeys
          // were dealt with by setOwnKeys or by the branches above, or are remarks.
          Component* target = componentOf(child, f.key());
          if (!target) {
            if (ComponentRegistry::has(f.key()))
              ctx.fail(fp, "the child '" + it.key() + "' has no " + f.key() + " component");
            ctx.fail(fp, "unknown key '" + f.key() + "'");
          }
          overrideComponent(target, f.value(), fp, ctx, pending);
        }
      }
    }
  }
  if (j.contains("add")) {
    const json& add = j["add"];
    if (!add.is_object()) ctx.fail(ptr + "/add", "expected an object of child paths");
    for (auto it = add.begin(); it != add.end(); ++it) {
      std::string ap = ptr + "/add/" + jsonPointerToken(it.key());
      // The empty key stands for the root of the copy, which childAt would refuse.
      SceneObject* to = it.key().empty() ? o : childAt(o, it.key(), tname, ap, ctx);
      addChildren(to, it.value(), ap, ctx, pending);
    }
  }
  if (j.contains("components"))
    addComponents(o, j["components"], ptr + "/components", ctx, pending);
  if (j.contains("children")) addChildren(o, j["children"], ptr + "/children", ctx, pending);
}

// Pass one: objects and components, with ids; fields wait for pass two.
std::unique_ptr<SceneObject> buildObject(const json& j, const std::string& ptr, FileContext& ctx,
                                         std::vector<Pending>& pending, bool templateRoot) {
  if (!j.is_object()) ctx.fail(ptr, "expected an object, found " + kindName(j));
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!kObjectKeys.count(it.key())) ctx.fail(ptr, "unknown key '" + it.key() + "'");
  if (j.contains("extends") && !templateRoot)
    ctx.fail(ptr + "/extends",
             "\"extends\" is for a template file's root; a copy says \"template\"");
  if (j.contains("extends") && j.contains("template"))
    ctx.fail(ptr, "a template says \"extends\" or \"template\", not both");
  // At most one of the two keys is present by now. With neither, this is "template", the test
  // below finds it absent, and a plain object is built.
  const char* baseKey = j.contains("extends") ? "extends" : "template";
  if (!j.contains(baseKey)) {
    // These keys change a copied base, and a plain object has none, so they would otherwise be
    // ignored.
    for (const char* k : {"set", "add", "remove"})
      if (j.contains(k))
        ctx.fail(ptr + "/" + k, std::string("\"") + k + "\" is for a template copy");
    // Checked ahead of setOwnKeys because j.value below throws the library's own type error on a
    // name that is not a string, and the loaders catch only ContentError.
    if (j.contains("name") && !j["name"].is_string())
      ctx.fail(ptr + "/name", "expected a string, found " + kindName(j["name"]));
    auto owned = Scene::makeDetached(j.value("name", std::string("Object")));
    setOwnKeys(owned.get(), j, ptr, ctx);
    if (j.contains("components"))
      addComponents(owned.get(), j["components"], ptr + "/components", ctx, pending);
    if (j.contains("children"))
      addChildren(owned.get(), j["children"], ptr + "/children", ctx, pending);
    return owned;
  }
  if (!j[baseKey].is_string()) ctx.fail(ptr + "/" + baseKey, "expected a template name");
  std::string tname = j[baseKey].get<std::string>();
  TemplateRef t = loadTemplate(tname, &ctx, ptr + "/" + baseKey);
  // The cached template is cloned, so the changes below touch this copy alone.
  auto owned = Scene::cloneDetached(*t.get());
  SceneObject* o = owned.get();
  setOwnKeys(o, j, ptr, ctx);
  // Removed first, so that the base's ids below name only what stays.
  removeChildren(o, j, tname, ptr, ctx);
  // Only a template's root takes over the base's ids. Two ordinary copies of one template in a
  // scene would claim the same ids twice.
  if (templateRoot) {
    // A template that extends another sees the base's ids as its own.
    auto& idPaths = templateCacheOfStore().idPaths[tname];
    for (const auto& [id, path] : idPaths) {
      SceneObject* target = path.empty() ? o : o->find(path);
      // Skips ids whose object was removed, and an id that the root has already taken for itself.
      // Ids that applyDifferences adds later must differ from those registered here, or they fail
      // as duplicates.
      if (!target || ctx.ids.count(id)) continue;
      ctx.ids[id] = target;
    }
  }
  applyDifferences(o, j, tname, ptr, ctx, pending);
  return owned;
}

void readPending(std::vector<Pending>& pending, FileContext& ctx) {
  // A field may load a further template during this loop. That load has its own pending list and
  // context, so this vector does not change while it is walked.
  for (Pending& p : pending) {
    JsonReader r(*p.fields, p.pointer, ctx);
    p.component->fields(r);
    // These keys belong to the component's entry and not to its fields, and they are present when
    // the whole entry was queued.
    r.rejectUnknown({"type", "enabled", "id", "//"});
  }
}

}  // namespace

namespace {

bool safeContentName(const std::string& name) {
  // The name is appended to the content root, so a leading slash is refused and so is ".."
  // anywhere, even within "a..b".
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/' ||
          c == '.'))
      return false;
  return true;
}

json parseOrFail(const std::string& text, const std::string& file) {
  json j;
  // Library exceptions are turned into ContentError here, so that callers have one type to catch.
  // The limits are checked right after parsing, before other code walks the tree.
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {  // a number past a double's range is out_of_range
    throw ContentError("content: " + file + ": malformed JSON: " + e.what());
  }
  if (std::string error = checkContentLimits(j, file); !error.empty()) throw ContentError(error);
  return j;
}

SceneObject* buildTemplate(const std::string& name, const json& j, FileContext& ctx,
                           const std::string& pointer) {
  std::vector<Pending> pending;
  std::vector<std::unique_ptr<SceneObject>> roots;
  roots.push_back(buildObject(j, pointer, ctx, pending, true));
  // Fields are read while the tree is still detached. A throw up to here frees it through `roots`
  // and leaves an earlier template of this name in place.
  readPending(pending, ctx);
  SceneObject* raw = roots.front().get();
  auto& idPaths = templateCacheOfStore().idPaths[name];
  idPaths.clear();
  // ctx.ids also holds the ids taken over from a base, so they pass down a chain: if C extends B
  // and B extends A, C can use A's ids.
  for (const auto& [id, o] : ctx.ids) idPaths.emplace_back(id, pathBelow(o, raw));
  Scene& store = currentTemplateStore();
  store.attachAll(std::move(roots));
  Ref<SceneObject>& entry = templateCache()[name];
  // A template defined again replaces the old copy, which nothing can reach by name any more.
  if (SceneObject* old = entry.get(); old && old != raw) store.removeTemplate(old);
  entry = Ref<SceneObject>(raw);
  // The name may have come from an inline definition before. Without this, that old source could
  // match later and keep a template built from something else; buildInlineTemplate records its own
  // source again after this call.
  templateCacheOfStore().inlineSource.erase(name);
  return raw;
}

// A scene's own templates: the same definition loaded again (every reload of the scene) keeps
// the copy built the first time.
void buildInlineTemplate(const std::string& name, const json& j, FileContext& ctx,
                         const std::string& pointer) {
  TemplateCache& cache = templateCacheOfStore();
  // The file name is part of the source, so equal JSON from another file counts as a new
  // definition. Dumping the parsed JSON drops the layout, so a change of spacing alone does not
  // cause a rebuild.
  std::string source = ctx.file + "\n" + j.dump();
  auto built = cache.byName.find(name);
  auto seen = cache.inlineSource.find(name);
  // The Ref is tested as well as the entry, because the template may have been destroyed since it
  // was built.
  if (built != cache.byName.end() && built->second && seen != cache.inlineSource.end() &&
      seen->second == source)
    return;
  buildTemplate(name, j, ctx, pointer);
  cache.inlineSource[name] = std::move(source);
}

TemplateRef loadTemplate(const std::string& name, const FileContext* from,
                         const std::string& pointer) {
  auto& cache = templateCache();
  auto it = cache.find(name);
  // The cache comes before the check of the name, so a defined or inline template may have a name,
  // such as "Red door", that could not be a file's.
  if (it != cache.end() && it->second) return {name, it->second};
  // Throws on both paths. The return type is there only so that `return fail(...)` fits this
  // function.
  auto fail = [&](const std::string& what) -> TemplateRef {
    if (from) from->fail(pointer, what);
    throw ContentError("content: " + what);
  };
  if (!safeContentName(name)) return fail("bad template name '" + name + "'");
  auto& loading = templatesLoading();
  // If "a" extends "b" and "b" extends "a", the second request for "a" finds it in the list and
  // reports "a -> b -> a".
  if (std::find(loading.begin(), loading.end(), name) != loading.end()) {
    std::string chain;
    for (auto at = std::find(loading.begin(), loading.end(), name); at != loading.end(); ++at)
      chain += *at + " -> ";
    return fail("template cycle: " + chain + name);
  }
  std::string file = "templates/" + name + ".json";
  std::string text;
  if (!readFile(engine::contentRoot() + "/" + file, text))
    return fail("no template '" + name + "' (" + file + " is missing)");
  loading.push_back(name);
  // Pops the name on every way out, a throw included. Left behind, it would make the next load of
  // this template look like a cycle.
  struct Done {
    ~Done() { templatesLoading().pop_back(); }
  } done;
  // A fresh context: the template does not see the ids of the file that asked for it.
  FileContext ctx{file, {}};
  json j = parseOrFail(text, file);
  SceneObject* root = buildTemplate(name, j, ctx, "");
  return {name, Ref<SceneObject>(root)};
}

bool buildScene(const std::string& text, const std::string& file,
                std::vector<std::unique_ptr<SceneObject>>& out) {
  try {
    json j = parseOrFail(text, file);
    FileContext ctx{file, {}};
    if (!j.is_object()) ctx.fail("", "expected an object with \"objects\"");
    for (auto it = j.begin(); it != j.end(); ++it)
      if (it.key() != "objects" && it.key() != "templates")
        ctx.fail("", "unknown key '" + it.key() + "'");
    if (j.contains("templates")) {
      const json& ts = j["templates"];
      if (!ts.is_object()) ctx.fail("/templates", "expected an object of named templates");
      // Templates are built in sorted order of name, and one can use another of this block only
      // once that one is built. So "B" may extend "A", while "A" asking for "B" gets an earlier
      // cached one or goes to a template file.
      for (auto it = ts.begin(); it != ts.end(); ++it) {
        FileContext tctx{file, {}};
        buildInlineTemplate(it.key(), it.value(), tctx, "/templates/" + jsonPointerToken(it.key()));
      }
    }
    if (!j.contains("objects") || !j["objects"].is_array())
      ctx.fail("/objects", "expected an array of objects");
    // One list and one context serve all root objects, so that a component under one root can
    // refer to an object under a later one.
    std::vector<Pending> pending;
    std::vector<std::unique_ptr<SceneObject>> roots;
    const json& objs = j["objects"];
    for (size_t i = 0; i < objs.size(); ++i)
      roots.push_back(buildObject(objs[i], "/objects/" + std::to_string(i), ctx, pending));
    readPending(pending, ctx);
    // `out` is touched only when everything has succeeded; on an error the objects built so far
    // are freed with `roots`. Templates finished before the error stay cached.
    for (auto& r : roots) out.push_back(std::move(r));
    return true;
  } catch (const ContentError& e) {
    log::error(e.what());
    return false;
  }
}

}  // namespace

void SceneLoader::setContentRoot(std::string root) {
  engine::setContentRoot(std::move(root));
}
const std::string& SceneLoader::contentRoot() {
  return engine::contentRoot();
}

bool SceneLoader::read(const std::string& file, std::vector<std::unique_ptr<SceneObject>>& roots) {
  ENGINE_FAIL_IF(!safeContentName(file), false, "content: bad scene file name '" + file + "'");
  std::string text;
  ENGINE_FAIL_IF(
      !readFile(engine::contentRoot() + "/" + file, text), false,
      "content: " + file + ": cannot read the file (content root " + engine::contentRoot() + ")");
  return buildScene(text, file, roots);
}

bool SceneLoader::readString(std::string_view text, const std::string& name,
                             std::vector<std::unique_ptr<SceneObject>>& roots) {
  // `name` stands in for a file name in error messages and in the recorded source of inline
  // templates.
  return buildScene(std::string(text), name, roots);
}

bool SceneLoader::loadInto(Scene& scene, const std::string& file) {
  std::vector<std::unique_ptr<SceneObject>> roots;
  if (!read(file, roots)) return false;
  // Reached only with every object built and its fields read, so a failed load leaves the scene as
  // it was.
  scene.attachAll(std::move(roots));
  return true;
}

bool SceneLoader::loadFromString(Scene& scene, std::string_view text, const std::string& name) {
  std::vector<std::unique_ptr<SceneObject>> roots;
  if (!readString(text, name, roots)) return false;
  scene.attachAll(std::move(roots));
  return true;
}

bool SceneLoader::readSceneList(const std::string& file, std::vector<std::string>& list) {
  std::string text;
  ENGINE_FAIL_IF(!readFile(engine::contentRoot() + "/" + file, text), false,
                 "content: " + file + ": cannot read the scene list (content root " +
                     engine::contentRoot() + ")");
  try {
    json j = parseOrFail(text, file);
    FileContext ctx{file, {}};
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array())
      ctx.fail("/scenes", "expected an array of scene files");
    // Collected apart, so that an error halfway leaves the caller's list unchanged.
    std::vector<std::string> read;
    for (size_t i = 0; i < j["scenes"].size(); ++i) {
      const json& s = j["scenes"][i];
      if (!s.is_string()) ctx.fail("/scenes/" + std::to_string(i), "expected a file name");
      read.push_back(s.get<std::string>());
    }
    list = std::move(read);
    return true;
  } catch (const ContentError& e) {
    log::error(e.what());
    return false;
  }
}

TemplateRef SceneLoader::getTemplate(const std::string& name) {
  try {
    return loadTemplate(name, nullptr, "");
  } catch (const ContentError& e) {
    log::error(e.what());
    // The failed reference keeps the name that was asked for but has no object.
    return {name, {}};
  }
}

bool SceneLoader::defineTemplate(const std::string& name, std::string_view objectJson) {
  try {
    // Takes the place of the file name in messages, as there is no file.
    std::string where = "template '" + name + "'";
    json j = parseOrFail(std::string(objectJson), where);
    FileContext ctx{where, {}};
    buildTemplate(name, j, ctx, "");
    return true;
  } catch (const ContentError& e) {
    log::error(e.what());
    return false;
  }
}

void SceneLoader::clearTemplates() {
  // Leaves early because templateCacheOfStore needs a store to work on. What follows empties the
  // lookup tables; it does not remove the built objects from the store.
  if (!hasTemplateStore()) return;
  templateCacheOfStore().byName.clear();
  templateCacheOfStore().inlineSource.clear();
  templateCacheOfStore().idPaths.clear();
}

std::string SceneLoader::inspect(Component& c) {
  // No root is set, so references are written as bare object names.
  JsonWriter w;
  c.fields(w);
  json out = {{"type", c.typeName()}, {"enabled", c.enabled()}, {"fields", w.out}};
  return out.dump(2);
}

namespace {
json dumpObject(const SceneObject& o, const SceneObject& root) {
  const Vec3& p = o.localPosition();
  // The dump writes the quaternion itself, w first, which avoids the rounding of angles. The
  // loader reads four numbers as x, y, z, w, so this array is not in its input order.
  const Quat& q = o.localRotation();
  const Vec3& sc = o.localScale();
  json out = {{"name", o.name()},
              {"tag", o.tag()},
              {"active", o.activeSelf()},
              {"position", {p.x, p.y, p.z}},
              {"rotation", {q.w, q.x, q.y, q.z}},
              {"scale", {sc.x, sc.y, sc.z}}};
  json cs = json::array();
  for (const auto& c : o.components()) {
    JsonWriter w;
    // The root stays the same through the recursion, so that references at every depth are written
    // as paths from the same object.
    w.root = &root;
    c->fields(w);
    cs.push_back({{"type", c->typeName()}, {"enabled", c->enabled()}, {"fields", w.out}});
  }
  out["components"] = cs;
  json ch = json::array();
  for (const SceneObject* c : o.children()) ch.push_back(dumpObject(*c, root));
  out["children"] = ch;
  return out;
}
}  // namespace

std::string SceneLoader::dump(const SceneObject& root) {
  return dumpObject(root, root).dump(1);
}

bool SceneLoader::applyFields(Component& c, std::string_view text, const std::string& where) {
  try {
    json j = parseOrFail(std::string(text), where);
    // The context has no ids, so an object reference in `text` can only be null; any id fails as
    // dangling.
    FileContext ctx{where, {}};
    if (!j.is_object()) ctx.fail("", "expected an object of fields");
    JsonReader r(j, "", ctx);
    // Writes straight into the component: if a later field fails, those read before it keep their
    // new values although the result is false.
    c.fields(r);
    r.rejectUnknown({});
    return true;
  } catch (const ContentError& e) {
    log::error(e.what());
    return false;
  }
}

}  // namespace engine
