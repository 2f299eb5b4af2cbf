#pragma once
// The signal work of the audio callbacks: mono mix-down, level, linear
// resampling, the capture gate and encoder, and the playback mix of the
// speakers' jitter rings. Each state is owned by one callback.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "voice/handles.h"
#include "voice/state.h"

namespace voice {

constexpr uint32_t kInternalRate = 48000;
constexpr float kSilenceGate = 0.008f;
constexpr size_t kStartThreshold = 2880;
constexpr size_t kPlaybackMargin = 2;

// Linear interpolation whose position carries from one block to the next.
struct Resampler {
  double step;
  double pos = 0.0;
  // Appends the converted samples of `in` to `out`.
  void process(const float* in, size_t n, std::vector<float>& out);
};

// Replaces `mono` with the average of each group of `channels` samples.
void mix_to_mono(const float* in, size_t n, unsigned channels, std::vector<float>& mono);

// Root mean square, accumulated in 32-bit float in sample order; 0 when empty.
float rms(const float* x, size_t n);

class CaptureState {
 public:
  CaptureState(std::shared_ptr<Shared> shared, CaptureTx tx, unsigned channels, uint32_t rate);
  // Handles one block of interleaved input samples.
  void process(const float* block, size_t n);

 private:
  std::vector<float> mono_;
  std::vector<float> backlog_;
  std::shared_ptr<Shared> shared_;
  CaptureTx tx_;
  unsigned channels_;
  Resampler resampler_;
  uint32_t rate_;
};

class PlaybackState {
 public:
  PlaybackState(std::shared_ptr<Shared> shared, unsigned channels, uint32_t rate);
  // Fills one block of `n` interleaved output samples.
  void fill(float* out, size_t n);

 private:
  std::vector<float> mix_;
  std::vector<float> resampled_;
  std::shared_ptr<Shared> shared_;
  unsigned channels_;
  Resampler resampler_;
  uint32_t rate_;
};

}  // namespace voice
