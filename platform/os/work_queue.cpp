/*
 * A mutex guards a deque and a closed flag, and a condition variable signals waiters. TryPost
 * appends and wakes one waiter. Get waits for an item or for closing. Close sets the flag, wakes
 * all waiters and destroys the leftover items after releasing the lock.
 */
#include "work_queue.h"

#include <utility>

namespace wd::os {

WorkQueue::~WorkQueue() { Close(); }

bool WorkQueue::TryPost(Item& item) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    // The item is moved only once the queue accepts it.
    items_.push_back(std::move(item));
  }
  // Notifies after the lock is released, so the woken waiter does not block on it at once.
  ready_.notify_one();
  return true;
}

bool WorkQueue::Get(Item& item) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
  // Closing wins over items still queued.
  if (closed_) return false;
  item = std::move(items_.front());
  items_.pop_front();
  return true;
}

void WorkQueue::Close() {
  std::deque<Item> left;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    // The swap empties the queue under the lock; the items are destroyed after it is released.
    left.swap(items_);
  }
  ready_.notify_all();
  // Destructors may call back into code that posts; they run without the lock.
  while (!left.empty()) left.pop_front();
}

void WorkQueue::Open() {
  const std::lock_guard lock(mutex_);
  closed_ = false;
}

bool WorkQueue::Closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

size_t WorkQueue::Size() const {
  const std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace wd::os
