#include "crashreporter/FenlowReqDataPackage.h"

#include <gtest/gtest.h>

#include "crashreporter/FenlowEncryptUtil.h"
#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowZipUtil.h"
#include "crashreporter/kvt/KvtStream.h"
#include "crashreporter/kvt/QmxEnvelope.h"
#include "crashreporter/testing/FenlowServerCodec.h"

namespace {

const std::string kReqKey = "Rq0Key12";
const std::string kRspKey = "Rp0Key34";

FenlowModelFacts exampleModel() {
  FenlowModelFacts m;
  m.appId = "app";
  m.bundleId = "bundle";
  m.appVersion = "1.0";
  m.channel = "test";
  m.sdkVersion = "2.0";
  m.hardwareModel = "Mac";
  m.osVer = "10.13";
  m.sessionId = "s1";
  return m;
}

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

void registerStrategy(FenlowProtocolDataRegister& reg) {
  reg.registResponseObjectType([] { return std::make_shared<FenlowLocalStrategy>(kReqKey, kRspKey, "https://x"); },
                               kFenlowCmdStrategy);
}

TEST(FenlowCipher, DigestsAndDesMatchKnownValues) {
  EXPECT_EQ(FenlowEncryptUtil::MD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  const fenlow::Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  const auto sealed = FenlowEncryptUtil::enCryptDES(hello, "12345678");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*sealed, (fenlow::Bytes{0xb3, 0x1a, 0x98, 0x65, 0x1a, 0xb0, 0xab, 0xe4}));
  EXPECT_EQ(FenlowEncryptUtil::deCryptDES(*sealed, "12345678"), hello);
  // A wrong key fails the padding check (almost always) or gives other bytes; a short key always fails.
  EXPECT_NE(FenlowEncryptUtil::deCryptDES(*sealed, "87654321"), std::optional<fenlow::Bytes>(hello));
  EXPECT_FALSE(FenlowEncryptUtil::enCryptDES(hello, "short"));
  EXPECT_EQ(FenlowEncryptUtil::getEncrypt(2), nullptr);
  EXPECT_EQ(FenlowZipUtil::getFenlowZipUtil(1), nullptr);
}

TEST(FenlowCipher, GzipRoundTripsAndRefusesDamage) {
  GZipFenlowZipUtil gz;
  fenlow::Bytes data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 % 13);
  const auto z = gz.zip(data);
  ASSERT_TRUE(z);
  EXPECT_EQ((*z)[0], 0x1f);  // gzip wrapper
  EXPECT_EQ(gz.unzip(*z), data);
  EXPECT_EQ(gz.zip({}), fenlow::Bytes());
  auto cut = *z;
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(gz.unzip(cut));
  EXPECT_FALSE(gz.unzip(fenlow::Bytes{1, 2, 3, 4, 5}));
  // Inflation stops at its ceiling instead of allocating without bound.
  const auto bomb = gz.zip(fenlow::Bytes(GZipFenlowZipUtil::kMaxInflatedBytes + 1, 0));
  ASSERT_TRUE(bomb);
  EXPECT_FALSE(gz.unzip(*bomb));
}

TEST(FenlowReqDataPackage, BuildsTheStrategyQueryByteForByte) {
  FenlowProtocolDataRegister reg;
  FenlowReqDataPackage pkg(FenlowRequestPackage::initWithData(exampleModel(), kFenlowCmdStrategy, nullptr), kReqKey,
                           kRspKey, &reg);
  // The request id is process-wide; the body is compared with the example's id 0 put back.
  platform::Error err;
  const auto body = pkg.createReqData(&err);
  ASSERT_TRUE(body) << err.message;
  auto packet = statrelay::decodeQmxBody(body->data(), body->size());
  packet.requestId = 0;
  EXPECT_EQ(statrelay::encodeQmxBody(packet), fromHex(kStrategyQuery132));
  const auto decoded = fenlow::testing::decodeRequestBody(*body, kReqKey);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->request.cmd, 510);
  EXPECT_EQ(decoded->request.platformId, 4);
  EXPECT_TRUE(decoded->payload.empty());
}

TEST(FenlowReqDataPackage, CompressesAndEnciphersAPayload) {
  auto info = std::make_shared<FenlowUserInfoPackage>();
  info->type = 2;
  info->proceName = "halcyra";
  info->valueMap = {{"A9", "x"}, {"A1", "y"}};
  auto s = std::make_shared<FenlowSummaryInfo>();
  s->startType = 4;
  s->startTime = 1700000000000;
  info->summaryInfos.push_back(s);
  FenlowProtocolDataRegister reg;
  FenlowReqDataPackage pkg(FenlowRequestPackage::initWithData(exampleModel(), kFenlowCmdUserInfo, info), kReqKey,
                           kRspKey, &reg);
  const auto body = pkg.createReqData(nullptr);
  ASSERT_TRUE(body);
  const auto decoded = fenlow::testing::decodeRequestBody(*body, kReqKey);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->request.sBuffer.size() % 8, 0u);
  fenlow::UserInfoPackage back;
  statrelay::KvtInputStream is(decoded->payload);
  back.readFrom(is);
  EXPECT_EQ(back.type, 2);
  EXPECT_EQ(back.proceName, "halcyra");
  ASSERT_EQ(back.summaryInfos.size(), 1u);
  EXPECT_EQ(back.summaryInfos[0].startType, 4);
  EXPECT_EQ(back.valueMap.begin()->first, "A1");
  EXPECT_FALSE(fenlow::testing::decodeRequestBody(*body, "WrongKey"));
}

