#include "run/store_relay.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/errors.h"
#include "support/failure_of.h"
#include "support/memory_password_store.h"

namespace keepstow {
namespace {

// Questions are answered on the thread that owns the store; one never answered is refused
// rather than left waiting, whether it was queued before the relay closed or asked after.
TEST(StoreRelay, AnswersOnTheOwnersThreadAndRefusesWhatItWillNeverAnswer) {
  testing::MemoryPasswordStore store;
  store.entries[{"a.ru", "u"}] = "pw";
  StoreRelay relay(store);

  std::promise<void> asked;
  auto answer = std::async(std::launch::async, [&] {
    asked.set_value();
    return relay.LookupSitePassword(Win1251Text("a.ru"), Win1251Text("u"));
  });
  asked.get_future().wait();
  while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    relay.AnswerQuestionsFor(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(answer.get(), Win1251Text("pw"));

  // Asked, then the owner goes without answering.
  auto dropped = std::async(std::launch::async, [&] {
    return testing::FailureOf(
        [&] { relay.LookupSitePassword(Win1251Text("a.ru"), Win1251Text("u")); });
  });
  while (dropped.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    relay.Close();
  }
  const std::string refusal = StoreRelay::RefusalText();
  EXPECT_EQ(dropped.get(), refusal);
  EXPECT_EQ(testing::FailureOf([&] {
              relay.StoreSitePassword(Win1251Text("b.ru"), Win1251Text("u"), Win1251Text("x"));
            }),
            refusal)
      << "asked after the close";
}

}  // namespace
}  // namespace keepstow
