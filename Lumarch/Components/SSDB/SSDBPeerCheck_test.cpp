/*
 * Checks the listener-table parser on a literal text, then checks process identity against live
 * children: a test server and a plain sleep program. The second test runs in a fixed order. Both
 * children must be alive while the cases compare them, and the sleeper is killed only after a
 * handle to it is open, so the last checks see a handle outlive its process.
 */
#include "Lumarch/Components/SSDB/SSDBPeerCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"
#include "platform/foundation/Process.h"

namespace {

using ssdb::ProcessHandle;
using ssdb::SSDBTestServer;

TEST(SSDBPeerCheckTest, ListenerUidsReadsOnlyListeningSocketsOfThePort) {
  // Port 31036 is 0x793C. Rows: IPv4 listener (uid 1000), the same port established (not a listener), another port
  // listening, an IPv6 any-address listener (uid 0), a damaged row, a row with a non-numeric uid.
  const std::string text =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:793C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
      "   1: 0100007F:793C 0100007F:A2B4 01 00000000:00000000 00:00000000 00000000     7        0 112 1 0\n"
      "   2: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     5        0 113 1 0\n"
      "   3: 00000000000000000000000000000000:793C 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     0        0 114 1 0\n"
      "   4: 0100007F 00000000:0000 0A\n"
      "   5: 0100007F:793C 00000000:0000 0A 00000000:00000000 00:00000000 00000000   abc        0 115 1 0\n";
  // Results come in row order, so 1000 precedes 0. Uid 0 is a real owner here, which means a
  // parser cannot use 0 to mark a row it failed to read.
  EXPECT_EQ(ssdb::listenerUids(text, 31036), (std::vector<uid_t>{1000, 0}));
  // 31037 is 0x793D, one hex digit away from the rows' 793C, so a partial match of the port would
  // show here.
  EXPECT_TRUE(ssdb::listenerUids(text, 31037).empty());
  EXPECT_TRUE(ssdb::listenerUids("", 31036).empty());
}

TEST(SSDBPeerCheckTest, RecognisesOnlyTheServerOnItsOwnConfiguration) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  EXPECT_TRUE(ssdb::listenersOwnedBy(server.port(), ::geteuid()));
  // Same listener, different uid: only the ownership half of the answer can turn this false.
  EXPECT_FALSE(ssdb::listenersOwnedBy(server.port(), ::geteuid() + 1));
  // freePort() closes its probe socket before returning. An empty listener list must give false,
  // although "every listener is ours" would hold for it.
  EXPECT_FALSE(ssdb::listenersOwnedBy(SSDBTestServer::freePort(), ::geteuid())) << "nothing listens";

  auto sleeper = platform::Process::create();
  sleeper->setExecutable("/bin/sleep");
  sleeper->setArguments({"60"});
  ASSERT_TRUE(sleeper->launch());

  struct Case {
    const char* name;
    pid_t pid;
    std::filesystem::path executable;
    std::filesystem::path config;
    bool expected;
  };
  // The second case changes only the configuration path. The last names the sleeper's own program,
  // whose single argument is 60 rather than that path.
  const Case cases[] = {
      {"our server on its configuration", server.pid(), SSDBTestServer::executable(), server.configPath(), true},
      {"our server on another configuration", server.pid(), SSDBTestServer::executable(),
       server.dir() / "other.conf", false},
      {"another program of ours", sleeper->processIdentifier(), SSDBTestServer::executable(), server.configPath(),
       false},
      {"another program asked as itself", sleeper->processIdentifier(), "/bin/sleep", server.configPath(), false},
  };
  for (const Case& c : cases) {
    // Validity is asserted first, so an expected false cannot come from a handle that failed to
    // open.
    const ProcessHandle h = ProcessHandle::open(c.pid);
    ASSERT_TRUE(h.valid()) << c.name;
    EXPECT_EQ(h.isServer(c.executable, c.config), c.expected) << c.name;
  }

  // A child's parent is this process, running this test program; the child runs its own program.
  EXPECT_EQ(ProcessHandle::open(sleeper->processIdentifier()).parentPid(), ::getpid());
  EXPECT_EQ(ssdb::executableOf(::getpid()), std::filesystem::read_symlink("/proc/self/exe"));
  // /bin may be a link to /usr/bin, and /proc reports the resolved path, hence canonical().
  EXPECT_EQ(ssdb::executableOf(sleeper->processIdentifier()), std::filesystem::canonical("/bin/sleep"));

  // Once the process has gone, its handle neither matches nor signals, whoever gets the pid next.
  const ProcessHandle h = ProcessHandle::open(sleeper->processIdentifier());
  ASSERT_TRUE(sleeper->sendSignal(SIGKILL));
  sleeper->waitUntilExit();
  // A timeout of 0 is enough because waitUntilExit() has already seen the exit.
  EXPECT_TRUE(h.waitForExit(0));
  EXPECT_FALSE(h.signal(SIGTERM));
  // These are the program and argument the sleeper was launched with, so the exit is what has to
  // make this false.
  EXPECT_FALSE(h.isServer("/bin/sleep", "60"));
  EXPECT_EQ(h.parentPid(), 0);
  EXPECT_FALSE(ProcessHandle::open(sleeper->processIdentifier()).valid());
}

}  // namespace
