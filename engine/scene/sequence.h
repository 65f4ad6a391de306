// Timed sequences: C++20 coroutines that wait and resume, hosted by a component.
//
//   engine::Sequence Fade() {
//     co_await engine::waitSeconds(0.25f);      // game time (slowed by the time scale)
//     co_await engine::waitRealSeconds(1.f);    // real time
//     co_await engine::nextFrame();
//   }
//   component->startSequence(Fade());           // the first step runs at once
#pragma once
#include <coroutine>
#include <exception>
#include <utility>

namespace engine {

enum class WaitKind { None, GameSeconds, RealSeconds, Frame };

struct WaitRequest {
  WaitKind kind = WaitKind::None;
  double seconds = 0;
};

class Sequence {
 public:
  struct promise_type {
    WaitRequest wait;
    std::exception_ptr error;
    Sequence get_return_object() {
      return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Sequence() = default;
  explicit Sequence(Handle h) : h_(h) {}
  Sequence(Sequence&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Sequence& operator=(Sequence&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Sequence(const Sequence&) = delete;
  ~Sequence() { reset(); }

  bool valid() const { return bool(h_); }
  Handle release() { return std::exchange(h_, {}); }

 private:
  void reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

struct SequenceWait {
  WaitRequest request;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) noexcept { h.promise().wait = request; }
  void await_resume() const noexcept {}
};

// Waits `seconds` of game time (time that runs at the time scale).
inline SequenceWait waitSeconds(double seconds) {
  return {{WaitKind::GameSeconds, seconds}};
}
// Waits `seconds` of real time (not slowed by the time scale).
inline SequenceWait waitRealSeconds(double seconds) {
  return {{WaitKind::RealSeconds, seconds}};
}
// Waits until the next frame's sequence step.
inline SequenceWait nextFrame() {
  return {{WaitKind::Frame, 0}};
}

}  // namespace engine
