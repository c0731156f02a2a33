/*
 * Exercises the configuration parser, the token functions and the port setting directly, with no
 * server running. Parser cases pass text in memory and look at the stored keys or the error. The
 * port is state shared by the whole process, so the test that changes it also puts it back.
 */
#include "Lumarch/Components/SSDB/SSDBConfig.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using ssdb::ConfigFile;

TEST(SSDBConfigTest, ReadsTheSupervisorsFileWithAppendedText) {
  // The supervisor's generated lines, the token line, then resource text that overrides the port.
  const std::string text =
      "work_dir = /data/SSDBRocks\npidfile = /data/SSDBRocks/ssdb.pid\n\n\n"
      "server:\n\tip: 127.0.0.1\n\tport: 31036\n\tauth: 0123456789abcdef0123\n\n"
      "# shipped settings\r\n"
      "logger:\n  level: error\n"
      "server:\n  port: 4000\n";
  std::string error;
  const auto config = ConfigFile::parse(text, &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->value("work_dir"), "/data/SSDBRocks");
  EXPECT_EQ(config->value("pidfile"), "/data/SSDBRocks/ssdb.pid");
  EXPECT_EQ(config->value("server.ip"), "127.0.0.1");
  // The second "server:" section adds to the first: port 4000 replaces 31036, while ip and auth
  // stay.
  EXPECT_EQ(config->value("server.port"), "4000");
  EXPECT_EQ(config->value("server.auth"), "0123456789abcdef0123");
  EXPECT_EQ(config->value("logger.level"), "error");
  EXPECT_FALSE(config->value("server.missing"));
  EXPECT_FALSE(config->value("port"));
}

TEST(SSDBConfigTest, RejectsMalformedText) {
  // The oversize text is a single '#' line, otherwise skipped as a comment, so only the size limit
  // can reject it.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"indented line outside a section", "\tport: 1\n"},
      {"line without separator", "work_dir /tmp\n"},
      {"bad key", "work dir = /tmp\n"},
      {"empty key", "server:\n\t= 3\n"},
      {"oversize", std::string(ConfigFile::kMaxFileBytes + 1, '#')},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so an earlier message cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(ConfigFile::parse(c.text, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  EXPECT_FALSE(ConfigFile::load("/nonexistent/ssdb.conf"));
}

TEST(SSDBConfigTest, TokensAreFreshAndFitOnOneLine) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const std::string token = ssdb::makeAuthToken();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(ssdb::isValidAuthToken(token));
    seen.insert(token);
  }
  // The set drops duplicates, so a repeated token would leave fewer than 4.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_FALSE(ssdb::isValidAuthToken("short"));
  // At 21 characters this is long enough; only the blank can fail it.
  EXPECT_FALSE(ssdb::isValidAuthToken("0123456789abcdef 0123"));
  EXPECT_FALSE(ssdb::isValidAuthToken("0123456789abcdef\n0123"));
  EXPECT_FALSE(ssdb::isValidAuthToken(std::string(ssdb::kMaxAuthTokenLength + 1, 'a')));
}

TEST(SSDBConfigTest, OnePortForSupervisorAndClients) {
  EXPECT_EQ(ssdb::serverPort(), ssdb::kDefaultServerPort);
  ssdb::setServerPort(4567);
  EXPECT_EQ(ssdb::serverPort(), 4567);
  ssdb::setServerPort(ssdb::kDefaultServerPort);
}

}  // namespace
