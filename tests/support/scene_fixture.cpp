/*
 * Lets tests drive scenes by hand, one frame's end at a time. The loop takes over as main loop
 * while it lives, and an object marked for destruction waits for endFrame to flush it. Requests
 * that need a runtime are recorded as test failures, without stopping the test.
 */
#include "support/scene_fixture.h"

#include "engine/scene/sequence.h"

namespace test {

SceneLoop::SceneLoop() : previousMain_(engine::detail::mainLoop()) {
  // Must stay first: activeScene() returns the front of the list.
  scenes_.push_back(std::make_unique<engine::Scene>(this, "main"));
  templates_ = std::make_unique<engine::Scene>(this, "templates", true);
  engine::detail::setMainLoop(this);
}

SceneLoop::~SceneLoop() {
  // The scenes end while the loop they call back into is still whole.
  for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) it->reset();
  scenes_.clear();
  templates_.reset();
  // Restores the earlier loop only if this one is still current, so a loop installed later keeps
  // its place.
  if (engine::detail::mainLoop() == this) engine::detail::setMainLoop(previousMain_);
}

engine::Scene& SceneLoop::createScene(std::string name) {
  scenes_.push_back(std::make_unique<engine::Scene>(this, std::move(name)));
  // Later additions leave this reference valid, since the vector moves only the owning pointers.
  return *scenes_.back();
}

void SceneLoop::endFrame() {
  // The template store is not flushed here.
  for (auto& s : scenes_) flushDestroyed(*s);
}

void SceneLoop::logHandlerError(engine::Component* c, const char* handler, const char* what) {
  engine::log::error(std::string("scene loop: ") + (c ? c->typeName() : "?") + ": " + handler +
                     ": " + what);
}

void SceneLoop::invoke(engine::Component* c, std::string_view op, float, float, bool) {
  ADD_FAILURE() << c->typeName() << " asked for the delayed call '" << op
                << "', which needs a runtime";
}

void SceneLoop::startSequence(engine::Component* host, engine::Sequence) {
  ADD_FAILURE() << host->typeName() << " started a timed sequence, which needs a runtime";
}

void SceneLoop::markDestroy(engine::SceneObject* o, float delaySeconds) {
  if (delaySeconds > 0) ADD_FAILURE() << "a delayed destroy of '" << o->name() << "' needs time";
  // Even a delay of 2 seconds, already reported as a failure, marks the object now.
  markDestroying(*o);
}

void SceneLoop::markDestroy(engine::Component* c) {
  ADD_FAILURE() << "destroying a lone " << c->typeName() << " is the runtime's";
}

void SceneLoop::attachLoaded(engine::Scene& scene,
                             std::vector<std::unique_ptr<engine::SceneObject>> roots) {
  for (auto& r : roots) scene.attach(std::move(r));
}

void SceneFixture::SetUp() {
  // Keeps an earlier test's entries from satisfying logged().
  engine::log::clear();
  loop_ = std::make_unique<SceneLoop>();
}

void SceneFixture::TearDown() {
  loop_.reset();
  temp_.clear();
}

}  // namespace test
