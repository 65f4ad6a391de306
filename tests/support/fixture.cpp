#include "support/fixture.h"

#include "engine/platform/analytics.h"
#include "engine/platform/haptics.h"
#include "engine/platform/prefs.h"
#include "engine/platform/random.h"
#include "engine/scene/registry.h"

// Each suite builds the fixture with what it links: the game's suites register every component
// and reset the sound; an engine suite registers the component lists of the modules it links
// (ROLLMERGE_TEST_WITH_<MODULE>), and the sound's suites reset the sound; the suites at or below
// the runtime need neither.
#if ROLLMERGE_TEST_WITH_GAME
#define ROLLMERGE_TEST_WITH_REGISTRATION 1
#define ROLLMERGE_TEST_WITH_AUDIO 1
#include "game/register_components.h"
#endif
#if ROLLMERGE_TEST_WITH_AUDIO
#include "engine/audio/audio.h"
#endif
#if ROLLMERGE_TEST_WITH_PHYSICS
#include "engine/physics/physics.h"
#endif
#if ROLLMERGE_TEST_WITH_UI
#include "engine/ui/ui.h"
#endif
#if ROLLMERGE_TEST_WITH_RENDER
#include "engine/render/render.h"
#endif
#if ROLLMERGE_TEST_WITH_TWEEN
#include "engine/tween/tween.h"
#endif

namespace test {

void EngineTest::SetUp() {
  engine::log::clear();
#if ROLLMERGE_TEST_WITH_REGISTRATION
  engine::registerComponents();
#endif
#if ROLLMERGE_TEST_WITH_AUDIO
  engine::registerAudioComponents();
#endif
#if ROLLMERGE_TEST_WITH_PHYSICS
  engine::registerPhysicsComponents();
#endif
#if ROLLMERGE_TEST_WITH_UI
  engine::registerUiComponents();
#endif
#if ROLLMERGE_TEST_WITH_RENDER
  engine::registerRenderComponents();
#endif
#if ROLLMERGE_TEST_WITH_TWEEN
  engine::registerTweenComponents();
#endif
#if ROLLMERGE_TEST_WITH_GAME
  game::registerComponents();
#endif
  engine::SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  // Every test starts from an empty in-memory store, recorders and a fixed seed.
  engine::setCurrentPrefsPath("");
  engine::Analytics::shutdown();
  engine::Analytics::setPlatform(engine::DevicePlatform::Desktop);
  engine::Analytics::setBackend(std::make_unique<engine::RecordingAnalytics>());
  engine::Haptics::setBackend(std::make_unique<engine::RecordingHaptics>());
  engine::Haptics::setEnabled(true);
  engine::seedRandom(1);
#if ROLLMERGE_TEST_WITH_AUDIO
  engine::Audio::setDevice(nullptr);
  engine::Audio::setMuted(false);
  engine::AudioClip::clearCache();
#endif
  runtime_ = std::make_unique<engine::Runtime>();
}

void EngineTest::TearDown() {
  runtime_.reset();
  engine::SceneLoader::clearTemplates();
  temp_.clear();
}

engine::RecordingAnalytics& EngineTest::analytics() {
  // The cast is unchecked, so it holds only while the backend from SetUp is still installed.
  return *static_cast<engine::RecordingAnalytics*>(engine::Analytics::backend());
}
engine::RecordingHaptics& EngineTest::haptics() {
  return *static_cast<engine::RecordingHaptics*>(engine::Haptics::backend());
}

bool EngineTest::load(std::string_view json) {
  return engine::SceneLoader::loadFromString(scene(), json, "inline");
}

void EngineTest::advanceRealTime(float seconds) {
  float scale = runtime_->timeScale();
  // The previous scale is put back afterwards, so a game paused at 0 stays paused.
  runtime_->setTimeScale(0);
  runtime_->simulate(seconds, frameTime);
  runtime_->setTimeScale(scale);
}

}  // namespace test
