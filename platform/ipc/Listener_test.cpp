// The service side under a hostile or busy peer, with the listener in this process: running out of descriptors,
// too many connections, peers that never send a whole frame, reader threads that cannot start, and a peer that
// sends faster than the service delivers.
#include "platform/ipc/Listener.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/ServiceEndpoint.h"
#include "platform/ipc/testsupport/EchoProtocol.h"

namespace platform::ipc {
namespace {

using namespace std::chrono_literals;
namespace ts = testsupport;

// Waits for `ready` under `mu`, at most `limit`: a lost event fails the test, never hangs it.
template <class Pred>
bool waitFor(std::mutex& mu, std::condition_variable& cv, Pred ready, std::chrono::seconds limit = 20s) {
  std::unique_lock lock(mu);
  return cv.wait_for(lock, limit, ready);
}

// Polls a condition that has no notification of its own, at most `limit`.
template <class Pred>
bool eventually(Pred ready, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Serves ping:reply: and echo:; echo: may be held back until released, so that deliveries fall behind.
class Echo : public ExportedObject {
 public:
  void handleCall(IncomingCall& call) override {
    if (call.selector == "ping:reply:") {
      call.reply({Value(call.arguments[0].int64Value() + 1), Value(std::int64_t{0})});
      return;
    }
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !held; });
    ++delivered;
    cv.notify_all();
  }
  void release() {
    std::lock_guard lock(mu);
    held = false;
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
  std::size_t delivered = 0;
};

class Delegate : public ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(Listener&, const std::shared_ptr<Connection>& c) override {
    {
      std::unique_lock lock(mu);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return !gate; });
    }
    c->setExportedInterface(ts::echoInterface());
    c->setRemoteObjectInterface(ts::echoBackInterface());
    c->setExportedObject(echo);
    c->resume();
    std::lock_guard lock(mu);
    accepted.push_back(c);
    cv.notify_all();
    return true;
  }
  void open() {
    std::lock_guard lock(mu);
    gate = false;
    cv.notify_all();
  }
  std::size_t acceptedCount() {
    std::lock_guard lock(mu);
    return accepted.size();
  }
  std::mutex mu;
  std::condition_variable cv;
  bool gate = false;  // while set, the listener's thread waits in here
  bool entered = false;
  std::vector<std::shared_ptr<Connection>> accepted;
  std::shared_ptr<Echo> echo = std::make_shared<Echo>();
};

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    static int counter = 0;
    name_ = "test.listener" + std::to_string(::getpid()) + "." + std::to_string(++counter);
    Error error;
    listener_ = Listener::createForService(name_, &error);
    ASSERT_TRUE(listener_) << error.description();
    listener_->setDelegate(&delegate_);
  }
  void TearDown() override {
    if (listener_) listener_->invalidate();
    delegate_.echo->release();
    listener_.reset();
    for (auto& c : delegate_.accepted) c->invalidate();
    for (int fd : fds_) ::close(fd);
  }

  // A raw peer socket, connected (it may still wait in the backlog); its reads give up after 10 s.
  int rawConnect() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, listener_->socketPath().c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    fds_.push_back(fd);
    return fd;
  }
  // True when the service closed the peer's socket (within the read bound of rawConnect).
  static bool closedByService(int fd) {
    char b;
    const ssize_t n = ::recv(fd, &b, 1, 0);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
  }

  std::shared_ptr<Connection> client() {
    auto c = Connection::createWithServiceName(name_);
    c->setRemoteObjectInterface(ts::echoInterface());
    c->setExportedInterface(ts::echoBackInterface());
    c->resume();
    return c;
  }
  bool ping(const std::shared_ptr<Connection>& c) {
    std::mutex mu;
    std::condition_variable cv;
    bool answered = false;
    c->send("ping:reply:", {Value(1)}, [&](const std::vector<Value>&) {
      std::lock_guard lock(mu);
      answered = true;
      cv.notify_all();
    });
    return waitFor(mu, cv, [&] { return answered; });
  }

  platform::testing::TempDir runtime_;
  std::string name_;
  std::unique_ptr<Listener> listener_;
  Delegate delegate_;
  std::vector<int> fds_;
};

