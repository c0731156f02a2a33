// The whole road: a program installs the reporter and crashes; its next start sends the record to the service.
#include <gtest/gtest.h>

#include "crashreporter/FenlowSettings.h"
#include "crashreporter/kvt/KvtStream.h"
#include "crashreporter/testing/ChildProcess.h"
#include "crashreporter/testing/FenlowTestServer.h"
#include "crashreporter/testing/TempFolder.h"

namespace {

using fenlow::testing::runProgram;

// The two runs share only the storage folder and the server, so whatever the second run uploads
// must have been written to disk by the first before it died.
TEST(CrashDemo, ACrashIsSentToTheServiceAtTheNextStart) {
  FENLOW_SKIP_WHEN_SANITIZED();
  fenlow::testing::TempFolder tmp;
  const FenlowSettings defaults;
  // The demo gets no keys on its command line, so the server is given the ones from default
  // settings.
  fenlow::testing::FenlowTestServer server(tmp.path(), defaults.requestKey, defaults.replyKey);
  const std::string demo = CRASHDEMO_PATH;
  const std::vector<std::string> common = {demo, "--storage", tmp.path().string(), "--endpoint", server.endpoint(),
                                           "--ca", server.caFile(), "--wait", "60"};
  const std::vector<std::string> quiet = {"CRASHDEMO_QUIET=1"};

  auto crashing = common;
  crashing.insert(crashing.end(), {"--crash", "segv"});
  const auto first = runProgram(crashing, quiet);
  ASSERT_TRUE(first.finished);
  // The process must still end by the original signal: handling the crash may not turn it into a
  // normal exit.
  EXPECT_EQ(first.signal, SIGSEGV);

  const auto second = runProgram(common, quiet);
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(second.exitCode, 0) << "the stored crash was not uploaded";

  std::vector<fenlow::ExceptionUpload> uploaded;
  for (const auto& r : server.received()) {
    // Checked before the fields are read, as they mean something only in a decoded request.
    ASSERT_TRUE(r.decoded) << "a request the service could not open";
    EXPECT_EQ(r.request.platformId, 4);
    EXPECT_EQ(r.request.productId, "com.orvane.crashdemo");
    EXPECT_EQ(r.headers.at("bid"), "com.orvane.crashdemo");
    // Other kinds of request are allowed and have had their common fields checked above; only this
    // command's payload is read as an exception package.
    if (r.request.cmd != 530) continue;
    fenlow::ExceptionUploadPackage pkg;
    statrelay::KvtInputStream is(r.payload);
    pkg.readFrom(is);
    uploaded.insert(uploaded.end(), pkg.list.begin(), pkg.list.end());
  }
  // Exactly one: none means the crash was lost, two that it was sent twice. It also guards the
  // index below.
  ASSERT_EQ(uploaded.size(), 1u);
  const auto& crash = uploaded[0];
  EXPECT_EQ(crash.exceptionType, "SIGSEGV");
  // SIGSEGV's code for an address with no mapping, which is what a write through a null pointer
  // hits.
  EXPECT_EQ(crash.causedBy, "SEGV_MAPERR");
  EXPECT_EQ(crash.deviceId, "CRASHDEMO-DEVICE");
  EXPECT_EQ(crash.valueMap.at("A23"), "1.0.7");
  EXPECT_NE(crash.callStack.find("writeThroughNull"), std::string::npos);
  ASSERT_FALSE(crash.attachmentList.empty());
  EXPECT_EQ(crash.attachmentList[0].fileName, "crash.log");
  ASSERT_GE(crash.sessionInfo.events.size(), 2u);
  EXPECT_EQ(crash.sessionInfo.events[0], "crashdemo started");

  // A third start finds nothing left to send.
  const auto before = server.received().size();
  const auto third = runProgram(common, quiet);
  EXPECT_EQ(third.exitCode, 0);
  // Only requests that arrived after the second run are looked at, and just exception uploads are
  // ruled out; a start may still send others.
  for (std::size_t i = before; i < server.received().size(); ++i) EXPECT_NE(server.received()[i].request.cmd, 530);
}

}  // namespace
