#pragma once
// The two ends that tie the audio engine to a session: the stop handle that
// ends the engine when used or released, and the capture channel's sending
// end, which closes the channel when released.

#include <memory>

#include "core/runtime.h"
#include "voice/protocol.h"

namespace voice {

using CaptureChannel = core::Channel<Bytes>;

class AudioStop {
 public:
  explicit AudioStop(std::shared_ptr<core::Signal> signal) : signal_(std::move(signal)) {}
  AudioStop(AudioStop&&) = default;
  AudioStop& operator=(AudioStop&& other) {
    stop();
    signal_ = std::move(other.signal_);
    return *this;
  }
  ~AudioStop() { stop(); }
  void stop() {
    if (signal_) signal_->notify();
    signal_.reset();
  }

 private:
  std::shared_ptr<core::Signal> signal_;
};

class CaptureTx {
 public:
  explicit CaptureTx(std::shared_ptr<CaptureChannel> ch) : ch_(std::move(ch)) {}
  CaptureTx(CaptureTx&&) = default;
  CaptureTx& operator=(CaptureTx&&) = delete;
  ~CaptureTx() {
    if (ch_) ch_->close();
  }
  // Answers false when the channel is closed; the datagram is then dropped.
  bool send(Bytes datagram) const { return ch_->send(std::move(datagram)); }

 private:
  std::shared_ptr<CaptureChannel> ch_;
};

}  // namespace voice
