// Timed sequences live with the component that hosts them (engine/scene/sequence.h).
#pragma once
#include "engine/scene/sequence.h"
