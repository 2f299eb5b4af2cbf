/*
 * Lists ALSA's PCM devices, picks a configuration for one and runs a stream on it. A stream is
 * built first, which opens and configures the device, and play then starts a thread that moves
 * samples between the device and the data callback. That thread reports errors it cannot recover
 * from and keeps trying until the destructor stops it. Both callbacks run on it, so they must not
 * destroy the stream.
 */
#include "voice/alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <mutex>

#include "core/text.h"

namespace voice::alsa {
namespace {

// ALSA's own diagnostics stay off standard error: every failure reaches the caller as a text.
void quiet(const char*, int, const char*, int, const char*, ...) {}

void init() {
  // The handler is global to the ALSA library, so it is set once per process, before the first
  // real call.
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quiet); });
}

snd_pcm_stream_t stream_of(Direction d) {
  return d == Direction::input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// ALSA answers negative errno values for system failures; those read in Turkish.
std::string error_text(int rc) {
  // Codes from SND_ERROR_BEGIN up are ALSA's own; -EBUSY, for instance, is below it and is looked
  // up as 16.
  if (rc < 0 && -rc < SND_ERROR_BEGIN) return core::os_error_description(-rc);
  return snd_strerror(rc);
}

}  // namespace

std::vector<Device> list_devices() {
  init();
  std::vector<Device> out;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return out;
  for (void** h = hints; *h; ++h) {
    Device d;
    if (char* name = snd_device_name_get_hint(*h, "NAME")) {
      d.name = name;
      free(name);
    }
    char* io = snd_device_name_get_hint(*h, "IOID");
    // ALSA leaves IOID out for a device that serves both directions, so an empty text sets both
    // flags, while "Input" sets input alone.
    std::string ioid = io ? io : "";
    free(io);
    d.input = ioid.empty() || ioid == "Input";
    d.output = ioid.empty() || ioid == "Output";
    out.push_back(std::move(d));
  }
  snd_device_name_free_hint(hints);
  return out;
}

std::optional<std::string> default_device(Direction dir) {
  init();
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so a device in use fails at once instead of holding the caller.
  if (snd_pcm_open(&pcm, "default", stream_of(dir), SND_PCM_NONBLOCK) < 0) return std::nullopt;
  snd_pcm_close(pcm);
  return "default";
}

core::Result<StreamConfig> default_config(const std::string& name, Direction dir) {
  init();
  snd_pcm_t* pcm = nullptr;
  int rc = snd_pcm_open(&pcm, name.c_str(), stream_of(dir), SND_PCM_NONBLOCK);
  if (rc < 0) return core::err(error_text(rc));
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  rc = snd_pcm_hw_params_any(pcm, hw);
  StreamConfig cfg;
  unsigned cmin = 0, cmax = 0, rmin = 0, rmax = 0;
  // The first failure stays in rc and skips the later queries, so one close serves success and
  // failure alike.
  if (rc >= 0) rc = snd_pcm_hw_params_get_channels_min(hw, &cmin);
  if (rc >= 0) rc = snd_pcm_hw_params_get_channels_max(hw, &cmax);
  if (rc >= 0) rc = snd_pcm_hw_params_get_rate_min(hw, &rmin, nullptr);
  if (rc >= 0) rc = snd_pcm_hw_params_get_rate_max(hw, &rmax, nullptr);
  snd_pcm_close(pcm);
  if (rc < 0) return core::err(error_text(rc));
  cfg.channels = (cmin <= 2 && 2 <= cmax) ? 2 : cmin;
  // Otherwise the nearest end of the range: 8000 to 44100 gives 44100, 96000 to 192000 gives
  // 96000.
  cfg.rate = (rmin <= 48000 && 48000 <= rmax) ? 48000 : (rmax < 48000 ? rmax : rmin);
  return cfg;
}

