/*
 * Carries questions from asking threads to the owner's thread through one queue guarded by mutex_.
 * The owner swaps out the whole batch and runs it unlocked, so askers can keep queueing meanwhile.
 * Close shuts the queue for good.
 */
#include "run/store_relay.h"

#include "base/errors.h"
#include "base/win1251.h"

namespace keepstow {

StoreRelay::StoreRelay(SitePasswordStore& store, std::function<void()> wake)
    : store_(store), wake_(std::move(wake)) {}

PasswordStoreError StoreRelay::Refusal() {
  return PasswordStoreError(Win1251FromUtf8("Хранилище паролей недоступно: запуск окончен"));
}

void StoreRelay::Queue(Question question) {
  {
    const std::lock_guard lock(mutex_);
    // Checked under the lock that Close takes, so no question can enter after Close has emptied
    // the queue.
    if (closed_) throw Refusal();
    questions_.push_back(std::move(question));
  }
  asked_.notify_one();
  if (wake_) wake_();
}

void StoreRelay::AnswerQuestions() {
  std::deque<Question> ready;
  {
    const std::lock_guard lock(mutex_);
    ready.swap(questions_);
  }
  for (Question& question : ready) question();
}

void StoreRelay::AnswerQuestionsFor(std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(mutex_);
    asked_.wait_for(lock, wait, [this] { return !questions_.empty() || woken_; });
    // A Wake that came before the wait ends this one at once, and only this one.
    woken_ = false;
  }
  AnswerQuestions();
}

void StoreRelay::Wake() {
  {
    const std::lock_guard lock(mutex_);
    woken_ = true;
  }
  asked_.notify_one();
}

void StoreRelay::Close() {
  std::deque<Question> dropped;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(questions_);
  }
  // Dropping each task breaks its promise: its asker gets the refusal.
  dropped.clear();
}

}  // namespace keepstow
