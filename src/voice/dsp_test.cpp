/*
 * Checks the signal code without audio devices or a network, by feeding blocks straight into the
 * capture and playback states. Two fixtures hold the shared state next to the object under test:
 * Capture reads datagrams back from the channel, and Playback fills speaker rings by hand. The
 * expected counts follow from frames of 960 samples, the start threshold and the two margin
 * samples, so changing those constants changes the numbers here.
 */
#include "voice/dsp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace voice {
namespace {

struct Capture {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::shared_ptr<CaptureChannel> ch = std::make_shared<CaptureChannel>();
  // Must stay declared after `shared` and `ch`: members are initialised in declaration order and
  // this one is built from both.
  CaptureState state;
  Capture(unsigned channels, uint32_t rate) : state(shared, CaptureTx(ch), channels, rate) {}
  size_t drain() {
    size_t n = 0;
    while (auto d = ch->try_recv()) {
      EXPECT_EQ(d->size(), kAudioDatagram);
      ++n;
    }
    return n;
  }
};

std::vector<float> constant(size_t n, float v) {
  return std::vector<float>(n, v);
}

TEST(MonoMix, AveragesEachGroupByTheChannelCount) {
  std::vector<float> mono;
  float stereo[] = {0.2f, 0.4f, 0.6f, 0.8f};
  mix_to_mono(stereo, 4, 2, mono);
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_FLOAT_EQ(mono[0], 0.3f);
  EXPECT_FLOAT_EQ(mono[1], 0.7f);
  // The third sample forms a group of its own and is still halved, 0.6 / 2 = 0.3.
  float odd[] = {0.2f, 0.4f, 0.6f};
  mix_to_mono(odd, 3, 2, mono);
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_FLOAT_EQ(mono[1], 0.3f);
}

TEST(Resampler, InterpolatesAndCarriesItsPosition) {
  Resampler r{0.5};
  std::vector<float> out;
  float a[] = {0.0f, 1.0f};
  r.process(a, 2, out);
  // Positions 0, 0.5, 1.0, 1.5: the last holds the block's last sample.
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
  EXPECT_DOUBLE_EQ(r.pos, 0.0);
  // An empty block returns before the pointer is read, so null is allowed and nothing is appended.
  r.process(nullptr, 0, out);
  EXPECT_EQ(out.size(), 4u);

  Resampler third{1.5};
  out.clear();
  float b[] = {0, 1, 2, 3};
  third.process(b, 4, out);  // 0, 1.5, 3.0
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.5f, 3.0f}));
  EXPECT_DOUBLE_EQ(third.pos, 0.5);
  third.process(b, 4, out);  // 0.5, 2.0, 3.5
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.5f, 3.0f, 0.5f, 2.0f, 3.0f}));
}

TEST(Capture, OneDatagramPer960SamplesWithSequenceNumbers) {
  Capture c(1, 48000);
  auto block = constant(480, 0.1f);
  // 5 x 480 = 2400 samples make two frames of 960; the remaining 480 wait in the backlog.
  for (int i = 0; i < 5; ++i) c.state.process(block.data(), block.size());
  EXPECT_EQ(c.drain(), 2u);
  EXPECT_EQ(c.shared->next_seq.load(), 2);
  EXPECT_NEAR(c.shared->mic_level(), 0.1f, 1e-5);
}

TEST(Capture, At44100AboutEvery882Samples) {
  Capture c(2, 44100);
  // 8820 stereo pairs become 8820 mono samples, and at a step of 44100 / 48000 = 0.91875 they
  // yield 9600 samples, ten frames.
  auto block = constant(2 * 882 * 10, 0.1f);
  c.state.process(block.data(), block.size());
  EXPECT_EQ(c.drain(), 10u);
}

TEST(Capture, MutedKeepsTheLevelButSendsNothing) {
  Capture c(1, 48000);
  c.shared->muted = true;
  auto block = constant(1920, 0.5f);
  c.state.process(block.data(), block.size());
  EXPECT_EQ(c.drain(), 0u);
  EXPECT_EQ(c.shared->next_seq.load(), 0);
  EXPECT_NEAR(c.shared->mic_level(), 0.5f, 1e-5);
  // The level of an empty block is 0, so this clears the 0.5 left by the block before.
  c.state.process(nullptr, 0);
  EXPECT_EQ(c.shared->mic_level(), 0.0f);
}

