#include "game/roll/stair.h"

#include "engine/content/loader.h"

namespace game {}  // namespace game
