#pragma once
// The wire records of the crash reporter in the Kvt encoding (kvt/KvtStream.h), one struct per record, fields in
// tag order. Writers write every field; readers keep the defaults of absent optional fields.
//
//   SummaryInfo            0 int64 startTime, 1 int8 startType, 2 userid, 3 proc, 4 sessionId
//   UserInfoPackage        0 int8 type, 1 proceName, 2 deviceId, 3 list<SummaryInfo>, 4 map valueMap
//   Attachment             0 int8 type, 1 fileName, 2 bytes data
//   AppInfo                0 processName, 1 cpuArchVersion, 2 processUUID, 3 processBaseAddr, 4 version,
//                          5 map ("A39" end address, "A40" path)
//   AppSession             0 sessionId, 1 list<string> events
//   ExceptionUpload        0 crashType, 1 int64 cashTime, 2 exceptionType, 3 causedBy, 4 address, 5 threadName,
//                          6 callStack, 7 map allStacks, 8 expUid, 9 AppSession, 10 int32 dcount, 11 userId,
//                          12 deviceId, 13 AppInfo, 14 list<AppInfo>, 15 list<AppInfo> (always empty),
//                          16 list<Attachment>, 17 map valueMap, 18 map userMap
//   ExceptionUploadPackage 0 list<ExceptionUpload>
//   StrategyKeys           0 encKey (required), 1 encPubKey (required)
//   StrategyPkg            0..2 bool enable, userInfoEnable, queryEnable (required), 3 url, 4 expUrl,
//                          5 StrategyKeys, 6 map valueMap
//   RequestPkg "fenlow.RequestPkg"   0 int32 platformId, 1 productId, 2 bundleId, 3 productVersion, 4 channel,
//                          5 sdkVersion, 6 int32 cmd, 7 bytes sBuffer, 8 model, 9 hardwareOs, 10 map reserved,
//                          11 sessionId
//   ResponsePkg "fenlow.ResponsePkg" 0 int8 result (required), 1 int32 cmd (required), 2 bytes sBuffer,
//                          3 gateWayIp, 4 int64 serverTime
//   MixPkg                 0 map<int32, bytes>
// Unnamed fields are strings; maps are string to string.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace statrelay {
class KvtOutputStream;
class KvtInputStream;
}  // namespace statrelay

namespace fenlow {

using StringMap = std::map<std::string, std::string>;
using Bytes = std::vector<std::uint8_t>;

// Every record is a plain value: copy freely. readFrom throws statrelay::KvtDecodeException for malformed input or
// a missing required field; the fields read before the failure keep their new values, so drop the record then.
struct SummaryInfo {
  std::int64_t startTime = 0;
  std::int8_t startType = 0;
  std::string userid, proc, sessionId;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct UserInfoPackage {
  std::int8_t type = 0;
  std::string proceName, deviceId;
  std::vector<SummaryInfo> summaryInfos;
  StringMap valueMap;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct Attachment {
  std::int8_t type = 0;
  std::string fileName;
  Bytes data;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct AppInfo {
  std::string processName, cpuArchVersion, processUUID, processBaseAddr, version;
  StringMap extra;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct AppSession {
  std::string sessionId;
  std::vector<std::string> events;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct ExceptionUpload {
  std::string crashType;
  std::int64_t cashTime = 0;
  std::string exceptionType, causedBy, excepitonAddress, threadName, callStack;
  StringMap allStacks;
  std::string expUid;
  AppSession sessionInfo;
  std::int32_t dcount = 0;
  std::string userId, deviceId;
  AppInfo appInfo;
  std::vector<AppInfo> appInfoList;
  std::vector<AppInfo> unused15;
  std::vector<Attachment> attachmentList;
  StringMap valueMap, userMap;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct ExceptionUploadPackage {
  std::vector<ExceptionUpload> list;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct StrategyKeys {
  std::string encKey, encPubKey;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct StrategyPkg {
  bool enable = true, userInfoEnable = true, queryEnable = true;
  std::string url, expUrl;
  StrategyKeys keys;
  StringMap valueMap;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct RequestPkg {
  static constexpr const char* kTypeName = "fenlow.RequestPkg";
  std::int32_t platformId = 0;
  std::string productId, bundleId, productVersion, channel, sdkVersion;
  std::int32_t cmd = 0;
  Bytes sBuffer;
  std::string model, hardwareOs;
  StringMap reserved;
  std::string sessionId;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct ResponsePkg {
  static constexpr const char* kTypeName = "fenlow.ResponsePkg";
  std::int8_t result = 0;
  std::int32_t cmd = 0;
  Bytes sBuffer;
  std::string gateWayIp;
  std::int64_t serverTime = 0;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

struct MixPkg {
  std::map<std::int32_t, Bytes> mixMap;
  void writeTo(statrelay::KvtOutputStream& os) const;
  void readFrom(statrelay::KvtInputStream& is);
};

}  // namespace fenlow
