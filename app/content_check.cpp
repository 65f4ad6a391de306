#include "app/content_check.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/content/loader.h"
#include "engine/platform/log.h"
#include "engine/runtime/runtime.h"
#include "game/battle/battle_rules.h"
#include "game/battle/drawn_lines.h"
#include "game/battle/prediction.h"
#include "game/battle/shot_battle.h"
#include "game/core/game_manager.h"
#include "game/core/level_manager.h"
#include "game/props/motion_cue.h"
#include "game/props/small_props.h"
#include "game/props/turret.h"
#include "game/props/waypoint_controller.h"
#include "game/roll/jar_break_effect.h"
#include "game/roll/stair.h"

namespace app {
namespace {

template <typename T>
void eachComponent(engine::SceneObject& o, const std::function<void(T&)>& f) {
  if (auto* c = o.getComponent<T>()) f(*c);
  for (engine::SceneObject* ch : o.children()) eachComponent<T>(*ch, f);
}

template <typename T>
int countOf(engine::SceneObject& o) {
  int n = 0;
  eachComponent<T>(o, [&](T&) { ++n; });
  return n;
}

std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string list(const std::vector<double>& xs) {
  std::string out;
  for (double x : xs) out += (out.empty() ? "" : " ") + numberText(x);
  return out;
}

std::string describe(engine::SceneObject& level, int winBonus) {
  std::string kind = "roll";
  if (countOf<game::BattleRules>(level))
    kind = "battle";
  else if (countOf<game::ShotBattle>(level))
    kind = countOf<game::DrawPhysicsLine>(level) ? "drawing" : "cannon";
  std::vector<double> jars;
  eachComponent<game::JarBreakEffect>(level,
                                      [&](game::JarBreakEffect& j) { jars.push_back(j.jarPower); });
  std::string out = kind;
  if (!jars.empty()) {
    out += ", " + std::to_string(jars.size()) + " jars (" + list(jars) + "), strongest " +
           numberText(*std::max_element(jars.begin(), jars.end()));
  }
  if (kind == "roll") {
    std::vector<std::pair<const char*, int>> props = {
        {"carried jar", countOf<game::WaypointController>(level)},
        {"bouncer", countOf<game::Bouncer>(level)},
        {"turret", countOf<game::Turret>(level)},
        {"spinner", countOf<game::Rotator>(level) - countOf<game::Turret>(level)},
        {"moving part", countOf<game::MotionCue>(level)}};
    std::string p;
    for (auto [name, n] : props)
      if (n > 0) p += (p.empty() ? "" : ", ") + std::to_string(n) + " " + name + (n > 1 ? "s" : "");
    out += ", props: " + (p.empty() ? std::string("none") : p);
    int top = 0;
    eachComponent<game::Stair>(level, [&](game::Stair& s) { top = std::max(top, int(s.id)); });
    out += ", finish pay " + std::to_string(int64_t(top) * winBonus) + " (step " +
           std::to_string(top) + " x levelWinBonus " + std::to_string(winBonus) + ")";
  }
  std::vector<double> enemies;
  eachComponent<game::BattleUnit>(level, [&](game::BattleUnit& u) { enemies.push_back(u.power); });
  if (!enemies.empty()) out += ", enemy powers " + list(enemies);
  return out;
}

engine::Component* findIn(std::vector<std::unique_ptr<engine::SceneObject>>& roots,
                          const std::function<engine::Component*(engine::SceneObject&)>& get) {
  for (auto& r : roots) {
    std::vector<engine::SceneObject*> todo{r.get()};
    while (!todo.empty()) {
      engine::SceneObject* o = todo.back();
      todo.pop_back();
      if (engine::Component* c = get(*o)) return c;
      for (engine::SceneObject* ch : o->children()) todo.push_back(ch);
    }
  }
  return nullptr;
}

}  // namespace

int checkContent(std::ostream& out) {
  engine::Runtime rt;
  if (!rt.loadSceneList() || rt.sceneList().empty()) return 1;
  const std::string& file = rt.sceneList().front();
  std::vector<std::unique_ptr<engine::SceneObject>> roots;
  if (!engine::SceneLoader::read(file, roots)) return 1;
  auto* lm = static_cast<game::LevelManager*>(
      findIn(roots, [](engine::SceneObject& o) { return o.getComponent<game::LevelManager>(); }));
  auto* gm = static_cast<game::GameManager*>(
      findIn(roots, [](engine::SceneObject& o) { return o.getComponent<game::GameManager>(); }));
  if (!lm || !gm) {
    engine::log::error("content: " + file + ": no " + (lm ? "GameManager" : "LevelManager") +
                       " component in the main scene");
    return 1;
  }
  if (lm->levels.empty()) {
    engine::log::error("content: " + file + ": LevelManager.levels is empty");
    return 1;
  }
  for (size_t i = 0; i < lm->levels.size(); ++i) {
    const engine::TemplateRef& t = lm->levels[i];
    if (!t) {
      engine::log::error("content: " + file + ": LevelManager.levels/" + std::to_string(i) +
                         ": the level template '" + t.name + "' did not load");
      return 1;
    }
    out << "Level " << i + 1 << ": " << t.name << ": " << describe(*t.get(), gm->levelWinBonus)
        << "\n";
  }
  return 0;
}

int dumpContent(const std::string& name, std::ostream& out) {
  engine::Runtime rt;
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
    std::vector<std::unique_ptr<engine::SceneObject>> roots;
    if (!engine::SceneLoader::read(name, roots)) return 1;
    for (auto& r : roots) out << engine::SceneLoader::dump(*r) << "\n";
    return 0;
  }
  engine::TemplateRef t = engine::SceneLoader::getTemplate(name);
  if (!t) return 1;
  out << engine::SceneLoader::dump(*t.get()) << "\n";
  return 0;
}

}  // namespace app
