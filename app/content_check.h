// Content tools of the executable: the designer's one-line-per-level check of the shipped
// content, and the canonical dump of one template or scene file.
#pragma once
#include <ostream>
#include <string>

namespace app {

// Loads the main scene and every level of its LevelManager list and writes one line per level in
// play order ("Level 5: roll, ..."); 0 when all loaded, 1 (the loader's error, naming file and
// JSON pointer, is logged) when any failed.
int checkContent(std::ostream& out);
// Writes SceneLoader::dump of the template `name` ("runs/steps9"), or of each object of the scene
// file `name` ("scenes/main.json"), to `out`; 1 when it does not load.
int dumpContent(const std::string& name, std::ostream& out);

}  // namespace app
