#pragma once
// The audio engine of a session: a "voice-audio" thread that opens the
// microphone and the speaker device and keeps both streams running until its
// stop handle is used or released.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "voice/alsa.h"
#include "voice/handles.h"
#include "voice/state.h"

namespace voice {

// Starts the engine and waits at most 5 s for it; the engine owns `capture_tx` from then on.
core::Result<AudioStop> start_audio(std::shared_ptr<Shared> shared, CaptureTx capture_tx,
                                    std::optional<std::string> input,
                                    std::optional<std::string> output);

// The first candidate whose name is `wanted`, else `fallback` (also when no name is wanted).
std::optional<std::string> choose_device(const std::optional<std::string>& wanted,
                                         const std::vector<alsa::Device>& candidates,
                                         alsa::Direction dir, std::optional<std::string> fallback);

}  // namespace voice
