/*
 * Exercises the connection registry in one ordered pass: broadcasts with nothing registered, two
 * threads racing for the first instance, then broadcasts that reach it. Constructor and overrides
 * bump file-wide counters that are never reset, so each expected count depends on the steps before
 * it.
 */
#include "Lumarch/Components/XPCConnections/KyXPCKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> gMade{0};
std::atomic<int> gPathAuth{0};
std::atomic<int> gTerminal{0};

class TestConnection : public KyXPCConnectionBase {
 public:
  static constexpr const char* kServiceName = "com.orvane.test.registry";
  TestConnection() {
    // Construction must happen on the kit's queue, whichever thread asked for the connection.
    EXPECT_TRUE(KyXPCKit::queue().isCurrent());
    ++gMade;
  }
  std::string serviceName() const override { return kServiceName; }
  void updatePathAuth() override { ++gPathAuth; }
  void terminalXPC() override { ++gTerminal; }
};

class NamelessConnection : public KyXPCConnectionBase {
 public:
  static constexpr const char* kServiceName = "";
};

TEST(KyXPCKit, RegistryHoldsOneObjectPerServiceAndPassesOnPathAuthAndTheEnd) {
  // Nothing registered yet: the refresh and the end reach nobody.
  KyXPCKit::updatePathAuth();
  KyXPCKit::terminalXPC();
  EXPECT_EQ(gPathAuth.load(), 0);
  EXPECT_EQ(gTerminal.load(), 0);
  EXPECT_EQ(NamelessConnection::sharedConnection<NamelessConnection>(), nullptr);
  EXPECT_TRUE(KyXPCKit::allConnections().empty());

  std::shared_ptr<TestConnection> a, b;
  // Both threads may ask first; whoever wins, gMade must end at 1 and both pointers must match.
  std::thread t([&] { a = KyXPCConnectionBase::sharedConnection<TestConnection>(); });
  b = KyXPCConnectionBase::sharedConnection<TestConnection>();
  // Joining first makes the other thread's write to a visible to the checks below.
  t.join();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(gMade.load(), 1);
  EXPECT_EQ(KyXPCKit::allConnections().size(), 1u);

  KyXPCKit::updatePathAuth();
  // Read with no wait, so the override must have run before updatePathAuth returns.
  EXPECT_EQ(gPathAuth.load(), 1);
  KyXPCKit::terminalXPC();
  EXPECT_EQ(gTerminal.load(), 1);
  KyXPCKit::queue().sync([&] { EXPECT_EQ(KyXPCKit::connectionWithName(TestConnection::kServiceName), a); });
  EXPECT_TRUE(KyXPCConnectionBase::global_queue().isSerial());
  EXPECT_EQ(KyXPCConnectionBase::global_queue().label(), "connection queue");
}

}  // namespace