TEST(FenlowReqDataPackage, DecodesAStrategyReply) {
  FenlowProtocolDataRegister reg;
  registerStrategy(reg);
  fenlow::StrategyPkg s;
  s.enable = true;
  s.userInfoEnable = false;
  s.queryEnable = true;
  s.url = "https://elsewhere.example/";
  s.keys = {"NewReqKy", "NewRspKy"};
  s.valueMap = {{"isMerge", "true"}, {"queryInterval", "43200"}};
  fenlow::ResponsePkg rsp;
  rsp.cmd = 510;
  rsp.gateWayIp = "10.0.0.1";
  rsp.serverTime = 1700000000123;
  const auto body = fenlow::testing::encodeReplyBody(rsp, fenlow::testing::strategyPayload(s), kRspKey);
  FenlowReqDataPackage pkg(nullptr, kReqKey, kRspKey, &reg);
  platform::Error err;
  auto r = pkg.initWithRspData(body, &err);
  ASSERT_TRUE(r);
  EXPECT_EQ(err.code, 0);
  EXPECT_EQ(r->serverTime, 1700000000123);
  EXPECT_EQ(r->gateWayIp, "10.0.0.1");
  auto strategy = std::dynamic_pointer_cast<FenlowLocalStrategy>(r->sBuffer);
  ASSERT_TRUE(strategy);
  EXPECT_TRUE(strategy->enable);
  EXPECT_FALSE(strategy->userInfoEnable);
  EXPECT_EQ(strategy->encKey, "NewReqKy");
  EXPECT_EQ(strategy->valueMap->at("isMerge"), "true");
}

TEST(FenlowReqDataPackage, ReportsReplyFaultsAsErrors) {
  FenlowProtocolDataRegister reg;
  registerStrategy(reg);
  std::vector<std::string> lines;
  fenlow::setLogSinkForTesting([&](const std::string& l) { lines.push_back(l); });
  fenlow_LogLevel = 5;
  struct Row {
    const char* name;
    fenlow::Bytes body;
    int code;
    const char* description;  // prefix
    bool hasRecord;
  };
  fenlow::ResponsePkg strategyReply;
  strategyReply.cmd = 510;
  fenlow::ResponsePkg noCmd;
  fenlow::ResponsePkg unregistered;
  unregistered.cmd = 520;
  const fenlow::Bytes payload = fenlow::testing::strategyPayload({});
  const std::vector<Row> rows = {
      {"three bytes", {0, 0, 0}, 7, "decode response data occur error: packet length too short", false},
      {"garbage envelope", {0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, "decode response data occur error: ",
       false},
      {"wrong reply key", fenlow::testing::encodeReplyBody(strategyReply, payload, "OtherKey"), 5, "error unzip data",
       true},
      {"cmd 0 with payload", fenlow::testing::encodeReplyBody(noCmd, payload, kRspKey), 0, "", true},
      {"unregistered cmd", fenlow::testing::encodeReplyBody(unregistered, payload, kRspKey), 0, "", true},
  };
  for (const auto& row : rows) {
    FenlowReqDataPackage pkg(nullptr, kReqKey, kRspKey, &reg);
    platform::Error err;
    auto r = pkg.initWithRspData(row.body, &err);
    EXPECT_EQ(static_cast<bool>(r), row.hasRecord) << row.name;
    EXPECT_EQ(err.code, row.code) << row.name;
    EXPECT_EQ(err.message.rfind(row.description, 0), 0u) << row.name << ": " << err.message;
    if (r && row.code == 0) {
      EXPECT_FALSE(r->sBuffer) << row.name;
    }
  }
  fenlow::setLogSinkForTesting({});
  fenlow_LogLevel = 0;
  auto has = [&](const std::string& s) {
    for (const auto& l : lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("<ERROR> Fenlow: error decrypt  data"));
  EXPECT_TRUE(has("<ERROR> Fenlow: error unzip  data"));
  EXPECT_TRUE(has("<ERROR> Fenlow: SDK internal err, not regist response analyze for type 520"));
}

TEST(FenlowReqDataPackage, RequiresARequestRecord) {
  FenlowProtocolDataRegister reg;
  FenlowReqDataPackage pkg(nullptr, kReqKey, kRspKey, &reg);
  platform::Error err;
  EXPECT_FALSE(pkg.createReqData(&err));
  EXPECT_EQ(err.code, 8);
  EXPECT_EQ(err.message, "error requestPackage is nil ");
  EXPECT_EQ(err.domain, "FenlowErrorDomain");
}

}  // namespace
