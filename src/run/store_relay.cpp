#include "run/store_relay.h"

#include "base/errors.h"
#include "base/win1251.h"

namespace keepstow {

void StoreRelay::Ask(Question question) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) {
      throw PasswordStoreError(Win1251FromUtf8("Хранилище паролей недоступно: запуск окончен"));
    }
    questions_.push_back(std::move(question));
  }
  asked_.notify_one();
}

void StoreRelay::AnswerQuestions(std::chrono::milliseconds wait) {
  std::deque<Question> ready;
  {
    std::unique_lock lock(mutex_);
    asked_.wait_for(lock, wait, [this] { return !questions_.empty() || woken_; });
    woken_ = false;
    ready.swap(questions_);
  }
  for (Question& question : ready) question();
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
}

}  // namespace keepstow
