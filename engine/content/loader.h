// Content: scenes and templates as JSON files (component types by their registered class names).
//
// Scene file:    {"objects": [OBJECT...], "templates": {"name": OBJECT...}}
// Template file: OBJECT                        (content/templates/<name>.json)
// Scene list:    {"scenes": ["scenes/main.json", ...]}
// OBJECT:  {"name": "Tile", "id": "tile1", "tag": "Tile", "active": true,
//           "position": [x,y,z], "rotation": [x,y,z] (Euler degrees), "scale": [x,y,z],
//           "components": [{"type": "BoxCollider", "enabled": true, FIELD: VALUE...}],
//           "children": [OBJECT...]}
//       or  {"template": "units/tank1", "name"..."scale" as above,   (a copy of a template)
//            "set": {"ComponentType": {FIELD: VALUE...},              (a root component)
//                    "Child/Grandchild": {"position"..."id": as above, "Transform": {...},
//                                         "ComponentType": {FIELD: VALUE...},
//                                         "components": [...], "children": [...]}},
//            "add": {"Child/Grandchild": [OBJECT...]},   (appended to that child's children)
//            "remove": ["Child/Grandchild"],             (applied first)
//            "components": [...], "children": [...]}    (appended to the copy's root)
//       A template file may say "extends": "runs/base" where a copy says "template": the base's
//       ids are then its own. Extending goes to any depth; a cycle is refused by name. A path
//       that names no child, or a component the child lacks, is an error. "//" holds a comment.
// Values:  numbers, booleans, strings; [x,y,z] vectors; colours as [r,g,b,a] (0..1, or 0..255
//          for 8-bit colours) or "#RRGGBB[AA]"; enumerations by number or name; an object
//          reference as "id" or "id/child/grandchild" (ids are local to the file) or null; a
//          component reference names the object and takes its first component of the field's
//          type; a template reference is the template's name.
// A malformed file, an unknown component type or field, a value of the wrong kind or a dangling
// reference fails the whole load with "content: FILE: /json/pointer: what was expected".
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/registry.h"
#include "engine/scene/scene.h"

namespace engine {

class SceneLoader {
 public:
  // Folder that content paths are relative to (default: the build's content folder, or the
  // ROLLMERGE_CONTENT environment variable).
  static void setContentRoot(std::string root);
  static const std::string& contentRoot();

  // Builds the objects of a scene file as detached roots, appended to `roots` (the file's
  // "templates" join the current template store). On failure logs one error, appends nothing
  // and returns false. The runtime attaches and wakes what it reads (Runtime::attachLoaded).
  [[nodiscard]] static bool read(const std::string& file,
                                 std::vector<std::unique_ptr<SceneObject>>& roots);
  // The same from JSON text; `name` stands for the file in messages.
  [[nodiscard]] static bool readString(std::string_view json, const std::string& name,
                                       std::vector<std::unique_ptr<SceneObject>>& roots);
  // read, then attach to `scene` and wake (Scene::attachAll); the loop starts them.
  [[nodiscard]] static bool loadInto(Scene& scene, const std::string& file);
  [[nodiscard]] static bool loadFromString(Scene& scene, std::string_view json,
                                           const std::string& name);
  // Reads a scene list file ({"scenes": [...]}) into `list`; false (logged) when bad.
  [[nodiscard]] static bool readSceneList(const std::string& file, std::vector<std::string>& list);

  // The template named `name`, loaded on first use from templates/<name>.json (or registered by
  // defineTemplate / a scene file's "templates"). Logs and returns an empty ref when missing.
  static TemplateRef getTemplate(const std::string& name);
  // Registers a template from JSON text (tests and tools); false on a bad definition.
  [[nodiscard]] static bool defineTemplate(const std::string& name, std::string_view objectJson);
  // Forgets the current runtime's templates by name (each runtime keeps its own).
  static void clearTemplates();

  // The component's declared fields as JSON text (the debug view).
  static std::string inspect(Component& c);
  // The whole tree below `root` as canonical JSON: every object's name, tag, own active flag,
  // local pose, components with every declared field, and children in order; references by
  // their path below `root`. Two trees that dump alike load alike.
  static std::string dump(const SceneObject& root);
  // Applies JSON field values to a live component; false (logged) on an error.
  [[nodiscard]] static bool applyFields(Component& c, std::string_view json,
                                        const std::string& where);
};

}  // namespace engine
