// The game's component types, registered by class name so content can name them.
#pragma once
#include <cstddef>

namespace game {

// Registers every game component type (harmless when called again). Call it, with
// engine::registerComponents(), before loading content.
void registerComponents();
// One part of registerComponents (a few modules' types; `part` from 0), for a caller that spreads
// the list over several frames; returns how many parts there are (calling with one past them
// registers nothing).
size_t registerComponentsPart(size_t part);

}  // namespace game