// The process running out of descriptors is played by the accept function: the sanitizers themselves need
// descriptors, so the test's own limit stays untouched (the benchmark lowers a service's real limit).
TEST_F(ListenerTest, RunningOutOfDescriptorsRefusesThePeerAndPausesInsteadOfSpinning) {
  std::atomic<std::int64_t> fakeMs{0};
  listener_->setClock([&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(fakeMs.load())); });
  std::atomic<int> failures{0};
  std::atomic<bool> exhausted{false};
  listener_->setAcceptFunctionForTesting([&](int fd) {
    if (exhausted.exchange(false)) {
      ++failures;
      errno = EMFILE;
      return -1;
    }
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  });
  delegate_.gate = true;
  listener_->resume();
  rawConnect();  // accepted; the listener's thread then waits in the delegate
  ASSERT_TRUE(waitFor(delegate_.mu, delegate_.cv, [&] { return delegate_.entered; }));
  const int refused = rawConnect();  // both wait in the backlog
  rawConnect();
  exhausted = true;  // the next accept finds no descriptor
  delegate_.open();
  EXPECT_TRUE(closedByService(refused)) << "the peer the listener could not take is closed, not left waiting";
  ASSERT_TRUE(eventually([&] { return delegate_.acceptedCount() == 1; }));
  // The clock stands still, so the pause never ends: one failed accept, however often the listener wakes.
  EXPECT_EQ(failures.load(), 1);
  EXPECT_EQ(listener_->descriptorShortageCount(), 1u);
  EXPECT_EQ(delegate_.acceptedCount(), 1u) << "nothing is accepted while the pause lasts";

  fakeMs += Listener::kAcceptBackoff.count();
  ASSERT_TRUE(eventually([&] { return delegate_.acceptedCount() == 2; })) << "accepting resumes after the pause";
  EXPECT_FALSE(delegate_.accepted[1]->isInvalidated()) << "the peer that waited is served";
  EXPECT_EQ(listener_->descriptorShortageCount(), 1u);
}

TEST_F(ListenerTest, ConnectionsBeyondTheCapAreRefusedUntilOneEnds) {
  listener_->setMaxConnections(2);
  Connection::ServiceOptions limits;
  limits.readTimeout = 0ms;  // idle raw peers stay
  listener_->setConnectionLimits(limits);
  listener_->resume();
  const int first = rawConnect();
  rawConnect();
  ASSERT_TRUE(eventually([&] { return delegate_.acceptedCount() == 2; }));
  EXPECT_TRUE(closedByService(rawConnect())) << "a third peer is closed at once";
  EXPECT_EQ(listener_->refusedPeerCount(), 1u);
  EXPECT_EQ(listener_->liveConnectionCount(), 2u);

  ::shutdown(first, SHUT_RDWR);  // its connection ends, which frees a place
  ASSERT_TRUE(eventually([&] { return listener_->liveConnectionCount() == 1; }));
  auto c = client();
  EXPECT_TRUE(ping(c)) << c->lastError().description();
  EXPECT_EQ(delegate_.acceptedCount(), 3u);
}

TEST_F(ListenerTest, PeerThatSendsNoWholeFrameIsClosedAfterTheReadTimeout) {
  Connection::ServiceOptions limits;
  limits.readTimeout = 50ms;
  listener_->setConnectionLimits(limits);
  listener_->resume();
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},                       // nothing at all
      {0, 0},                   // half a header
      {0, 0, 0, 8, 'a', 'b'},   // a header and part of its body
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const int fd = rawConnect();
    if (!bytes.empty()) {
      ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    EXPECT_TRUE(closedByService(fd));
  }
  EXPECT_TRUE(eventually([&] { return listener_->liveConnectionCount() == 0; }));
  for (const auto& c : delegate_.accepted) EXPECT_EQ(c->lastError().code, kErrorTimedOut);
}

TEST_F(ListenerTest, ReaderThatCannotStartClosesThatPeerOnly) {
  listener_->resume();
  Connection::failNextReaderStartsForTesting(1);
  const int starved = rawConnect();
  EXPECT_TRUE(closedByService(starved)) << "a peer whose reader cannot start is closed";
  ASSERT_TRUE(eventually([&] { return delegate_.acceptedCount() == 1; }));
  EXPECT_TRUE(delegate_.accepted[0]->isInvalidated());
  EXPECT_EQ(delegate_.accepted[0]->lastError().code, kErrorResources);
  auto c = client();
  EXPECT_TRUE(ping(c)) << "the service serves on: " << c->lastError().description();
}

