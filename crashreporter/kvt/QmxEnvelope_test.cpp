#include "crashreporter/kvt/QmxEnvelope.h"

#include <gtest/gtest.h>

#include "crashreporter/FenlowKvtRecords.h"

namespace statrelay {
namespace {

std::vector<std::uint8_t> fromHex(const char* s) {
  std::vector<std::uint8_t> v;
  unsigned x;
  int n;
  while (std::sscanf(s, " %2x%n", &x, &n) == 1) {
    v.push_back(static_cast<std::uint8_t>(x));
    s += n;
  }
  return v;
}

const char* kStrategyQuery132 =
    "00 00 00 84 10 02 2c 3c 4c 56 0c 46 65 6e 6c 6f 77 53 65 72 76 65 72 66"
    "04 73 79 6e 63 7d 00 00 5e 08 00 01 06 06 64 65 74 61 69 6c 18 00 01 06"
    "11 66 65 6e 6c 6f 77 2e 52 65 71 75 65 73 74 50 6b 67 1d 00 00 39 0a 00"
    "04 16 03 61 70 70 26 06 62 75 6e 64 6c 65 36 03 31 2e 30 46 04 74 65 73"
    "74 56 03 32 2e 30 61 01 fe 7d 00 0c 86 03 4d 61 63 96 05 31 30 2e 31 33"
    "a8 0c b6 02 73 31 0b 8c 98 0c a8 0c";

fenlow::RequestPkg exampleRequest() {
  fenlow::RequestPkg r;
  r.platformId = 4;
  r.productId = "app";
  r.bundleId = "bundle";
  r.productVersion = "1.0";
  r.channel = "test";
  r.sdkVersion = "2.0";
  r.cmd = 510;
  r.model = "Mac";
  r.hardwareOs = "10.13";
  r.sessionId = "s1";
  return r;
}

TEST(QmxEnvelope, EncodesTheStrategyQueryByteForByte) {
  UniAttribute attr;
  attr.put("detail", fenlow::RequestPkg::kTypeName, exampleRequest());
  QmxRequestPacket p;
  p.servantName = "FenlowServer";
  p.funcName = "sync";
  p.buffer = attr.encode();
  const auto body = encodeQmxBody(p);
  EXPECT_EQ(body, fromHex(kStrategyQuery132));
  EXPECT_EQ(body.size(), 132u);

  // And it reads back into the same request.
  const auto back = decodeQmxBody(body.data(), body.size());
  UniAttribute a2;
  a2.decode(back.buffer);
  fenlow::RequestPkg r;
  a2.get("detail", fenlow::RequestPkg::kTypeName, r);
  EXPECT_EQ(r.cmd, 510);
  EXPECT_EQ(r.sessionId, "s1");
  EXPECT_TRUE(r.sBuffer.empty());
}

std::vector<std::uint8_t> replyWithType(const std::string& typeName) {
  fenlow::ResponsePkg rsp;
  rsp.result = 0;
  rsp.cmd = 510;
  rsp.serverTime = 1234;
  UniAttribute attr;
  attr.put("detail", typeName, rsp);
  QmxRequestPacket p;
  p.servantName = "FenlowServer";
  p.funcName = "sync";
  p.buffer = attr.encode();
  return encodeQmxBody(p);
}

TEST(QmxEnvelope, FindsTheReplyRecordByTypeNameOrWildcard) {
  struct Row {
    const char* typeName;
    const char* error;  // nullptr: decodes
  };
  const Row rows[] = {
      {"fenlow.ResponsePkg", nullptr},
      {"?", nullptr},
      {"other.Pkg", "UniAttribute type match fail,key:detail,type:fenlow.ResponsePkg,may be:other.Pkg"},
  };
  for (const auto& row : rows) {
    const auto body = replyWithType(row.typeName);
    const auto p = decodeQmxBody(body.data(), body.size());
    UniAttribute attr;
    attr.decode(p.buffer);
    fenlow::ResponsePkg rsp;
    try {
      attr.get("detail", fenlow::ResponsePkg::kTypeName, rsp);
      EXPECT_EQ(row.error, nullptr) << row.typeName;
      EXPECT_EQ(rsp.serverTime, 1234);
    } catch (const std::runtime_error& e) {
      ASSERT_NE(row.error, nullptr) << row.typeName << ": " << e.what();
      EXPECT_STREQ(e.what(), row.error);
    }
  }
  UniAttribute empty;
  fenlow::ResponsePkg rsp;
  EXPECT_THROW(empty.get("detail", fenlow::ResponsePkg::kTypeName, rsp), std::runtime_error);
}

TEST(QmxEnvelope, RefusesShortBodiesAndEmptyNames) {
  const std::uint8_t three[] = {0, 0, 0};
  try {
    decodeQmxBody(three, 3);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "packet length too short");
  }
  QmxRequestPacket p;
  p.funcName = "sync";
  EXPECT_THROW(encodeQmxBody(p), std::runtime_error);
  p.servantName = "FenlowServer";
  p.funcName.clear();
  EXPECT_THROW(encodeQmxBody(p), std::runtime_error);
}

}  // namespace
}  // namespace statrelay
