#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <utility>

namespace keepstow {

// Work that other threads hand to the thread a run belongs to, which alone may use the
// credential store and the display. That thread runs it between its own steps.
class RunThreadTasks {
 public:
  void Post(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_one();
  }

  // Runs what was posted, first waiting up to `wait` for something to be posted. A task
  // must not throw.
  void RunPosted(std::chrono::milliseconds wait) {
    std::deque<std::function<void()>> ready;
    {
      std::unique_lock lock(mutex_);
      posted_.wait_for(lock, wait, [this] { return !tasks_.empty(); });
      ready.swap(tasks_);
    }
    for (auto& task : ready) task();
  }

  // Runs work on the run's thread and waits for its result (or its exception). Only for other
  // threads, and only while the run's thread keeps calling RunPosted.
  template <typename Work>
  auto Call(Work work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    Post([&task] { task(); });
    return result.get();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace keepstow
