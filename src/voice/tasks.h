#pragma once
// The three network tasks of a session: the send loop forwards captured
// audio while in a room, the receive loop handles every server datagram, and
// the ticker pings, ends speaking indications and reports the level.

#include <cstdint>
#include <memory>

#include "core/app_handle.h"
#include "core/runtime.h"
#include "voice/handles.h"
#include "voice/state.h"

namespace voice {

constexpr size_t kRecvBuffer = 4096;
// A session starts with these tasks, in this order: its send loop, its receive loop and its
// ticker; each change of devices adds a send loop after them.
constexpr size_t kSessionTasks = 3;

// Sends the captured frames while a room is joined; ends once the capture channel is closed
// and empty.
core::TaskHandle spawn_send_loop(std::shared_ptr<CaptureChannel> capture, RoomWatch::Rx room,
                                 std::shared_ptr<UdpSocket> socket);
core::TaskHandle spawn_recv_loop(core::AppHandle& app, std::shared_ptr<UdpSocket> socket,
                                 std::shared_ptr<Shared> shared,
                                 std::shared_ptr<const MulawTable> table, RoomWatch::Tx room);
core::TaskHandle spawn_ticker(core::AppHandle& app, std::shared_ptr<UdpSocket> socket,
                              std::shared_ptr<Shared> shared);

// Handles one server datagram of `n` bytes as the receive loop does.
void handle_datagram(core::AppHandle& app, Shared& shared, const MulawTable& table,
                     const RoomWatch::Tx& room, const uint8_t* data, size_t n);

// One tick's speaking check: clears and answers the speakers silent for more
// than 300 ms, and forgets those silent for more than 5 s.
std::vector<std::string> end_silent_speakers(Shared& shared, core::Clock::time_point now);

}  // namespace voice
