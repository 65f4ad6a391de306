// Content tools of the executable: the designer's one-line-per-level check of the shipped
// content, and the canonical dump of one template or scene file.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/scene.h"

namespace app {

// Loads the main scene and every level of its LevelManager list and writes one line per level in
// play order ("Level 5: roll, ...", or with `featuresOnly` the level's features); 0 when all
// loaded and no two levels share their features, 1 when any failed to load (the loader's error,
// naming file and JSON pointer, is logged) or two levels are alike (both named in the log).
int checkContent(std::ostream& out, bool featuresOnly = false);
// The tuple that tells levels apart: "(kind, track, N steps, N jars <kinds>, props <kinds>,
// enemies <powers>)". The track is where a roll level's finish stands, or how many solid blocks a
// battle or shot level has; jar powers are given as the unit kind that matches them
// (kindxcount), enemies by their powers, sorted.
std::string levelFeatures(engine::SceneObject& level);
// The least unit kind whose power (2^(kind-1)) reaches `power`; 1 for 1 and less.
int unitKindFor(double power);
// Each later index whose features equal an earlier one's, as (earlier, later).
std::vector<std::pair<size_t, size_t>> sameFeatures(const std::vector<std::string>& features);
// Writes SceneLoader::dump of the template `name` ("runs/steps9"), or of each object of the scene
// file `name` ("scenes/main.json"), to `out`; 1 when it does not load.
int dumpContent(const std::string& name, std::ostream& out);

}  // namespace app
