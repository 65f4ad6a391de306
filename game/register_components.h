// The game's component types, registered by class name so content can name them.
#pragma once

namespace game {

// Registers every game component type (harmless when called again). Call it, with
// engine::registerComponents(), before loading content.
void registerComponents();

}  // namespace game
