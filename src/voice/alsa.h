#pragma once
// The machine's audio devices through ALSA: listing, the default devices,
// their default configuration, and running streams of 32-bit float samples
// whose data callback is called on a thread of the stream's own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"

namespace voice::alsa {

enum class Direction { input, output };

struct Device {
  std::optional<std::string> name;  // none when ALSA gives no name
  bool input = false;
  bool output = false;
};

// Every PCM device ALSA knows of, in its order; empty when listing fails.
std::vector<Device> list_devices();

// The PCM named "default" when it opens for that direction, else none.
std::optional<std::string> default_device(Direction dir);

struct StreamConfig {
  unsigned channels = 0;
  uint32_t rate = 0;
};

// The device's own configuration: two channels and 48 kHz where it offers them.
core::Result<StreamConfig> default_config(const std::string& name, Direction dir);

// Called with each block of interleaved samples: filled (input) or to fill (output).
using DataCallback = std::function<void(float* samples, size_t n)>;
using ErrorCallback = std::function<void(const std::string& text)>;

class Stream {
 public:
  // Opens the device with that configuration; it runs only after play().
  static core::Result<std::unique_ptr<Stream>> build(const std::string& name, Direction dir,
                                                     StreamConfig cfg, DataCallback data,
                                                     ErrorCallback error);
  ~Stream();
  core::Status play();

 private:
  Stream() = default;
  void run();

  void* pcm_ = nullptr;
  Direction dir_ = Direction::input;
  StreamConfig cfg_;
  size_t period_ = 0;
  DataCallback data_;
  ErrorCallback error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace voice::alsa
