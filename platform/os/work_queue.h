// A first-in, first-out queue of owned objects that worker threads wait on.
//
// Threads: every member may be called from any thread. Get blocks until an item arrives or
// the queue is closed; Close wakes every waiter. A closed queue refuses new items, hands out
// none and destroys what it still held; Open makes it usable again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/base/object.h"

namespace wd::os {

class WorkQueue {
 public:
  // A null item is a valid item (pools use it as the end signal of one worker).
  using Item = std::unique_ptr<base::TObject>;

  WorkQueue() = default;
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Appends the item and wakes one waiter. False when the queue is closed; `item` then stays
  // with the caller.
  bool TryPost(Item& item);
  // Waits for the oldest item and moves it into `item`. False as soon as the queue is closed,
  // even when items were still queued.
  bool Get(Item& item);

  // Refuses new items, wakes every waiter and destroys the queued items (outside the lock, in
  // order). Closing a closed queue does nothing.
  void Close();
  // Accepts items again after Close.
  void Open();

  bool Closed() const;
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  bool closed_ = false;
};

}  // namespace wd::os
