#include "crashreporter/FenlowUploadRecords.h"

#include <gtest/gtest.h>

#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/internal/FenlowArchive.h"
#include "crashreporter/kvt/KvtStream.h"

namespace {

FenlowExpObj sampleRecord() {
  FenlowExpObj r;
  r.crashType = "100";
  r.cashTime = 1614751509000;
  r.time = 1614751509000;
  r.exceptionType = "SIGSEGV";
  r.hash = "0123456789ABCDEF0123456789ABCDEF";
  r.expUid = "UID-1";
  FenlowAppInfo self;
  self.processName = "halcyra";
  self.processUUID = "abcd";
  self.version = "9.9";
  self.endAddress = "0x2000";
  r.appInfo = self;
  r.appInfoList.push_back(self);
  FenlowExpAttachment log;
  log.type = FenlowExpAttachment::kTypeText;
  log.fileName = "crash.log";
  log.data = {'o', 'k'};
  r.attachmentList.push_back(log);
  r.valueMap = {{"A9", "1"}, {"A1", "2"}};
  FenlowAppSession session;
  session.sessionId = "s";
  session.events = {"a", "b"};
  r.sessionInfo = session;
  r.dcount = 3;
  return r;
}

TEST(FenlowUploadRecords, CrashRecordFillsItsWireStruct) {
  fenlow::ExceptionUpload w;
  FenlowExpObj empty;
  empty.createQmxModel(w);
  statrelay::KvtOutputStream os;
  w.writeTo(os);
  const auto emptyBytes = os.bytes();
  // Every field goes out, also at its default: tag 6 as an empty string, tag 15 as an empty list.
  statrelay::KvtInputStream is(emptyBytes);
  std::string callStack = "x";
  is.read(callStack, 6, true);
  EXPECT_EQ(callStack, "");
  std::vector<fenlow::AppInfo> unused;
  is.read(unused, 15, true);
  EXPECT_TRUE(unused.empty());

  fenlow::ExceptionUpload full;
  sampleRecord().createQmxModel(full);
  // The process's own image sends four fields; the same image in the list sends all of them.
  EXPECT_EQ(full.appInfo.version, "");
  EXPECT_TRUE(full.appInfo.extra.empty());
  ASSERT_EQ(full.appInfoList.size(), 1u);
  EXPECT_EQ(full.appInfoList[0].version, "9.9");
  EXPECT_EQ(full.appInfoList[0].extra.at("A39"), "0x2000");
  EXPECT_EQ(full.dcount, 3);
  EXPECT_EQ(full.sessionInfo.events.size(), 2u);

  statrelay::KvtOutputStream os2;
  full.writeTo(os2);
  const auto bytes = os2.bytes();
  statrelay::KvtInputStream is2(bytes);
  fenlow::ExceptionUpload back;
  back.readFrom(is2);
  EXPECT_EQ(back.valueMap.begin()->first, "A1");  // map keys go out in ascending order
  EXPECT_EQ(back.attachmentList.at(0).data, (fenlow::Bytes{'o', 'k'}));
  EXPECT_EQ(back.cashTime, 1614751509000);
}

TEST(FenlowUploadRecords, SmallIntegersTravelAsOneByte) {
  FenlowSummaryInfo s;
  s.startType = 4;
  fenlow::SummaryInfo w;
  s.createQmxModel(w);
  statrelay::KvtOutputStream os;
  w.writeTo(os);
  const auto b = os.bytes();
  EXPECT_EQ(b[1], 0x10);  // tag 1, type 0 (after the zero start time 0C)
  EXPECT_EQ(b[2], 0x04);
}

TEST(FenlowUploadRecords, CrashRecordSurvivesItsArchive) {
  FenlowExpObj r = sampleRecord();
  const auto bytes = r.encodeData();
  EXPECT_EQ(r.encLen, static_cast<std::int64_t>(bytes.size()));
  FenlowExpObj back;
  ASSERT_TRUE(back.setEncodeData(bytes));
  EXPECT_EQ(back.hash, r.hash);
  EXPECT_EQ(back.dcount, 3);
  EXPECT_EQ(back.time, r.time);
  ASSERT_TRUE(back.appInfo);
  EXPECT_EQ(back.appInfo->endAddress, "0x2000");
  EXPECT_EQ(back.attachmentList.at(0).fileName, "crash.log");
  EXPECT_EQ(back.sessionInfo->events, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(back.valueMap, r.valueMap);
  EXPECT_TRUE(back.storageKey.empty());  // not part of the archive
}

TEST(FenlowUploadRecords, UnsetFieldsAreLeftOutAndBadBytesRefused) {
  FenlowExpAttachment a;
  a.type = 11;
  const auto bytes = a.encodeData();
  auto archive = fenlow::FenlowArchive::fromBytes(bytes);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->has("fileName"));
  EXPECT_TRUE(archive->has("type"));
  FenlowExpAttachment back;
  back.fileName = "keep";
  ASSERT_TRUE(back.setEncodeData(bytes));
  EXPECT_EQ(back.fileName, "keep");
  EXPECT_EQ(back.encLen, static_cast<std::int64_t>(bytes.size()));
  const fenlow::Bytes junk[] = {{}, {1, 2, 3}, {'b', 'p', 'l', 'i', 's', 't', '0', '0', 9, 9, 9}};
  for (const auto& j : junk) EXPECT_FALSE(FenlowExpObj().setEncodeData(j));
}

TEST(FenlowLocalStrategy, DecodesComparesAndStoresWithoutItsKeys) {
  FenlowLocalStrategy def("ReqKey00", "RspKey00", "https://endpoint");
  EXPECT_FALSE(def.enable);
  EXPECT_EQ(def.url, "https://endpoint");

  fenlow::StrategyPkg p;
  p.keys = {"k1k1k1k1", "k2k2k2k2"};
  p.valueMap = {{"isMerge", "true"}};
  statrelay::KvtOutputStream os;
  p.writeTo(os);
  const auto bytes = os.bytes();
  statrelay::KvtInputStream is(bytes);
  FenlowLocalStrategy s("ReqKey00", "RspKey00", "https://endpoint");
  s.initLocalObjWithQmxBuffer(is);
  EXPECT_TRUE(s.enable && s.userInfoEnable && s.queryEnable);
  EXPECT_EQ(s.url, "");  // an omitted url arrives empty
  EXPECT_EQ(s.encKey, "k1k1k1k1");

  // A payload missing a required flag leaves the strategy as it was.
  const fenlow::Bytes missing = {0x0C};  // only tag 0
  statrelay::KvtInputStream bad(missing);
  FenlowLocalStrategy unchanged("ReqKey00", "RspKey00", "https://endpoint");
  unchanged.initLocalObjWithQmxBuffer(bad);
  EXPECT_FALSE(unchanged.enable);

  FenlowLocalStrategy a("ReqKey00", "RspKey00", "https://endpoint"), b("ReqKey00", "RspKey00", "https://endpoint");
  EXPECT_TRUE(a.isEqual(&a));
  EXPECT_FALSE(a.isEqual(&b));  // no value maps
  a.valueMap = fenlow::StringMap{};
  b.valueMap = fenlow::StringMap{};
  EXPECT_TRUE(a.isEqual(&b));
  b.encPubKey = "other000";
  EXPECT_FALSE(a.isEqual(&b));

  const auto archived = s.encodeData();
  const std::string text(archived.begin(), archived.end());
  EXPECT_EQ(text.find("k1k1k1k1"), std::string::npos);
  FenlowLocalStrategy back("ReqKey00", "RspKey00", "https://endpoint");
  ASSERT_TRUE(back.setEncodeData(archived));
  EXPECT_TRUE(back.enable);
  EXPECT_EQ(back.encKey, "ReqKey00");
  EXPECT_EQ(back.valueMap->at("isMerge"), "true");
}

}  // namespace
