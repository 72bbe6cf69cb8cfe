// The items of a run in their order, between being read and being printed:
// items are decided in any order (by workers) and leave from the front only,
// so that output keeps the order of the input. The window is bounded both
// in items and in the bytes its items hold (names, digests), so that
// neither the number of lines nor their length can grow memory: the reader
// waits while it is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

template <class Item>
class ordered_window {
 public:
  ordered_window(std::size_t most_items, std::size_t most_bytes)
      : most_items_(most_items), most_bytes_(most_bytes) {}

  // Whether another item may come in. An empty window takes any one item,
  // whatever its size.
  bool has_room() const {
    return items_.empty() || (items_.size() < most_items_ && bytes_ < most_bytes_);
  }
  // Adds `item`, holding `bytes`; returns its sequence number.
  std::uint64_t push(Item item, std::size_t bytes) {
    items_.push_back({std::move(item), bytes});
    bytes_ += bytes;
    return base_ + items_.size() - 1;
  }
  // The item of that sequence number, or null when it is no longer (or not
  // yet) in the window.
  Item* find(std::uint64_t sequence) {
    if (sequence < base_ || sequence - base_ >= items_.size()) return nullptr;
    return &items_[sequence - base_].item;
  }
  bool empty() const { return items_.empty(); }
  Item& front() { return items_.front().item; }
  void pop() {
    bytes_ -= items_.front().bytes;
    items_.pop_front();
    ++base_;
  }

 private:
  struct slot {
    Item item;
    std::size_t bytes;
  };
  std::deque<slot> items_;
  std::size_t most_items_, most_bytes_;
  std::size_t bytes_ = 0;
  std::uint64_t base_ = 0;  // sequence number of the front item
};
