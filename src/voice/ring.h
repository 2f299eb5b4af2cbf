#pragma once
// A fixed-capacity queue of samples: no allocation after construction.

#include <cstddef>
#include <vector>

namespace voice {

class SampleRing {
 public:
  explicit SampleRing(size_t capacity) : buf_(capacity) {}
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Appends at the back; at capacity the oldest sample goes.
  void push_back(float s) {
    if (size_ == buf_.size()) drop_front(1);
    buf_[(head_ + size_) % buf_.size()] = s;
    ++size_;
  }
  float pop_front() {
    float s = buf_[head_];
    head_ = (head_ + 1) % buf_.size();
    --size_;
    return s;
  }
  void drop_front(size_t n) {
    if (n > size_) n = size_;
    head_ = (head_ + n) % buf_.size();
    size_ -= n;
  }

 private:
  std::vector<float> buf_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace voice
