#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sitelist/password_store.h"

namespace keepstow {

// The credential store as the jobs of a run see it: each call is carried to the thread that
// started the run, which alone may use the store, and the job waits for the answer there.
class StoreRelay : public SitePasswordStore {
 public:
  explicit StoreRelay(SitePasswordStore& store) : store_(store) {}
  ~StoreRelay() override { Close(); }
  StoreRelay(const StoreRelay&) = delete;
  StoreRelay& operator=(const StoreRelay&) = delete;

  // On the run's thread: answers what was asked, first waiting up to `wait` for a question.
  void AnswerQuestions(std::chrono::milliseconds wait);
  // Wakes AnswerQuestions at once (a job is over).
  void Wake();
  // Questions asked from now on, and those not yet answered, fail instead of waiting forever.
  void Close();

  void StoreSitePassword(const std::string& url, const std::string& login,
                         const std::string& password) override {
    Call([&] { store_.StoreSitePassword(url, login, password); });
  }
  std::optional<std::string> LookupSitePassword(const std::string& url,
                                                const std::string& login) override {
    return Call([&] { return store_.LookupSitePassword(url, login); });
  }
  void ForgetSitePassword(const std::string& url, const std::string& login) override {
    Call([&] { store_.ForgetSitePassword(url, login); });
  }

 private:
  using Question = std::function<void()>;

  // The question is shared with the queue: if it is never answered, dropping it breaks the
  // promise and the asking job gets an error rather than a dangling task.
  template <typename Work>
  auto Call(Work work) -> decltype(work()) {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto answer = task->get_future();
    Ask([task] { (*task)(); });
    return answer.get();
  }
  void Ask(Question question);

  SitePasswordStore& store_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::deque<Question> questions_;
  bool woken_ = false;
  bool closed_ = false;
};

}  // namespace keepstow
