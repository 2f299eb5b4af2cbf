#pragma once
// For the voice tests: the stand-in voice server's control API, and ALSA
// devices of the test's own (null output, silent and tone inputs).

#include <cmath>
#include <fstream>
#include <string>

#include "core/http.h"
#include "core/json.h"
#include "core/paths.h"
#include "support/standin_http.h"
#include "voice/protocol.h"

namespace voice::testing {

// The control URL, or empty outside the test services.
inline std::string standin_url() {
  return testing_support::env("OMNIDESK_VOICE_STANDIN_URL");
}

inline core::Json control(const std::string& method, const std::string& path,
                          const core::Json& body = nullptr) {
  core::HttpRequest req = testing_support::json_request(method, standin_url() + path, body);
  req.timeout = core::Millis(5000);
  auto r = core::http_send(std::move(req));
  if (!r || r->status != 200) return nullptr;
  return core::parse_json(r->body).value();
}

inline std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One stand-in server instance of a test's own.
class StandinServer {
 public:
  StandinServer() : port_(control("POST", "/servers")["port"].get<uint16_t>()) {}
  ~StandinServer() { close(); }
  uint16_t port() const { return port_; }
  void close() {
    if (open_) control("DELETE", path(""));
    open_ = false;
  }
  core::Json log() const { return control("GET", path("/log"))["datagrams"]; }
  // The datagrams of one type that the server received.
  std::vector<core::Json> received(int type) const {
    std::vector<core::Json> out;
    for (const auto& d : log())
      if (d["type"] == type) out.push_back(d);
    return out;
  }
  void send_raw(const std::string& user_id, const std::string& bytes) const {
    control("POST", path("/send"), {{"userId", user_id}, {"hex", hex(bytes)}});
  }
  void fault(const core::Json& f) const { control("POST", path("/fault"), f); }

 private:
  std::string path(const std::string& rest) const {
    return "/servers/" + std::to_string(port_) + rest;
  }
  uint16_t port_;
  bool open_ = true;
};

// Writes the ALSA devices of the tests and points ALSA at them: "nullout"
// plays into nothing, "silence" captures zeros, "tone" captures a 440 Hz tone,
// and the default device captures silence but has no output.
inline void use_test_audio_devices() {
  // Removed when the process ends.
  static const struct Folder {
    core::fs::path path =
        core::fs::temp_directory_path() / ("voice-alsa-" + std::to_string(::getpid()));
    ~Folder() {
      std::error_code ec;
      core::fs::remove_all(path, ec);
    }
  } folder;
  const auto& dir = folder.path;
  core::fs::create_directories(dir / "alsa");
  auto tone = dir / "tone.raw";
  {
    std::ofstream f(tone, std::ios::binary);
    for (int i = 0; i < 48000; ++i) {
      float s = 0.5f * std::sin(2.0f * float(M_PI) * 440.0f * float(i) / 48000.0f);
      f.write(reinterpret_cast<const char*>(&s), 4);
      f.write(reinterpret_cast<const char*>(&s), 4);
    }
  }
  std::ofstream(dir / "alsa" / "asoundrc")
      << "pcm.!default { type asym capture.pcm \"silence\" playback.pcm \"hw:99\" }\n"
      << "pcm.nullout { type null }\n"
      << "pcm.silence { type null }\n"
      << "pcm.tone { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << tone.string()
      << "\" format \"raw\" }\n";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
}

}  // namespace voice::testing
