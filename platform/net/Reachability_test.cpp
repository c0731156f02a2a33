#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/net/Reachability.h"

namespace {

constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

}  // namespace

TEST(ReachabilityTest, ADefaultRouteOnAnUpLinkCounts) {
  struct Case {
    const char* what;
    std::string route;
    std::string ipv6;
    std::string state;
    bool reachable;
  } cases[] = {
      {"default via eth0, up", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "", "up", true},
      {"default via eth0, down", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "", "down", false},
      {"only a local network", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "", "up", false},
      {"ipv6 default", "",
       "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
       "00000400 00000001 00000000 00000003 eth0\n",
       "up", true},
      {"no tables at all (a namespace without network)", "", "", "up", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "proc/net");
    std::filesystem::create_directories(dir.path() / "sys/eth0");
    std::ofstream(dir.path() / "proc/net/route") << kHeader << c.route;
    std::ofstream(dir.path() / "proc/net/ipv6_route") << c.ipv6;
    std::ofstream(dir.path() / "sys/eth0/operstate") << c.state << "\n";
    EXPECT_EQ(platform::net::Reachability::hasDefaultRouteOnUpLink(dir.path() / "proc", dir.path() / "sys"), c.reachable);
  }
}

TEST(ReachabilityTest, StartsAndStopsItsListener) {
  platform::net::Reachability r;
  r.start();
  r.start();  // once only
  r.stop();
  r.stop();
}