TEST(Capture, SilenceGateAtItsEdge) {
  Capture at(1, 48000);
  auto block = constant(960, kSilenceGate);
  // The level is summed in 32-bit float and could round to just under the gate; this confirms the
  // input really sits on or above it before the gate is tested.
  ASSERT_GE(rms(block.data(), 960), kSilenceGate);
  at.state.process(block.data(), 960);
  EXPECT_EQ(at.drain(), 1u);
  Capture below(1, 48000);
  block = constant(960, std::nextafter(kSilenceGate, 0.0f) * 0.999f);
  below.state.process(block.data(), 960);
  EXPECT_EQ(below.drain(), 0u);
}

TEST(Capture, SequenceWrapsAndClosedChannelDropsQuietly) {
  Capture c(1, 48000);
  c.shared->next_seq = 65535;
  auto block = constant(1920, 0.2f);
  c.state.process(block.data(), 960);
  auto d = c.ch->try_recv();
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)[1], 0xFF);
  EXPECT_EQ((*d)[2], 0xFF);
  EXPECT_EQ((*d)[3], mulaw_encode(0.2f));
  c.ch->close();
  c.state.process(block.data(), 960);
  // The first frame took 65535 and wrapped the counter to 0. The second took 0 although the closed
  // channel dropped it, so the counter stands at 1.
  EXPECT_EQ(c.shared->next_seq.load(), 1);
}

struct Playback {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  PlaybackState state;
  Playback(unsigned channels, uint32_t rate) : state(shared, channels, rate) {}
  // The gain applies only when the id is new; calling again for a known id just queues more
  // samples.
  Sender& speaker(const std::string& id, size_t samples, float value, float gain = 1.0f) {
    auto& s = shared->speakers.try_emplace(id, gain).first->second;
    for (size_t i = 0; i < samples; ++i) s.ring.push_back(value);
    return s;
  }
};

TEST(Playback, StartsAtThresholdAndDrainsNeedPlusMargin) {
  Playback p(1, 48000);
  auto& quiet = p.speaker("a", kStartThreshold - 1, 0.1f);
  auto& loud = p.speaker("b", kStartThreshold, 0.25f, 2.0f);
  std::vector<float> out(480);
  p.state.fill(out.data(), out.size());
  EXPECT_FALSE(quiet.playing);
  EXPECT_EQ(quiet.ring.size(), kStartThreshold - 1);
  EXPECT_TRUE(loud.playing);
  EXPECT_EQ(loud.ring.size(), kStartThreshold - 482);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  // Drained to empty, it stops and waits for the threshold again.
  for (int i = 0; i < 6; ++i) p.state.fill(out.data(), out.size());
  // The first fill left 2880 - 482 = 2398 samples. Four more leave 470, the fifth uses those up
  // and clears `playing`, and the sixth finds the ring below the threshold.
  EXPECT_FALSE(loud.playing);
  EXPECT_TRUE(loud.ring.empty());
}

TEST(Playback, DeafenedIsSilentAndKeepsTheRings) {
  Playback p(2, 48000);
  auto& s = p.speaker("a", 4000, 0.5f);
  p.shared->deafened = true;
  // Filled with 9 so that any sample the callback failed to overwrite would show.
  std::vector<float> out(960, 9.0f);
  p.state.fill(out.data(), out.size());
  EXPECT_EQ(out, std::vector<float>(960, 0.0f));
  EXPECT_EQ(s.ring.size(), 4000u);
  p.shared->deafened = false;
  p.state.fill(out.data(), out.size());
  EXPECT_TRUE(s.playing);
  EXPECT_EQ(out[0], 0.5f);
}

TEST(Playback, ClipsAndFillsEveryChannelAndShortGroups) {
  Playback p(2, 48000);
  p.speaker("a", 3000, 0.75f);
  p.speaker("b", 3000, 0.75f);
  std::vector<float> out(3, 9.0f);
  p.state.fill(out.data(), out.size());
  // Three samples in stereo hold one whole frame. Its sum 0.75 + 0.75 = 1.5 is clipped to 1 on
  // both channels, and the third sample has no frame left and gets silence.
  EXPECT_EQ(out, (std::vector<float>{1.0f, 1.0f, 0.0f}));
}

TEST(Playback, ResamplesToTheOutputRate) {
  Playback p(1, 24000);
  auto& s = p.speaker("a", 4000, 0.5f);
  std::vector<float> out(240);
  p.state.fill(out.data(), out.size());
  // 240 frames at 24000 Hz need 480 samples at 48000 Hz, and the margin makes it 482.
  EXPECT_EQ(s.ring.size(), 4000u - 482u);
  EXPECT_EQ(out[239], 0.5f);
}

}  // namespace
}  // namespace voice
