#include <emscripten.h>

#include "engine/platform/haptics.h"

namespace engine {

void WebVibrationHaptics::play(HapticEffect effect) {
  std::vector<uint32_t> pattern = patternFor(effect);
  if (pattern.empty()) return;
  EM_ASM(
      {
        if (!globalThis.navigator || !navigator.vibrate) return;
        var p = [];
        for (var i = 0; i < $1; ++i) p.push(HEAPU32[($0 >> 2) + i]);
        try {
          navigator.vibrate(p);
        } catch (e) {
          // Refused before the player's first touch: nothing to feel yet.
        }
      },
      pattern.data(), int(pattern.size()));
}

}  // namespace engine
