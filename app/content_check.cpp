/*
 * Walks the level templates of the main scene and writes one line of text about each, then fails
 * if two levels come out the same. checkContent loads the first scene of the list, finds the level
 * manager and the game manager in it, and turns each level into a features string that
 * sameFeatures compares. The printed line is either that string or the longer one from describe,
 * but the comparison uses the features in both cases. Both texts are built by walking a level's
 * object tree and counting components by type. dumpContent stands apart and writes out one scene
 * file or template.
 */
#include "app/content_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/content/loader.h"
#include "engine/physics/physics.h"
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

// Visits the object itself before its children, depth first, and calls `f` at most once per
// object, so two components of one type on the same object count as one.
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

// The stream's default format keeps six significant digits and drops trailing zeros: 4 gives "4",
// 1000000 gives "1e+06". Powers that differ only past the sixth digit therefore read alike in the
// features.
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

// The order of the tests decides: battle rules win over a shot battle, and line drawing matters
// only where there is a shot battle. A level with neither is a roll, even an empty one.
std::string kindOf(engine::SceneObject& level) {
  if (countOf<game::BattleRules>(level)) return "battle";
  if (countOf<game::ShotBattle>(level))
    return countOf<game::DrawPhysicsLine>(level) ? "drawing" : "cannon";
  return "roll";
}

// "k7x2 k9x4": how many of the powers each unit kind is the least to match.
std::string kindCounts(const std::vector<double>& powers) {
  // An ordered map, so the kinds come out ascending whatever order the jars stand in: powers 4, 1,
  // 4 give "k1x1 k3x2".
  std::map<int, int> n;
  for (double p : powers) ++n[unitKindFor(p)];
  std::string out;
  for (auto [k, c] : n)
    out += (out.empty() ? "k" : " k") + std::to_string(k) + "x" + std::to_string(c);
  return out.empty() ? "none" : out;
}

// The search starts at the object itself, so one that carries the component counts as under it.
template <typename T>
bool under(engine::SceneObject* o) {
  for (; o; o = o->parent())
    if (o->getComponent<T>()) return true;
  return false;
}

// Enemies as their powers, sorted: a battle is its enemies.
std::string enemyPowers(std::vector<double> powers) {
  // Sorts its own copy, so the caller's list keeps its order and two levels with the same enemies
  // placed in another order give the same text.
  std::sort(powers.begin(), powers.end());
  return powers.empty() ? "none" : list(powers);
}

bool underEnemy(engine::SceneObject* o) {
  return under<game::BattleUnit>(o);
}

std::string describe(engine::SceneObject& level, int winBonus) {
  const std::string kind = kindOf(level);
  std::vector<double> jars;
  eachComponent<game::JarBreakEffect>(level,
                                      [&](game::JarBreakEffect& j) { jars.push_back(j.jarPower); });
  std::string out = kind;
  if (!jars.empty()) {
    out += ", " + std::to_string(jars.size()) + " jars (" + list(jars) + "), strongest " +
           numberText(*std::max_element(jars.begin(), jars.end()));
  }
  if (kind == "roll") {
    // One rotator is taken off for each turret, so 3 rotators and 1 turret show as 2 spinners.
    // Counts of zero or less are left out below.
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
    // Widened to 64 bits before the multiplication, so a large bonus can't overflow an int. The
    // highest step id sets the pay: id 10 with a bonus of 50 gives 500, and a level without stairs
    // gives 0.
    out += ", finish pay " + std::to_string(int64_t(top) * winBonus) + " (step " +
           std::to_string(top) + " x levelWinBonus " + std::to_string(winBonus) + ")";
  }
  std::vector<double> enemies;
  eachComponent<game::BattleUnit>(level, [&](game::BattleUnit& u) { enemies.push_back(u.power); });
  if (!enemies.empty()) out += ", enemy powers " + list(enemies);
  return out;
}

// Depth first with its own stack; the last child is looked at first, so with several matches the
// one found need not be the first in the tree. The result points into `roots`, which must outlive
// it.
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

// The smallest kind k whose 2^(k-1) is at least `power`: for 5 it passes 1, 2 and 4, stops at 8
// and returns 4. An exact power of two matches its own kind (8 also gives 4), and 1 or less gives
// 1.
int unitKindFor(double power) {
  int kind = 1;
  while (std::ldexp(1.0, kind - 1) < power) ++kind;
  return kind;
}

