#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "base/errors.h"
#include "sitelist/password_store.h"

namespace keepstow {

// The password store as other threads see it: the store belongs to one thread (the keyring
// client wants its own), so each question is queued for that thread and the asking thread waits
// for the answer. The owner answers on its own thread, when woken: `wake` is called on the
// asking thread once a question is queued (a window posts a call to its thread), or the owner
// waits for questions itself (AnswerQuestionsFor). Close answers every question still queued,
// and every later one, with an error, so that no asker waits for ever.
class StoreRelay : public SitePasswordStore {
 public:
  explicit StoreRelay(SitePasswordStore& store, std::function<void()> wake = {});
  ~StoreRelay() override { Close(); }
  StoreRelay(const StoreRelay&) = delete;
  StoreRelay& operator=(const StoreRelay&) = delete;

  // Sets how the owner is woken, before any question is asked.
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

  // On the owner's thread: answers every question queued now.
  void AnswerQuestions();
  // On the owner's thread: waits up to `wait` for a question (or Wake), then answers.
  void AnswerQuestionsFor(std::chrono::milliseconds wait);
  // Ends a wait of AnswerQuestionsFor at once.
  void Wake();
  void Close();

  // What a question the relay will never answer is refused with (Windows-1251).
  static std::string RefusalText() { return Refusal().what(); }

  void StoreSitePassword(const Win1251Text& url, const Win1251Text& login,
                         const Win1251Text& password) override {
    Ask([&] { store_.StoreSitePassword(url, login, password); });
  }
  std::optional<Win1251Text> LookupSitePassword(const Win1251Text& url,
                                                const Win1251Text& login) override {
    return Ask([&] { return store_.LookupSitePassword(url, login); });
  }
  void ForgetSitePassword(const Win1251Text& url, const Win1251Text& login) override {
    Ask([&] { store_.ForgetSitePassword(url, login); });
  }

 private:
  using Question = std::function<void()>;

  // The asker waits for the future; the queue holds the task. A task dropped unanswered breaks
  // its promise, and the asker gets an error rather than a wait for ever.
  template <typename Work>
  auto Ask(Work work) -> decltype(work()) {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto answer = task->get_future();
    // The queue holds the only reference: a question dropped unanswered takes its promise with
    // it, and the asker wakes with an error.
    Queue([task = std::move(task)] { (*task)(); });
    try {
      return answer.get();
    } catch (const std::future_error&) {
      throw Refusal();
    }
  }
  void Queue(Question question);
  static PasswordStoreError Refusal();

  SitePasswordStore& store_;
  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::deque<Question> questions_;
  bool woken_ = false;
  bool closed_ = false;
};

}  // namespace keepstow
