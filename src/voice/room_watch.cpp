/*
 * Keeps one mutex-guarded room value with a version and a count of live publishers, and wakes
 * waiting readers whenever a value is published or a publisher goes.
 */
#include "voice/room_watch.h"

namespace voice {

RoomWatch::Tx::Tx(std::shared_ptr<RoomWatch> w) : w_(std::move(w)) {
  std::lock_guard lock(w_->mu_);
  ++w_->publishers_;
}

// Delegates so that the copy is counted as a publisher too.
RoomWatch::Tx::Tx(const Tx& other) : Tx(other.w_) {}

RoomWatch::Tx::~Tx() {
  // A moved-from handle has no cell, and its count went along with the move.
  if (!w_) return;
  {
    std::lock_guard lock(w_->mu_);
    --w_->publishers_;
  }
  w_->cv_.notify_all();
}

void RoomWatch::Tx::publish(RoomValue value) const {
  {
    std::lock_guard lock(w_->mu_);
    w_->value_ = std::move(value);
    ++w_->version_;
  }
  w_->cv_.notify_all();
}

RoomValue RoomWatch::Rx::peek() const {
  std::lock_guard lock(w_->mu_);
  return w_->value_;
}

uint64_t RoomWatch::Rx::version() const {
  std::lock_guard lock(w_->mu_);
  return w_->version_;
}

bool RoomWatch::Rx::wait_for_room(const std::string& key, uint64_t after,
                                  core::Clock::time_point deadline) const {
  std::unique_lock lock(w_->mu_);
  auto holds = [&] { return w_->value_ && room_key(w_->value_->id) == key; };
  // Already in the room before the request: a server sends no new state for it.
  bool joined = w_->version_ == after && holds();
  // `joined` starts true for a room already held, so the predicate then returns without blocking;
  // a wake with no publishers left ends the wait as a failure.
  w_->cv_.wait_until(lock, deadline, [&] {
    joined = joined || (w_->version_ > after && holds());
    return joined || w_->publishers_ == 0;
  });
  return joined;
}

std::pair<RoomWatch::Tx, RoomWatch::Rx> RoomWatch::create() {
  auto w = std::make_shared<RoomWatch>();
  return {Tx(w), Rx(w)};
}

}  // namespace voice
