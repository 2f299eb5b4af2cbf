/*
 * Runs the audio devices of a session on a detached thread of their own. start_audio launches the
 * thread and waits for one status message; the thread picks the devices, builds both streams
 * around the capture and playback states, starts them and reports. It then sleeps until the stop
 * signal and releases the streams. The caller's AudioStop is the only link back to the thread, so
 * dropping that handle is enough to end the engine.
 */
#include "voice/engine.h"

#include <pthread.h>

#include <cstdio>
#include <thread>

#include "voice/dsp.h"

namespace voice {
namespace {

using Readiness = core::Channel<core::Status>;

bool supports(const alsa::Device& d, alsa::Direction dir) {
  return dir == alsa::Direction::input ? d.input : d.output;
}

// A stream configuration the engine can compute with: some channels, some rate.
core::Result<alsa::StreamConfig> usable_config(const std::string& name, alsa::Direction dir) {
  OD_ASSIGN(auto cfg, alsa::default_config(name, dir));
  // A count of 0 would make mix_to_mono step by nothing and loop for ever, and PlaybackState
  // divide by zero.
  if (cfg.channels == 0) return core::err("kanal sayısı 0");
  // A rate of 0 would give the capture resampler a step of 0, so its position would never move,
  // and playback would divide by it.
  if (cfg.rate == 0) return core::err("örnekleme hızı 0");
  return cfg;
}

void report_stream_error(const char* which, const std::string& text) {
  std::fprintf(stderr, "voice %s err: %s\n", which, text.c_str());
}

// Opens and starts both streams; answers them running, or the failure text.
struct Streams {
  std::unique_ptr<alsa::Stream> input;
  std::unique_ptr<alsa::Stream> output;
};

// `capture_tx` is moved from only once the input configuration is usable. On an earlier failure it
// stays with audio_thread, whose return destroys it and closes the channel.
core::Result<Streams> open_streams(const std::shared_ptr<Shared>& shared, CaptureTx& capture_tx,
                                   const std::optional<std::string>& input_name,
                                   const std::optional<std::string>& output_name) {
  auto devices = alsa::list_devices();
  auto input = choose_device(input_name, devices, alsa::Direction::input,
                             alsa::default_device(alsa::Direction::input));
  auto output = choose_device(output_name, devices, alsa::Direction::output,
                              alsa::default_device(alsa::Direction::output));
  if (!input || !output) return core::err("Ses cihazı bulunamadı");

  Streams s;
  auto in_cfg = usable_config(*input, alsa::Direction::input);
  if (!in_cfg) return core::errf("Mikrofon yapılandırması: {}", in_cfg.error());
  // The callback shares ownership of this state, so the CaptureTx inside lives as long as the
  // callback; its release closes the capture channel.
  auto capture =
      std::make_shared<CaptureState>(shared, std::move(capture_tx), in_cfg->channels, in_cfg->rate);
  auto in = alsa::Stream::build(
      *input, alsa::Direction::input, *in_cfg,
      [capture](float* x, size_t n) { capture->process(x, n); },
      [](const std::string& e) { report_stream_error("input", e); });
  if (!in) return core::errf("Mikrofon açılamadı: {}", in.error());
  s.input = std::move(*in);

  auto out_cfg = usable_config(*output, alsa::Direction::output);
  if (!out_cfg) return core::errf("Hoparlör yapılandırması: {}", out_cfg.error());
  auto playback = std::make_shared<PlaybackState>(shared, out_cfg->channels, out_cfg->rate);
  auto out = alsa::Stream::build(
      *output, alsa::Direction::output, *out_cfg,
      [playback](float* x, size_t n) { playback->fill(x, n); },
      [](const std::string& e) { report_stream_error("output", e); });
  if (!out) return core::errf("Hoparlör açılamadı: {}", out.error());
  s.output = std::move(*out);

  // Both streams are built before either plays, so a speaker that can't be opened fails the start
  // before the microphone runs.
  if (auto st = s.input->play(); !st) return core::errf("Mikrofon başlatılamadı: {}", st.error());
  if (auto st = s.output->play(); !st) return core::errf("Hoparlör başlatılamadı: {}", st.error());
  return s;
}

void audio_thread(std::shared_ptr<Readiness> ready, std::shared_ptr<core::Signal> stop,
                  std::shared_ptr<Shared> shared, CaptureTx capture_tx,
                  std::optional<std::string> input, std::optional<std::string> output) {
  auto streams = open_streams(shared, capture_tx, input, output);
  if (!streams) {
    ready->send(core::err(streams.error()));
    return;
  }
  ready->send(core::Status{});
  // Woken by the stop message, or by the release of the stop handle.
  while (!stop->wait_for(std::chrono::hours(1))) {
  }
  // The explicit resets release the input first; plain member destruction would release the output
  // first.
  streams->input.reset();
  streams->output.reset();
}

}  // namespace

std::optional<std::string> choose_device(const std::optional<std::string>& wanted,
                                         const std::vector<alsa::Device>& candidates,
                                         alsa::Direction dir, std::optional<std::string> fallback) {
  // A wanted device that is absent, or that serves only the other direction, is no error: the
  // fallback is used without notice.
  if (wanted)
    for (const auto& d : candidates)
      if (supports(d, dir) && d.name && *d.name == *wanted) return d.name;
  return fallback;
}

core::Result<AudioStop> start_audio(std::shared_ptr<Shared> shared, CaptureTx capture_tx,
                                    std::optional<std::string> input,
                                    std::optional<std::string> output) {
  auto ready = std::make_shared<Readiness>();
  auto stop = std::make_shared<core::Signal>();
  // Made before the thread so that each failing return below destroys it and thereby notifies the
  // signal, including the timeout, when the thread may still be opening devices.
  AudioStop handle(stop);
  try {
    std::thread([ready, stop, shared = std::move(shared), tx = std::move(capture_tx),
                 input = std::move(input), output = std::move(output)]() mutable {
      pthread_setname_np(pthread_self(), "voice-audio");
      core::run_guarded("voice", [&] {
        audio_thread(ready, stop, std::move(shared), std::move(tx), std::move(input),
                     std::move(output));
      });
      ready->close();
    }).detach();
  } catch (const std::system_error& e) {
    return core::err(e.what());
  }
  // An empty outer result means no status came within 5 s; an error inside it is the text from
  // open_streams.
  auto result = ready->recv_for(std::chrono::seconds(5));
  if (!result) return core::err("Ses cihazı yanıt vermedi");
  if (!*result) return core::err(result->error());
  // Returning moves the handle, which leaves this one's pointer null, so its destructor does not
  // stop the engine just started.
  return handle;
}

}  // namespace voice
