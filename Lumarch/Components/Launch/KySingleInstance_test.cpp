// One copy per user: the lock, the hand-over of paths and reopens, and the refusals of the message reader.
#include "Lumarch/Components/Launch/KySingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

// The process id keeps two runs at once out of each other's folder, and remove_all clears what an
// ended run with the same id left. The folder is not made here: the tests leave that to acquire().
std::filesystem::path freshFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  auto dir = std::filesystem::path(tmp ? tmp : "/tmp") / (std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

// Collects what the handler receives. The handler runs on the listening thread while the test body
// runs on its own, so add() takes the lock before it touches the vector.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<KySingleInstance::Request> requests;
  void add(KySingleInstance::Request r) {
    std::lock_guard<std::mutex> lock(m);
    requests.push_back(std::move(r));
    cv.notify_all();
  }
};

TEST(KySingleInstanceTest, SecondCopyHandsItsPathsOrAReopenToTheFirst) {
  const auto dir = freshFolder("halcyra-single");
  Inbox inbox;
  KySingleInstance first(dir);
  first.setHandler([&](KySingleInstance::Request r) { inbox.add(std::move(r)); });
  ASSERT_EQ(first.acquire({}), KySingleInstance::Role::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The folder did not exist before acquire(), so these mode bits are the ones acquire() gave it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  {
    KySingleInstance second(dir);
    // A space and multi-byte UTF-8 must arrive byte for byte, since only NUL separates paths on
    // the wire.
    EXPECT_EQ(second.acquire({"/photos/a b.jpg", "/photos/\xe5\x9b\xbe.png"}), KySingleInstance::Role::Forwarded);
  }
  {
    KySingleInstance third(dir);
    EXPECT_EQ(third.acquire({}), KySingleInstance::Role::Forwarded);
  }
  // The acknowledgement comes after the handler ran, so both requests are in.
  ASSERT_EQ(inbox.requests.size(), 2u);
  EXPECT_EQ(inbox.requests[0].paths, (std::vector<std::string>{"/photos/a b.jpg", "/photos/\xe5\x9b\xbe.png"}));
  EXPECT_TRUE(inbox.requests[1].paths.empty());
  std::filesystem::remove_all(dir);
}

TEST(KySingleInstanceTest, TheNextCopyTakesOverOnceTheFirstHasEnded) {
  const auto dir = freshFolder("halcyra-single-next");
  { KySingleInstance first(dir);
    // The inner scope destroys the first copy before the next one tries the lock; with both alive
    // the second would not become Primary.
    ASSERT_EQ(first.acquire({}), KySingleInstance::Role::Primary); }
  KySingleInstance next(dir);
  EXPECT_EQ(next.acquire({}), KySingleInstance::Role::Primary);
  std::filesystem::remove_all(dir);
}

TEST(KySingleInstanceTest, AFolderOfAnotherKindIsRefused) {
  const auto dir = freshFolder("halcyra-single-link");
  // The link leads to a real directory, so a check that followed links would accept it.
  std::filesystem::create_symlink("/tmp", dir);
  KySingleInstance copy(dir);
  EXPECT_EQ(copy.acquire({}), KySingleInstance::Role::Unavailable);
  // Removes the link itself; /tmp behind it stays.
  std::filesystem::remove(dir);
}

TEST(KySingleInstanceTest, MalformedAndOversizedMessagesAreRefusedWhole) {
  KySingleInstance::Request r;
  EXPECT_TRUE(KySingleInstance::parseMessage(KySingleInstance::encodeMessage({"/a", "/b"}), r));
  EXPECT_EQ(r.paths.size(), 2u);
  EXPECT_FALSE(KySingleInstance::parseMessage("XXXX/a", r));
  // The explicit length is needed because a plain literal would end at the first NUL. Here 4 + 2 +
  // 1 + 2 = 9 bytes leave "/b" without its closing NUL.
  EXPECT_FALSE(KySingleInstance::parseMessage(std::string("HCY1/a\0/b", 9), r));  // cut off
  EXPECT_FALSE(KySingleInstance::parseMessage(std::string("HCY1/a\0\0", 8), r));   // empty path
  EXPECT_FALSE(KySingleInstance::parseMessage(
      KySingleInstance::encodeMessage({std::string(KySingleInstance::kMaxPathBytes + 1, 'x')}), r));
  // 4097 paths of 3 bytes each plus the 4-byte mark make 12295 bytes, far below kMaxMessageBytes,
  // so it is the path count that refuses this one.
  EXPECT_FALSE(KySingleInstance::parseMessage(
      KySingleInstance::encodeMessage(std::vector<std::string>(KySingleInstance::kMaxPaths + 1, "/a")), r));
}

}  // namespace
