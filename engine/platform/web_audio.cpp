#include <emscripten.h>

#include <algorithm>

#include "engine/platform/audio.h"
#include "engine/platform/log.h"

namespace engine {

namespace {
constexpr double kLeadSeconds = 0.1;      // what the worklet's queue holds ahead
constexpr double kMostLeadSeconds = 0.4;  // after a slow frame, up to this much
}  // namespace

WebAudioDevice::WebAudioDevice() {
  // The context is made at the player's first touch (the page calls rollmergeAudioOpen), not at
  // the start: making one is a long stretch of a slow phone's start, and before a touch the
  // browser would keep it suspended anyway. The worklet's code goes in from a blob: no file of
  // its own to fetch, cache or keep offline.
  int ok = EM_ASM_INT(
      {
        var AC = globalThis.AudioContext || globalThis.webkitAudioContext;
        if (!AC || typeof AudioWorkletNode == 'undefined') return 0;
        var rate = $0;
        Module.rollmergeAudioOpen = function() {
          Module.rollmergeAudioOpen = null;
          var ctx;
          try {
            ctx = new AC({latencyHint : 'interactive', sampleRate : rate});
          } catch (e) {
            ctx = new AC({latencyHint : 'interactive'});
          }
          if (!ctx.audioWorklet) {
            console.warn('[warning] audio: no sound (this browser has no audio worklet)');
            return;
          }
          // (No commas outside brackets here: the C preprocessor would split the block at them.)
          var a = {};
          a.ctx = ctx;
          a.node = null;
          a.played = 0;
          a.peak = 0;
          Module.rollmergeAudio = a;
          var code =
              "class Out extends AudioWorkletProcessor {" +
              "constructor() { super(); this.q = []; this.at = 0; this.played = 0; this.peak = 0;" +
              "  this.step = " + (rate / ctx.sampleRate) + "; this.since = 0;" +
              "  this.port.onmessage = (e) => { this.q.push(e.data); }; }" +
              "process(inputs, outputs) {" + "  const l = outputs[0][0], r = outputs[0][1] || l;" +
              "  for (let i = 0; i < l.length; ++i) {" +
              "    while (this.q.length && this.at * 2 >= this.q[0].length) {" +
              "      this.at -= this.q[0].length / 2; this.q.shift(); }" +
              "    if (!this.q.length) { l[i] = 0; r[i] = 0; continue; }" +
              "    const b = this.q[0], k = Math.floor(this.at) * 2;" +
              "    l[i] = b[k]; r[i] = b[k + 1]; this.at += this.step;" +
              "    this.peak = Math.max(this.peak, Math.abs(l[i]), Math.abs(r[i]));" +
              "    this.played += this.step; }" + "  if ((this.since += l.length) >= 1024) {" +
              "    this.since = 0; this.port.postMessage([this.played, this.peak]); }" +
              "  return true; } }" + "registerProcessor('rollmerge-out', Out);";
          var url = URL.createObjectURL(new Blob([code], {
            type:
              'text/javascript'
          }));
          ctx.audioWorklet.addModule(url)
              .then(function() {
                URL.revokeObjectURL(url);
                var node = new AudioWorkletNode(ctx, 'rollmerge-out',
                                                {numberOfInputs : 0, outputChannelCount : [2]});
                // Frames played from the queue, and the loudest sample heard (the page's tests).
                node.port.onmessage = function(e) {
                  a.played = e.data[0];
                  a.peak = e.data[1];
                };
                node.connect(ctx.destination);
                a.node = node;
              })
              .catch(function(e) {
                console.warn('[warning] audio: no sound (the audio worklet did not load: ' + e +
                             ')');
              });
        };
        return 1;
      },
      AudioMixer::kSampleRate);
  if (!ok) log::warning("audio: no sound (this browser has no audio worklet)");
}

WebAudioDevice::~WebAudioDevice() {
  EM_ASM({
    Module.rollmergeAudioOpen = null;
    var a = Module.rollmergeAudio;
    if (!a) return;
    if (a.node) a.node.disconnect();
    a.ctx.close().catch(function(){});
    Module.rollmergeAudio = null;
  });
}

void WebAudioDevice::update(float realSeconds) {
  if (!(realSeconds > 0)) return;
  // Frames the worklet has not yet played; -1 while it is not playing (no worklet yet, the
  // context suspended before the first touch or while the page is hidden).
  double queued = EM_ASM_DOUBLE(
      {
        var a = Module.rollmergeAudio;
        if (!a || !a.node || a.ctx.state != 'running') return -1;
        return Math.max(0, $0 - a.played);
      },
      sent_);
  if (queued < 0) {
    // Unheard, the voices still end on time; nothing piles up to be heard late.
    pendingFrames_ += double(realSeconds) * AudioMixer::kSampleRate;
    int frames = int(pendingFrames_);
    pendingFrames_ -= frames;
    if (frames > 0) mixer_.mix(nullptr, frames, 0);
    return;
  }
  pendingFrames_ = 0;
  // Enough to last until a frame as long as this one comes again.
  double lead = std::clamp(double(realSeconds) * 1.5, kLeadSeconds, kMostLeadSeconds);
  int frames = int(lead * AudioMixer::kSampleRate - queued);
  if (frames <= 0) return;
  buffer_.assign(size_t(frames) * 2, 0.f);
  mixer_.mix(buffer_.data(), frames, muted_ ? 0.f : 1.f);
  softLimit(buffer_.data(), buffer_.size());
  EM_ASM(
      {
        var a = Module.rollmergeAudio;
        var chunk = HEAPF32.slice($0 >> 2, ($0 >> 2) + $1);
        a.node.port.postMessage(chunk, [chunk.buffer]);
      },
      buffer_.data(), frames * 2);
  sent_ += frames;
}

}  // namespace engine
