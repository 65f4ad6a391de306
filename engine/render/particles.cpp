/*
 * Emits, ages and moves particles on the CPU, and works out their colour, size and world position
 * for drawing. play resets the cycle and fires the bursts due at once; tick then feeds the frame's
 * game time to simulate, which emits along the cycle before moving what is alive. Positions are
 * kept in world or object space according to simulateInWorldSpace, which is read at emission, in
 * simulation and on conversion, so changing it with live particles reinterprets their stored
 * positions.
 */
#include <algorithm>
#include <cmath>

#include "engine/render/render.h"

namespace engine {

namespace {
constexpr float kGravity = 9.81f;
constexpr float kPi = 3.14159265358979f;

// Each system gets its own stream so effects never draw from the game's shared random values.
uint64_t nextParticleSeed() {
  // The seed depends only on how many were handed out before, so systems started in the same order
  // get the same streams in every run.
  static uint64_t counter = 0;
  uint64_t z = (++counter) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  return z ^ (z >> 27);
}

Color mix(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}
}  // namespace

void ParticleSystem::Burst::fields(FieldVisitor& v) {
  v.field("time", time);
  v.field("count", count);
}

ParticleSystem::ParticleSystem() = default;
ParticleSystem::ParticleSystem(const ParticleSystem& o) = default;

void ParticleSystem::fields(FieldVisitor& v) {
  v.field("duration", duration);
  v.field("looping", looping);
  v.field("playOnAwake", playOnAwake);
  v.field("startLifetime", startLifetime);
  v.field("startSpeed", startSpeed);
  v.field("startSize", startSize);
  v.field("endSizeScale", endSizeScale);
  v.field("startColor", startColor);
  v.field("endColor", endColor);
  v.field("palette", palette);
  v.field("gravityModifier", gravityModifier);
  v.field("rateOverTime", rateOverTime);
  v.field("bursts", bursts);
  v.field("maxParticles", maxParticles);
  // The labels follow the order of Shape's enumerators, so a new shape needs its label in the same
  // place.
  v.enumField("shape", shape, {"Cone", "Sphere"});
  v.field("shapeAngle", shapeAngle);
  v.field("shapeRadius", shapeRadius);
  v.field("simulateInWorldSpace", simulateInWorldSpace);
  v.field("material", material_);
  v.op("Play", [this] { play(); });
  v.op("Stop", [this] { stop(); });
}

void ParticleSystem::onEnable() {
  if (playOnAwake && !state_->playing) play();
}

void ParticleSystem::play() {
  State& s = *state_;
  // Reseeds only from rest; a restart with particles still alive carries on with the current
  // stream.
  if (s.particles.empty() && !s.playing) s.random.seed(nextParticleSeed());
  s.playing = true;
  s.emitting = true;
  s.time = 0;
  s.emitCarry = 0;
  s.nextBurst = 0;
  // nextBurst walks the list once and stops at the first burst not yet due, so an early burst
  // behind a later one would be held up. The stable sort keeps bursts of equal time in their
  // listed order.
  std::stable_sort(bursts.begin(), bursts.end(),
                   [](const Burst& a, const Burst& b) { return a.time < b.time; });
  // Bursts at time 0 leave at once, so the effect shows in the frame it was started.
  while (s.nextBurst < bursts.size() && bursts[s.nextBurst].time <= 0)
    emit(bursts[s.nextBurst++].count);
}

void ParticleSystem::stop(bool clearParticles) {
  state_->playing = false;
  state_->emitting = false;
  if (clearParticles) clear();
}

void ParticleSystem::clear() {
  state_->particles.clear();
}

// Particles over the cap are dropped, not postponed: with 980 of 1000 alive, emit(50) adds 20. A
// zero or negative count adds none.
void ParticleSystem::emit(int count) {
  State& s = *state_;
  for (int i = 0; i < count && int(s.particles.size()) < std::max(0, maxParticles); ++i) emitOne(s);
}

void ParticleSystem::emitOne(State& s) {
  Vec3 dir, pos;
  if (shape == Shape::Sphere) {
    // An even height plus an even angle spreads directions evenly over the sphere; the max keeps
    // rounding from giving sqrt a negative number.
    float z = s.random.range(-1, 1), a = s.random.range(0, 2 * kPi);
    float r = std::sqrt(std::max(0.f, 1 - z * z));
    dir = {r * std::cos(a), z, r * std::sin(a)};
    pos = dir * (shapeRadius * s.random.value());
  } else {
    float theta = glm::radians(std::clamp(shapeAngle, 0.f, 180.f)) * s.random.value();
    float phi = s.random.range(0, 2 * kPi);
    dir = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
    // The square root spreads points evenly over the disc's area: a draw of 0.25 lands at half the
    // radius.
    float rr = shapeRadius * std::sqrt(s.random.value());
    float pa = s.random.range(0, 2 * kPi);
    pos = {rr * std::cos(pa), 0, rr * std::sin(pa)};
  }
  Particle p;
  if (simulateInWorldSpace && object()) {
    Quat rot = object()->rotation();
    p.position = object()->position() + rot * pos;
    p.velocity = rot * dir * startSpeed;
  } else {
    p.position = pos;
    p.velocity = dir * startSpeed;
  }
  // The floor keeps age / lifetime from dividing by zero.
  p.lifetime = std::max(1e-3f, startLifetime);
  p.size = startSize;
  // With three colours a draw of 0.5 gives int(1.5), index 1; the min covers a draw of exactly 1.
  if (!palette.empty())
    p.paletteIndex =
        std::min(int32_t(palette.size()) - 1, int32_t(s.random.value() * float(palette.size())));
  s.particles.push_back(p);
}

void ParticleSystem::simulate(float dt) {
  State& s = *state_;
  if (dt <= 0) return;
  if (s.emitting) {
    // Without a floor, a looping system of zero duration would never use up the frame.
    float cycle = std::max(1e-3f, duration);
    float remaining = dt;
    // Walk the frame through cycle ends so bursts of every cycle fire.
    while (remaining > 0 && s.emitting) {
      // With a 5 s cycle at 4.9 s, a frame of 0.3 s takes a step of 0.1 to the end, then one of
      // 0.2 in the next cycle if looping.
      float stepT = std::min(remaining, cycle - s.time);
      float end = s.time + stepT;
      while (s.nextBurst < bursts.size() && bursts[s.nextBurst].time <= end)
        emit(bursts[s.nextBurst++].count);
      // Fractions carry over: at 10 per second and 0.016 s frames, 0.16 is added each time, so the
      // seventh frame reaches 1.12, emits one and keeps 0.12.
      s.emitCarry += rateOverTime * stepT;
      int n = int(s.emitCarry);
      if (n > 0) {
        emit(n);
        s.emitCarry -= float(n);
      }
      s.time = end;
      remaining -= stepT;
      if (s.time >= cycle) {
        if (looping) {
          s.time = 0;
          s.nextBurst = 0;
        } else {
          s.emitting = false;
        }
      }
    }
  }
  Vec3 g{0, -kGravity * gravityModifier, 0};
  // Local particles are rotated with the object when drawn, so gravity is turned the opposite way
  // first and still pulls straight down in the world.
  if (!simulateInWorldSpace && object()) g = glm::inverse(object()->rotation()) * g;
  auto& ps = s.particles;
  for (size_t i = 0; i < ps.size();) {
    Particle& p = ps[i];
    p.age += dt;
    if (p.age >= p.lifetime) {
      // The last particle fills the gap, so removal is cheap but order is not kept; i stays put so
      // that the moved one is updated too.
      p = ps.back();
      ps.pop_back();
      continue;
    }
    p.velocity += g * dt;
    p.position += p.velocity * dt;
    ++i;
  }
  if (s.playing && !s.emitting && ps.empty()) s.playing = false;
}

void ParticleSystem::tick() {
  // Particles left after stop() still need simulating, although playing is already false.
  if (state_->playing || !state_->particles.empty()) simulate(Runtime::of(*this)->deltaTime());
}

Color ParticleSystem::colorOf(const Particle& p) const {
  Color c = mix(startColor, endColor, std::clamp(p.age / p.lifetime, 0.f, 1.f));
  // The index is checked again because the palette can shrink while particles live.
  if (p.paletteIndex >= 0 && size_t(p.paletteIndex) < palette.size()) {
    const Color& k = palette[size_t(p.paletteIndex)];
    c = {k.r, k.g, k.b, k.a * c.a};
  }
  const Color& m = material_.color;
  return {c.r * m.r, c.g * m.g, c.b * m.b, c.a * m.a};
}

float ParticleSystem::sizeOf(const Particle& p) const {
  float t = std::clamp(p.age / p.lifetime, 0.f, 1.f);
  return p.size * (1 + (endSizeScale - 1) * t);
}

Vec3 ParticleSystem::worldPositionOf(const Particle& p) const {
  if (simulateInWorldSpace || !object()) return p.position;
  return object()->position() + object()->rotation() * p.position;
}

}  // namespace engine