core::Result<std::unique_ptr<Stream>> Stream::build(const std::string& name, Direction dir,
                                                    StreamConfig cfg, DataCallback data,
                                                    ErrorCallback error) {
  init();
  std::unique_ptr<Stream> s(new Stream());
  snd_pcm_t* pcm = nullptr;
  int rc = snd_pcm_open(&pcm, name.c_str(), stream_of(dir), SND_PCM_NONBLOCK);
  if (rc < 0) return core::err(error_text(rc));
  // Handed over at once, so the destructor closes the device if a later step fails.
  s->pcm_ = pcm;
  // The last two arguments allow ALSA to resample and ask for 40 ms of latency, 1920 frames at 48
  // kHz.
  rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, cfg.channels,
                          cfg.rate, 1, 40000);
  if (rc < 0) return core::err(error_text(rc));
  snd_pcm_uframes_t buffer = 0, period = 0;
  rc = snd_pcm_get_params(pcm, &buffer, &period);
  if (rc < 0) return core::err(error_text(rc));
  s->dir_ = dir;
  s->cfg_ = cfg;
  // A reported period of zero falls back to 10 ms, 480 frames at 48 kHz; a zero period would move
  // nothing.
  s->period_ = period ? period : cfg.rate / 100;
  s->data_ = std::move(data);
  s->error_ = std::move(error);
  return s;
}

core::Status Stream::play() {
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  int rc = snd_pcm_prepare(pcm);
  // Capture delivers nothing until started; playback starts by itself once enough frames are
  // written.
  if (rc >= 0 && dir_ == Direction::input) rc = snd_pcm_start(pcm);
  if (rc < 0) return core::err(error_text(rc));
  // Call play once per stream: assigning over a running thread terminates the program.
  thread_ = std::thread([this] { run(); });
  return {};
}

// Moves one period at a time. A device that is always ready (null, file) is
// held to real time, so that it neither spins nor floods the session.
void Stream::run() {
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  std::vector<float> buf(period_ * cfg_.channels);
  const auto start = std::chrono::steady_clock::now();
  const auto headroom = std::chrono::milliseconds(200);
  uint64_t frames_done = 0;
  while (!stop_.load()) {
    auto due = start + std::chrono::microseconds(frames_done * 1000000 / cfg_.rate);
    // At 48 kHz, 48000 frames moved in 0.1 s are due at 1 s, so the loop sleeps until 0.8 s.
    if (due - std::chrono::steady_clock::now() > headroom)
      std::this_thread::sleep_until(due - headroom);
    int rc = snd_pcm_wait(pcm, 100);
    // A timeout goes back to the loop's test, so an idle device cannot keep the thread from seeing
    // stop_.
    if (rc == 0) continue;
    snd_pcm_sframes_t n;
    if (dir_ == Direction::input) {
      // A failed wait passes its code on as n, so it shares the recovery below with failed
      // transfers.
      n = rc < 0 ? rc : snd_pcm_readi(pcm, buf.data(), period_);
      if (n > 0) data_(buf.data(), size_t(n) * cfg_.channels);
    } else {
      // Only what the device takes now is mixed, so no mixed sample is lost.
      n = rc < 0 ? rc : snd_pcm_avail_update(pcm);
      if (n > 0) {
        // Capped at one period because buf holds no more.
        auto frames = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(n), period_);
        data_(buf.data(), frames * cfg_.channels);
        n = snd_pcm_writei(pcm, buf.data(), frames);
      }
    }
    if (n == -EAGAIN) continue;
    // Recovery handles cases such as an overrun or underrun; n stays negative, so no frames are
    // counted.
    if (n < 0 && snd_pcm_recover(pcm, int(n), 1) < 0) {
      error_(error_text(int(n)));
      // The pause limits a lost device to ten reports a second.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (n > 0) frames_done += uint64_t(n);
  }
}

Stream::~Stream() {
  stop_ = true;
  // Join before closing, since run uses the handle until it returns; a stream never played has no
  // thread to join.
  if (thread_.joinable()) thread_.join();
  if (pcm_) snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
}

}  // namespace voice::alsa