TEST_F(ListenerTest, ReaderStopsReadingWhileDeliveryIsBehind) {
  Connection::ServiceOptions limits;
  limits.maxQueuedFrames = 8;
  listener_->setConnectionLimits(limits);
  delegate_.echo->held = true;
  listener_->resume();
  auto c = client();
  constexpr std::size_t kFrames = 5000;
  for (std::size_t i = 0; i < kFrames; ++i) ASSERT_TRUE(c->send("echo:", {Value(static_cast<std::int64_t>(i))}));
  ASSERT_TRUE(eventually([&] { return delegate_.acceptedCount() == 1; }));
  auto served = delegate_.accepted[0];
  ASSERT_TRUE(eventually([&] { return served->backlog().readingPaused; })) << "the reader waits for delivery";
  auto b = served->backlog();
  EXPECT_EQ(b.frames, limits.maxQueuedFrames);
  EXPECT_LE(b.peakFrames, limits.maxQueuedFrames);

  delegate_.echo->release();
  ASSERT_TRUE(waitFor(delegate_.echo->mu, delegate_.echo->cv, [&] { return delegate_.echo->delivered == kFrames; }))
      << "everything arrives once delivery catches up";
  b = served->backlog();
  EXPECT_LE(b.peakFrames, limits.maxQueuedFrames);
  Invocation largest;
  largest.selector = "echo:";
  largest.arguments = {Value(static_cast<std::int64_t>(kFrames - 1))};
  const auto frame = encodeFrame(largest, kDefaultMaxFrameBytes);
  ASSERT_TRUE(frame);
  EXPECT_LE(b.peakBytes, limits.maxQueuedFrames * (frame->size() - kFrameHeaderBytes));
  EXPECT_TRUE(eventually([&] { return served->backlog().frames == 0; }));
  EXPECT_FALSE(served->isInvalidated());
}

TEST_F(ListenerTest, ServiceStopsReadingAPeerThatDoesNotReadItsAnswers) {
  Connection::ServiceOptions limits;
  limits.maxQueuedFrames = 8;
  limits.maxQueuedOutgoingFrames = 16;
  listener_->setConnectionLimits(limits);
  listener_->resume();
  const int fd = rawConnect();
  // The service may pause on calls it has not answered yet, and answers may still fit the sockets' buffers:
  // calls go on being written until the unread answers themselves hold the reading back.
  std::shared_ptr<Connection> served;
  auto pausedByAnswers = [&] {
    if (!served) {
      if (delegate_.acceptedCount() == 0) return false;
      std::lock_guard lock(delegate_.mu);
      served = delegate_.accepted[0];
    }
    const auto b = served->backlog();
    return b.readingPaused && b.outgoingFrames >= limits.maxQueuedOutgoingFrames;
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool paused = false;
  for (std::uint64_t id = 1; !paused && std::chrono::steady_clock::now() < deadline; ++id) {
    Invocation call;
    call.selector = "ping:reply:";
    call.replyId = id;
    call.arguments = {Value(1)};
    const auto frame = encodeFrame(call, kDefaultMaxFrameBytes);
    ASSERT_TRUE(frame);
    std::size_t off = 0;
    while (off < frame->size() && !(paused = pausedByAnswers()) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = ::send(fd, frame->data() + off, frame->size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) off += static_cast<std::size_t>(n);
    }
  }
  ASSERT_TRUE(paused) << "the service stopped reading a peer that does not read its answers";
  const auto b = served->backlog();
  EXPECT_TRUE(b.readingPaused);
  EXPECT_LE(b.peakOutgoingFrames, limits.maxQueuedOutgoingFrames + limits.maxQueuedFrames)
      << "answers waiting for the peer stay bounded";
  EXPECT_LE(b.peakFrames, limits.maxQueuedFrames);
}

}  // namespace
}  // namespace platform::ipc
