// Where content files live: the folder that content paths ("scenes/main.json",
// "sounds/pop.wav") are relative to.
#pragma once
#include <string>

namespace engine {

// The content folder: the ROLLMERGE_CONTENT environment variable, else the build's content
// folder, until setContentRoot.
const std::string& contentRoot();
void setContentRoot(std::string root);

}  // namespace engine
