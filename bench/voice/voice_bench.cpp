// Voice session costs, printed: the CPU time per second of a connected session
// in a room with four remote speakers and a live microphone (ALSA null and
// file devices, a loopback peer playing the server), and the client's added
// latency from a captured frame to its datagram and from a datagram to the
// speaker's playback buffer.
//
//   build/bench/voice/voice_bench [seconds]

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "support/recording_app.h"
#include "voice/dsp.h"
#include "voice/standin_test_support.h"
#include "voice/tasks.h"
#include "voice/voice.h"

using namespace std::chrono_literals;
using namespace voice;

namespace {

// A UDP socket bound to 127.0.0.1 on a free port.
int loopback_socket(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the kernel picks a free one here, and getsockname below reads
  // back which.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A loopback UDP peer that accepts the greeting and the join, and streams
// four speakers' audio to the client at real time.
class Peer {
 public:
  Peer() {
    fd_ = loopback_socket(&port_);
    // A 20 ms receive timeout keeps serve() turning when no packet arrives. Without it recvfrom
    // could block for good, so neither the streaming deadline nor stop_ would be looked at.
    timeval tv{0, 20000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Started last, because serve() uses the socket at once and relies on its timeout.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the socket is closed, so serve() never works on a closed
  // descriptor. With no traffic the join waits about one receive timeout at most.
  ~Peer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  void stream(bool on) { streaming_ = on; }
  size_t audio_received() const { return audio_; }

 private:
  // Answers whoever sent the latest packet. It runs on the serving thread alone, the same one that
  // fills client_, so the address needs no lock.
  void reply(const uint8_t* p, size_t n) {
    sendto(fd_, p, n, 0, reinterpret_cast<sockaddr*>(&client_), sizeof client_);
  }
  void serve() {
    uint8_t buf[4096];
    auto next = core::Clock::now();
    uint16_t seq = 0;
    while (!stop_) {
      // recvfrom overwrites the length with the size of the address it stored, so it is set again
      // on each pass.
      socklen_t len = sizeof client_;
      ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&client_), &len);
      if (n > 0 && buf[0] == PKT_HELLO) {
        uint8_t ok[34] = {PKT_AUTH_REPLY, 0, 't'};
        reply(ok, sizeof ok);
      } else if (n > 0 && buf[0] == PKT_JOIN) {
        // The 64 bytes after the join's type byte are echoed at the same offsets, 1 to 64. What is
        // not set below stays zero.
        uint8_t rs[71] = {PKT_ROOM_STATE};
        std::copy(buf + 1, buf + 65, rs + 1);
        rs[67] = 5;
        rs[69] = 16;
        reply(rs, sizeof rs);
      } else if (n > 0 && buf[0] == PKT_AUDIO) {
        ++audio_;
      }
      if (streaming_ && core::Clock::now() >= next) {
        // The deadline moves on from its old value, not from the current time, so a pass delayed
        // in recvfrom is made up by the following ones and the schedule stays at 50 frames a
        // second per speaker.
        next += 20ms;
        for (char who = '1'; who <= '4'; ++who) {
          // The header is the type, a big-endian sequence number, the length of the speaker id and
          // the id itself, "s1" to "s4". One mu-law byte per sample follows from offset 6.
          uint8_t d[4 + 2 + kFrameSamples] = {PKT_AUDIO, uint8_t(seq >> 8), uint8_t(seq), 2,
                                              's',       uint8_t(who)};
          for (size_t i = 0; i < kFrameSamples; ++i)
            d[6 + i] = mulaw_encode(0.3f * std::sin(float(i) / 7.0f));
          reply(d, sizeof d);
        }
        // One number serves all four speakers in a round, and it wraps to 0 after 65535.
        ++seq;
      }
    }
  }
  int fd_;
  uint16_t port_;
  sockaddr_in client_{};
  // These three are atomic because the main thread and the serving thread both touch them while
  // the session runs.
  std::atomic<bool> stop_{false};
  std::atomic<bool> streaming_{false};
  std::atomic<size_t> audio_{0};
  std::thread thread_;
};

// User plus system time of the whole process, so the work of the Peer thread counts too.
double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Stats {
  double median_us, p99_us;
};
// Takes a copy because it sorts. The list must not be empty, since an element is read in any case;
// for 500 samples the median is index 250 and the p99 index 495.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 99 / 100]};
}

double since_us(core::Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(core::Clock::now() - t0).count();
}

// From the capture block that completes a frame to the datagram at the peer.
Stats capture_to_datagram(int rounds) {
  uint16_t port = 0;
  int peer = loopback_socket(&port);
  auto socket = UdpSocket::connect("127.0.0.1", port).value();
  auto shared = std::make_shared<Shared>();
  auto channel = std::make_shared<CaptureChannel>();
  auto [tx, rx] = RoomWatch::create();
  tx.publish(RoomInfo{"bench", 1, 16});
  auto loop = spawn_send_loop(channel, rx, socket);
  std::vector<double> out;
  {
    // The capture and its channel sender live in this inner scope, so both are destroyed before
    // loop.wait() below; this send loop gets no abort() call, unlike the receive loop in
    // datagram_to_buffer.
    CaptureState capture(shared, CaptureTx(channel), 2, 48000);
    std::vector<float> block(2 * kFrameSamples);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * std::sin(float(i) / 9.0f);
    uint8_t buf[2048];
    for (int i = 0; i < rounds; ++i) {
      auto t0 = core::Clock::now();
      capture.process(block.data(), block.size());
      // Blocks without a timeout, so the round ends when a datagram arrives. The measurement
      // relies on each block of kFrameSamples samples for two channels giving one.
      recv(peer, buf, sizeof buf, 0);
      out.push_back(since_us(t0));
    }
  }
  loop.wait();
  close(peer);
  return stats(out);
}

// From a datagram sent by the server to its samples in the speaker's ring.
Stats datagram_to_buffer(int rounds) {
  uint16_t port = 0;
  int peer = loopback_socket(&port);
  auto socket = UdpSocket::connect("127.0.0.1", port).value();
  (void)socket->send(leave_packet());  // lets the peer learn the client's address
  sockaddr_in client{};
  socklen_t len = sizeof client;
  uint8_t first[8];
  // Only the sender's address matters here, so a buffer too short for a longer packet does no
  // harm: the rest of the datagram is dropped.
  recvfrom(peer, first, sizeof first, 0, reinterpret_cast<sockaddr*>(&client), &len);

  testing_support::RecordingApp app;
  auto shared = std::make_shared<Shared>();
  auto [tx, rx] = RoomWatch::create();
  auto table = std::make_shared<const MulawTable>(mulaw_decode_table());
  auto loop = spawn_recv_loop(app, socket, shared, table, tx);
  // Same layout as the Peer's audio, but with a one-byte id, "x", which is also the key looked up
  // in the speakers map.
  uint8_t d[4 + 1 + kFrameSamples] = {PKT_AUDIO, 0, 0, 1, 'x'};
  std::vector<double> out;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = core::Clock::now();
    sendto(peer, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
    // Polls without sleeping, so no sleep interval is added to the measured time. The lock is
    // released at the end of each pass, which lets the receive loop get in to store the samples.
    for (;;) {
      std::lock_guard lock(shared->speakers_mu);
      auto it = shared->speakers.find("x");
      if (it != shared->speakers.end() && !it->second.ring.empty()) {
        // Emptied so that the next round can end only on samples that arrive after this point.
        it->second.ring.drop_front(it->second.ring.size());
        break;
      }
    }
    out.push_back(since_us(t0));
  }
  loop.abort();
  loop.wait();
  close(peer);
  return stats(out);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  voice::testing::use_test_audio_devices();

  Peer peer;
  testing_support::RecordingApp app;
  auto& st = app.state<VoiceState>();
  st.preferred_devices = {"tone", "nullout"};
  auto token = connect(app, st, {"127.0.0.1", peer.port(), "key", "secret", "bench", "Bench"});
  if (!token) {
    std::fprintf(stderr, "connect: %s\n", token.error().c_str());
    return 1;
  }
  if (auto j = join(app, st, "bench", std::nullopt, std::nullopt); !j) {
    std::fprintf(stderr, "join: %s\n", j.error().c_str());
    return 1;
  }
  peer.stream(true);
  std::this_thread::sleep_for(1s);  // rings fill and the speakers start playing
  // Counters are read after the warm-up and again after the sleep, so connecting, joining and the
  // first second stay out of the figures.
  double cpu0 = cpu_seconds();
  size_t sent0 = peer.audio_received();
  auto t0 = core::Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The elapsed time is measured because sleep_for may overrun, and the rates below divide by it.
  // For example, 0.05 s of CPU over 5 s prints 10.0 ms and 1.00%.
  double wall = std::chrono::duration<double>(core::Clock::now() - t0).count();
  double cpu = cpu_seconds() - cpu0;
  size_t sent = peer.audio_received() - sent0;
  peer.stream(false);
  // The session ends before the latency runs, so its audio work does not compete with them.
  disconnect(app, st);

  std::printf("session with 4 speakers and a live microphone, %.1f s:\n", wall);
  std::printf("  CPU time per second: %.1f ms (%.2f%% of one core), peer included\n",
              cpu / wall * 1000, cpu / wall * 100);
  std::printf("  datagrams sent per second: %.1f (50 expected)\n", double(sent) / wall);

  auto c = capture_to_datagram(500);
  auto p = datagram_to_buffer(500);
  std::printf("added latency, measured over 500 frames each:\n");
  std::printf("  capture block to datagram at the server: median %.0f us, p99 %.0f us\n",
              c.median_us, c.p99_us);
  std::printf("  datagram to the playback buffer: median %.0f us, p99 %.0f us\n", p.median_us,
              p.p99_us);
  std::printf(
      "  by design: one 20 ms frame of capture buffering, 60 ms jitter buffer before playback "
      "starts\n");
  std::this_thread::sleep_for(200ms);
  return 0;
}
