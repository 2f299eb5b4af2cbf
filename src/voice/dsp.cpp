/*
 * Turns microphone blocks into mu-law datagrams and speaker rings into output blocks. Capture
 * averages the channels to mono, records the level, converts to 48000 Hz and cuts the backlog into
 * fixed frames, which are gated, numbered and sent. Playback goes the other way: it mixes the
 * playing rings at 48000 Hz, converts to the device rate and copies the mono result to each
 * channel. Samples and positions left over from one block carry into the next, so blocks must
 * arrive in stream order.
 */
#include "voice/dsp.h"

#include <algorithm>
#include <cmath>

namespace voice {

void Resampler::process(const float* in, size_t n, std::vector<float>& out) {
  if (n == 0) return;
  while (pos < double(n)) {
    size_t i = size_t(std::floor(pos));
    float a = in[i];
    float b = i + 1 < n ? in[i + 1] : in[n - 1];
    float t = float(pos - double(i));
    out.push_back((b - a) * t + a);
    pos += step;
  }
  // Keeps the overshoot as the start in the next block. With step 1.5 and 4 samples the positions
  // are 0, 1.5 and 3, and 4.5 - 4 leaves 0.5.
  pos -= double(n);
}

void mix_to_mono(const float* in, size_t n, unsigned channels, std::vector<float>& mono) {
  mono.clear();
  for (size_t i = 0; i < n; i += channels) {
    float sum = 0.0f;
    for (size_t k = i; k < std::min(n, i + channels); ++k) sum += in[k];
    // A short last group is still divided by the full channel count, so a lone 0.6 in stereo gives
    // 0.3.
    mono.push_back(sum / float(channels));
  }
}

float rms(const float* x, size_t n) {
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / float(std::max<size_t>(n, 1)));
}

CaptureState::CaptureState(std::shared_ptr<Shared> shared, CaptureTx tx, unsigned channels,
                           uint32_t rate)
    : shared_(std::move(shared)),
      tx_(std::move(tx)),
      channels_(channels),
      resampler_{double(rate) / kInternalRate},
      rate_(rate) {
  mono_.reserve(4096);
  backlog_.reserve(48000);
}

void CaptureState::process(const float* block, size_t n) {
  mix_to_mono(block, n, channels_, mono_);
  shared_->set_mic_level(rms(mono_.data(), mono_.size()));
  if (rate_ == kInternalRate)
    backlog_.insert(backlog_.end(), mono_.begin(), mono_.end());
  else
    resampler_.process(mono_.data(), mono_.size(), backlog_);

  size_t used = 0;
  for (; backlog_.size() - used >= kFrameSamples; used += kFrameSamples) {
    const float* frame = backlog_.data() + used;
    // Skipped frames still advance `used`, so muted or quiet audio is discarded rather than sent
    // later, and it takes no sequence number.
    if (shared_->muted.load(std::memory_order_relaxed)) continue;
    if (rms(frame, kFrameSamples) < kSilenceGate) continue;
    uint16_t seq = shared_->next_seq.fetch_add(1, std::memory_order_relaxed);
    Bytes datagram(kAudioDatagram);
    datagram[0] = PKT_AUDIO;
    datagram[1] = uint8_t(seq >> 8);
    datagram[2] = uint8_t(seq);
    for (size_t i = 0; i < kFrameSamples; ++i) datagram[3 + i] = mulaw_encode(frame[i]);
    tx_.send(std::move(datagram));
  }
  backlog_.erase(backlog_.begin(), backlog_.begin() + ptrdiff_t(used));
}

PlaybackState::PlaybackState(std::shared_ptr<Shared> shared, unsigned channels, uint32_t rate)
    : shared_(std::move(shared)),
      channels_(channels),
      resampler_{double(kInternalRate) / rate},
      rate_(rate) {
  mix_.reserve(8192);
  resampled_.reserve(8192);
}

void PlaybackState::fill(float* out, size_t n) {
  size_t frames = n / channels_;
  // Rounds up so the mix covers the block: 480 frames at 44100 Hz need 522.4, so 523 samples, plus
  // the margin of 2.
  double need_f = std::ceil(double(frames) * double(kInternalRate) / double(rate_));
  size_t need = need_f > 0 ? size_t(need_f) : 0;
  mix_.assign(need + kPlaybackMargin, 0.0f);

  if (!shared_->deafened.load(std::memory_order_relaxed)) {
    std::lock_guard lock(shared_->speakers_mu);
    for (auto& [id, s] : shared_->speakers) {
      // A speaker that ran dry stays silent until 2880 samples, 60 ms, are queued again; this
      // keeps a thin ring from stuttering.
      if (!s.playing) {
        if (s.ring.size() < kStartThreshold) continue;
        s.playing = true;
      }
      for (float& m : mix_) {
        if (s.ring.empty()) {
          s.playing = false;
          break;
        }
        m = s.ring.pop_front() * s.gain + m;
      }
    }
  }

  resampled_.clear();
  if (rate_ == kInternalRate)
    resampled_.insert(resampled_.end(), mix_.begin(),
                      mix_.begin() + ptrdiff_t(std::min(mix_.size(), frames)));
  else
    resampler_.process(mix_.data(), mix_.size(), resampled_);

  for (size_t k = 0, i = 0; i < n; ++k, i += channels_) {
    float v = k < resampled_.size() ? resampled_[k] : 0.0f;
    v = std::clamp(v, -1.0f, 1.0f);
    for (size_t c = i; c < std::min(n, i + channels_); ++c) out[c] = v;
  }
}

}  // namespace voice