std::string levelFeatures(engine::SceneObject& level) {
  const std::string kind = kindOf(level);
  std::string track = "-";
  int steps = 0;
  if (kind == "roll") {
    steps = countOf<game::Stair>(level);
    // The track's length: where its finish stands.
    eachComponent<engine::Collider>(level, [&](engine::Collider& c) {
      if (c.isTrigger() && c.object()->compareTag("Finish")) {
        std::ostringstream s;
        // Rounded to a tenth, so 123.456 reads as 123.5 and finishes that differ by less can
        // compare equal. With several finish triggers the last one visited stands.
        s << "finish z " << std::round(c.object()->position().z * 10) / 10;
        track = s.str();
      }
    });
  } else {
    int blocks = 0;
    eachComponent<engine::Collider>(level, [&](engine::Collider& c) {
      // Solid colliders only: triggers, the ground and the enemies' own bodies don't count as
      // blocks.
      if (!c.isTrigger() && !underEnemy(c.object()) && !c.object()->compareTag("Ground")) ++blocks;
    });
    track = std::to_string(blocks) + " blocks";
  }
  std::vector<double> jars, enemies;
  eachComponent<game::JarBreakEffect>(level,
                                      [&](game::JarBreakEffect& j) { jars.push_back(j.jarPower); });
  eachComponent<game::BattleUnit>(level, [&](game::BattleUnit& u) { enemies.push_back(u.power); });
  // The enemies' own guns are the enemies, counted there.
  std::map<std::string, int> props;
  auto prop = [&](engine::Component& c, const char* name) {
    if (!underEnemy(c.object())) ++props[name];
  };
  eachComponent<game::WaypointController>(level, [&](auto& c) { prop(c, "carried"); });
  eachComponent<game::Bouncer>(level, [&](auto& c) { prop(c, "bouncer"); });
  eachComponent<game::Turret>(level, [&](auto& c) { prop(c, "turret"); });
  eachComponent<game::Rotator>(level, [&](auto& c) {
    // A rotator on or below a turret belongs to that turret, which is already counted.
    if (!under<game::Turret>(c.object())) prop(c, "spinner");
  });
  // Cues of other types stay out of the features, though describe counts them all as moving parts.
  eachComponent<game::MotionCue>(level, [&](game::MotionCue& m) {
    if (m.type == game::MotionCue::Type::FollowPath) prop(m, "sweeper");
    if (m.type == game::MotionCue::Type::Rotate) prop(m, "turner");
  });
  std::string p;
  for (auto [name, n] : props)
    if (n > 0) p += (p.empty() ? "" : " ") + name + "x" + std::to_string(n);
  return "(" + kind + ", " + track + ", " + std::to_string(steps) + " steps, " +
         std::to_string(jars.size()) + " jars " + kindCounts(jars) + ", props " +
         (p.empty() ? "none" : p) + ", enemies " + enemyPowers(enemies) + ")";
}

// Pairs each repeat with the first level that had the same text, not with the one before it: A, B,
// A, A gives (0, 2) and (0, 3).
std::vector<std::pair<size_t, size_t>> sameFeatures(const std::vector<std::string>& features) {
  std::vector<std::pair<size_t, size_t>> out;
  std::map<std::string, size_t> first;
  for (size_t i = 0; i < features.size(); ++i) {
    // emplace leaves an existing entry alone, so `at` still holds the first index when the text is
    // a repeat.
    auto [at, fresh] = first.emplace(features[i], i);
    if (!fresh) out.emplace_back(at->second, i);
  }
  return out;
}

int checkContent(std::ostream& out, bool featuresOnly) {
  engine::Runtime rt;
  if (!rt.loadSceneList() || rt.sceneList().empty()) return 1;
  const std::string& file = rt.sceneList().front();
  std::vector<std::unique_ptr<engine::SceneObject>> roots;
  if (!engine::SceneLoader::read(file, roots)) return 1;
  // The cast holds because the search returns only what getComponent gave for this very type.
  auto* lm = static_cast<game::LevelManager*>(
      findIn(roots, [](engine::SceneObject& o) { return o.getComponent<game::LevelManager>(); }));
  auto* gm = static_cast<game::GameManager*>(
      findIn(roots, [](engine::SceneObject& o) { return o.getComponent<game::GameManager>(); }));
  if (!lm || !gm) {
    engine::log::error("content: " + file + ": no " + (lm ? "GameManager" : "LevelManager") +
                       " component in the main scene");
    return 1;
  }
  // An empty list has no duplicates and would otherwise pass.
  if (lm->levels.empty()) {
    engine::log::error("content: " + file + ": LevelManager.levels is empty");
    return 1;
  }
  std::vector<std::string> features;
  for (size_t i = 0; i < lm->levels.size(); ++i) {
    const engine::TemplateRef& t = lm->levels[i];
    // Stops at the first template that didn't load; the lines of the levels before it are already
    // written.
    if (!t) {
      engine::log::error("content: " + file + ": LevelManager.levels/" + std::to_string(i) +
                         ": the level template '" + t.name + "' did not load");
      return 1;
    }
    features.push_back(levelFeatures(*t.get()));
    out << "Level " << i + 1 << ": " << t.name << ": "
        << (featuresOnly ? features.back() : describe(*t.get(), gm->levelWinBonus)) << "\n";
  }
  // Two levels alike teach the player nothing new the second time.
  const auto same = sameFeatures(features);
  for (auto [a, b] : same)
    engine::log::error("content: " + file + ": Level " + std::to_string(a + 1) + " (" +
                       lm->levels[a].name + ") and Level " + std::to_string(b + 1) + " (" +
                       lm->levels[b].name + ") share the features " + features[a]);
  return same.empty() ? 0 : 1;
}

int dumpContent(const std::string& name, std::ostream& out) {
  engine::Runtime rt;
  // The length test keeps the subtraction from wrapping on short names. A name ending in ".json"
  // is read as a scene file with all its roots dumped; anything else, a bare ".json" included, is
  // looked up as a template.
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
