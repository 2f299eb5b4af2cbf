#pragma once
// A one-value watch cell for the session's room: publishers replace the value
// and count the publications; readers peek at it, or wait for a later one.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runtime.h"
#include "voice/protocol.h"

namespace voice {

using RoomValue = std::optional<RoomInfo>;

class RoomWatch {
 public:
  // A publishing handle; when the last one goes, waiting readers fail.
  class Tx {
   public:
    explicit Tx(std::shared_ptr<RoomWatch> w);
    Tx(const Tx& other);
    Tx(Tx&& other) noexcept : w_(std::move(other.w_)) {}
    Tx& operator=(Tx other) noexcept {
      std::swap(w_, other.w_);
      return *this;
    }
    ~Tx();
    void publish(RoomValue value) const;

   private:
    std::shared_ptr<RoomWatch> w_;
  };

  class Rx {
   public:
    explicit Rx(std::shared_ptr<RoomWatch> w) : w_(std::move(w)) {}
    // The current value, without marking it seen.
    RoomValue peek() const;
    // The number of publications so far.
    uint64_t version() const;
    // Waits until the cell holds the room whose room_key is `key`, from a
    // publication after `after` or from before it; false at `deadline` or
    // when every publisher is gone.
    bool wait_for_room(const std::string& key, uint64_t after,
                       core::Clock::time_point deadline) const;

   private:
    std::shared_ptr<RoomWatch> w_;
  };

  // A new cell holding no room, with its first publisher and a reader.
  static std::pair<Tx, Rx> create();

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  RoomValue value_;
  uint64_t version_ = 0;
  int publishers_ = 0;
};

}  // namespace voice
