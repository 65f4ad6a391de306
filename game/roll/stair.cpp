#include "game/roll/stair.h"

#include "engine/content/loader.h"

namespace game {

ENGINE_REGISTER_COMPONENT(Stair);

}  // namespace game
