/*
 * Exercises the center through its public interface: matching and order, what a notification
 * carries, removal during and between posts, and delivery on queues. Most tests build a center of
 * their own and record calls in local variables that the callbacks capture by reference. Reading
 * those locals right after post() relies on its being synchronous, even for observers on other
 * queues.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

namespace {

using platform::DispatchQueue;
using platform::Notification;
using platform::NotificationCenter;

// The observers get ids 1 to 4 in the order they are added. "Other" is the telling case: post()
// collects the named list first (id 4), then the catch-all list (id 3), and only the sort by id
// puts every-name ahead of other.
TEST(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
  NotificationCenter center;
  int senderA = 0, senderB = 0;
  std::vector<std::string> calls;
  auto log = [&](const char* who) {
    // calls is shared by reference, while who is copied, since it is a parameter that ends when
    // log returns.
    return [&calls, who](const Notification& n) { calls.push_back(std::string(who) + ":" + n.name); };
  };
  center.addObserver("Changed", nullptr, log("any-sender"));
  center.addObserver("Changed", &senderA, log("from-a"));
  center.addObserver("", nullptr, log("every-name"));
  center.addObserver("Other", nullptr, log("other"));

  const struct {
    const char* name;
    const void* sender;
    std::vector<std::string> expected;
  } cases[] = {
      {"Changed", &senderA, {"any-sender:Changed", "from-a:Changed", "every-name:Changed"}},
      {"Changed", &senderB, {"any-sender:Changed", "every-name:Changed"}},
      {"Changed", nullptr, {"any-sender:Changed", "every-name:Changed"}},
      {"Other", &senderA, {"every-name:Other", "other:Other"}},
      {"Unheard", nullptr, {"every-name:Unheard"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    center.post(c.name, c.sender);
    EXPECT_EQ(calls, c.expected) << c.name;
  }
}

TEST(NotificationCenterTest, CarriesUserInfoAndAKeptSender) {
  NotificationCenter center;
  struct Sender {
    int id = 7;
  };
  auto sender = std::make_shared<Sender>();
  int count = -1;
  std::string path;
  int senderId = 0;
  const void* identity = nullptr;
  // Registered for this sender's address, so the call also shows that a post by reference is
  // matched by objectRef.get().
  center.addObserver("Loaded", sender.get(), [&](const Notification& n) {
    if (auto c = n.value<int>("count")) count = *c;
    if (auto p = n.value<std::string>("path")) path = *p;
    EXPECT_EQ(n.value<int>("path"), nullptr) << "a value of another type is absent";
    senderId = n.objectAs<Sender>()->id;
    identity = n.object;
  });
  // The cast to shared_ptr<void> picks the overload that keeps the sender. The path is made a
  // std::string explicitly: a bare literal would be stored as a const char*, and
  // value<std::string>() would return null.
  center.post("Loaded", std::shared_ptr<void>(sender), {{"count", 3}, {"path", std::string("/photos")}});
  EXPECT_EQ(count, 3);
  EXPECT_EQ(path, "/photos");
  EXPECT_EQ(senderId, 7);
  EXPECT_EQ(identity, sender.get());
}

// The first post copies self, victim and stays. While self runs, it marks itself and victim as
// removed, so the loop skips victim, and late joins the list too late for the copy. The second
// post finds stays and late.
TEST(NotificationCenterTest, ObserversMayRemoveThemselvesAndOthersWhileNotified) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // Captured by reference because both tokens get their values after the callback is built; they
  // are read only when it runs.
  NotificationCenter::Token self, victim;
  self = center.addObserver("Tick", nullptr, [&](const Notification&) {
    calls.push_back("self");
    center.removeObserver(self);
    center.removeObserver(victim);
    // Added during delivery: not called for this post.
    center.addObserver("Tick", nullptr, [&](const Notification&) { calls.push_back("late"); });
  });
  victim = center.addObserver("Tick", nullptr, [&](const Notification&) { calls.push_back("victim"); });
  center.addObserver("Tick", nullptr, [&](const Notification&) { calls.push_back("stays"); });
  center.post("Tick");
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "stays"}));
  calls.clear();
  center.post("Tick");
  EXPECT_EQ(calls, (std::vector<std::string>{"stays", "late"}));
}

TEST(NotificationCenterTest, TargetObserversAreRemovedByOwnerAndName) {
  NotificationCenter center;
  // The struct is empty because only the addresses of page and other matter as owners.
  struct Page {
  } page, other;
  int sender = 0;
  std::vector<std::string> calls;
  auto log = [&](std::string what) { return [&calls, what](const Notification&) { calls.push_back(what); }; };
  center.addTargetObserver(&page, "A", nullptr, log("page-A"));
  center.addTargetObserver(&page, "B", nullptr, log("page-B"));
  center.addTargetObserver(&page, "B", &sender, log("page-B-sender"));
  center.addTargetObserver(&other, "A", nullptr, log("other-A"));

  // Takes away page-B-sender alone. page-B was registered for any sender, so it stays and still
  // hears the post from &sender.
  center.removeObserver(&page, "B", &sender);
  center.post("B", &sender);
  EXPECT_EQ(calls, (std::vector<std::string>{"page-B"}));

  calls.clear();
  // Owner and name must both match: other-A shares the name and page-B shares the owner, and both
  // stay.
  center.removeObserver(&page, "A", nullptr);
  center.post("A");
  center.post("B");
  EXPECT_EQ(calls, (std::vector<std::string>{"other-A", "page-B"}));

  calls.clear();
  // Without a name or object the whole owner goes, here its last registration, page-B.
  center.removeObserver(&page);
  center.post("A");
  center.post("B");
  EXPECT_EQ(calls, (std::vector<std::string>{"other-A"}));
}

// A plain string and pointer can hold the results because post() waits for both queues before the
// test reads them.
TEST(NotificationCenterTest, QueueObserversRunOnTheirQueueBeforePostReturns) {
  NotificationCenter center;
  DispatchQueue serial("test.observer");
  std::string label;
  center.addObserver("Ping", nullptr, serial, [&](const Notification&) { label = DispatchQueue::currentLabel(); });
  platform::OperationQueue ops("test.observer.ops");
  platform::OperationQueue* opsSeen = nullptr;
  center.addObserver("Ping", nullptr, &ops,
                     [&](const Notification&) { opsSeen = platform::OperationQueue::currentQueue(); });
  center.post("Ping");
  EXPECT_EQ(label, "test.observer");
  EXPECT_EQ(opsSeen, &ops);

  // A main-queue observer runs on the main thread; posted from a worker, the post waits for it.
  std::atomic<bool> onMain{false};
  // Set only after post() has returned, so an observer that still reads false ran before that.
  std::atomic<bool> posted{false};
  bool ranBeforePostReturned = false;
  center.addObserver("FromWorker", nullptr, DispatchQueue::main(), [&](const Notification&) {
    onMain = platform::isMainThread();
    ranBeforePostReturned = !posted.load();
  });
  std::thread worker([&] {
    center.post("FromWorker");
    posted = true;
  });
  // The worker's post waits for the main queue, which needs this thread to run its loop; joining
  // the worker first would wait forever.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return posted.load(); }, 10.0));
  worker.join();
  EXPECT_TRUE(onMain.load());
  EXPECT_TRUE(ranBeforePostReturned);

  // Posted on the main thread to a main-queue observer: delivered at once.
  onMain = false;
  // No run loop is turning now, so this passes only if post() calls the observer directly on the
  // main thread.
  center.post("FromWorker");
  EXPECT_TRUE(onMain.load());
}

TEST(NotificationCenterTest, DefaultCenterIsOneInstance) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
  int got = 0;
  auto token =
      NotificationCenter::defaultCenter().addObserver("test.default", nullptr, [&](const Notification&) { ++got; });
  NotificationCenter::defaultCenter().post("test.default");
  // The default center outlives the test and the callback refers to the local got, so the observer
  // must go before the test returns. The second post then leaves got at 1.
  NotificationCenter::defaultCenter().removeObserver(token);
  NotificationCenter::defaultCenter().post("test.default");
  EXPECT_EQ(got, 1);
}

}  // namespace
