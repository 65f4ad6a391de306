// What every fuzz target sets up once: no echo of the log, no device, no file of the player's.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/audio/audio.h"
#include "engine/content/loader.h"
#include "engine/platform/analytics.h"
#include "engine/platform/audio.h"
#include "engine/platform/haptics.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/scene/registry.h"
#include "game/register_components.h"

namespace fuzz {
inline void quietSetUp() {
  engine::registerComponents();
  game::registerComponents();
  engine::log::setKeepLimit(64);
  // Errors are the expected outcome for most inputs: keep them, do not print them (unless
  // FUZZ_ECHO is set, to see why a seed is refused).
  if (!std::getenv("FUZZ_ECHO")) engine::log::setEchoLevel(static_cast<engine::LogLevel>(4));
  engine::setCurrentPrefsPath("");
  engine::Analytics::setBackend(nullptr);
  engine::Haptics::setBackend(std::make_unique<engine::RecordingHaptics>());
  engine::Audio::setDevice(nullptr);
  engine::SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
}
}  // namespace fuzz
