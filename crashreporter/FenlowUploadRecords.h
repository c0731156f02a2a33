#pragma once
// The records the crash reporter sends and keeps: the stored base FenlowLocalObject (a keyed archive of its fields,
// internal/FenlowArchive.h), the summary, attachment, image, session and crash records, and the two request
// payloads. Each record fills its wire struct (FenlowKvtRecords.h) with createQmxModel(); the payloads write their
// bare fields into a Kvt writer with setDataToBuffer().
// Plain value records: confined to the thread that uses them; copy to share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowKvtRecords.h"

namespace statrelay {
class KvtOutputStream;
class KvtInputStream;
}  // namespace statrelay
namespace fenlow {
class FenlowArchive;
}

// A payload that writes its bare fields into a Kvt writer (a null writer logs and writes nothing).
class FenlowObjTransToKvtBufferProtocol {
 public:
  virtual ~FenlowObjTransToKvtBufferProtocol() = default;
  virtual void setDataToBuffer(statrelay::KvtOutputStream* os) const = 0;
};

// A reply payload that fills itself from a Kvt reader over its bare fields.
class FenlowLocalObjInitWithQmxProtocol {
 public:
  virtual ~FenlowLocalObjInitWithQmxProtocol() = default;
  virtual void initLocalObjWithQmxBuffer(statrelay::KvtInputStream& is) = 0;
};

// Base of every stored record. Stored form: a keyed archive of the fields (base keys "md5", "time", "dcount",
// "encLen" plus the subclass's own).
class FenlowLocalObject {
 public:
  virtual ~FenlowLocalObject() = default;

  std::int64_t md5 = 0;     // integer digest slot; stored, never assigned here
  std::int64_t time = 0;    // ms since 1970: crash time of a crash record, start time of a summary
  std::int32_t dcount = 0;  // crash records: merged repeats not yet uploaded
  std::int64_t encLen = 0;  // length of the archive last written or read

  // The archive of the fields; sets encLen.
  fenlow::Bytes encodeData();
  // Fills the fields from an archive. Empty data logs a warning and answers false; bytes that are not an archive
  // log an error and answer false (fields read so far keep their values).
  bool setEncodeData(const fenlow::Bytes& data);

  virtual void encodeFields(fenlow::FenlowArchive& a) const;
  virtual void decodeFields(const fenlow::FenlowArchive& a);
  virtual const char* className() const = 0;
};

class FenlowSummaryInfo : public FenlowLocalObject {
 public:
  std::int64_t startTime = 0;  // ms since 1970, corrected by the server time delta
  std::int32_t startType = 0;  // 1 process start, 3 daily, 4 user or device id changed
  std::string userid, proc, sessionId;

  void createQmxModel(fenlow::SummaryInfo& m) const;
  void encodeFields(fenlow::FenlowArchive& a) const override;
  void decodeFields(const fenlow::FenlowArchive& a) override;
  const char* className() const override { return "FenlowSummaryInfo"; }
};

class FenlowExpAttachment : public FenlowLocalObject {
 public:
  static constexpr std::int8_t kTypeText = 11;
  std::int8_t type = 0;
  std::string fileName;
  fenlow::Bytes data;

  void createQmxModel(fenlow::Attachment& m) const;
  void encodeFields(fenlow::FenlowArchive& a) const override;
  void decodeFields(const fenlow::FenlowArchive& a) override;
  const char* className() const override { return "FenlowExpAttachment"; }
};

class FenlowAppInfo : public FenlowLocalObject {
 public:
  std::string processName, processUUID, cpuArchVersion, processBaseAddr, version, endAddress, path;

  // All six wire fields ("A39" end address and "A40" path only when set).
  void createQmxModel(fenlow::AppInfo& m) const;
  std::string description() const;
  void encodeFields(fenlow::FenlowArchive& a) const override;
  void decodeFields(const fenlow::FenlowArchive& a) override;
  const char* className() const override { return "FenlowAppInfo"; }
};

class FenlowAppSession : public FenlowLocalObject {
 public:
  std::string sessionId;
  std::vector<std::string> events;

  void createQmxModel(fenlow::AppSession& m) const;
  void encodeFields(fenlow::FenlowArchive& a) const override;
  void decodeFields(const fenlow::FenlowArchive& a) override;
  const char* className() const override { return "FenlowAppSession"; }
};

// One crash record (or one caught report).
class FenlowExpObj : public FenlowLocalObject {
 public:
  std::string crashType;  // "100" new, "200" merged repeat
  std::int64_t cashTime = 0;
  std::string exceptionType, excepitonAddress;
  std::string hash;  // 32 upper-case hex digits: the crash's identity for merging
  std::string threadName, callStack, causedBy;
  std::optional<FenlowAppInfo> appInfo;
  std::vector<FenlowAppInfo> appInfoList;
  std::string deviceId, userId, expUid;
  std::vector<FenlowExpAttachment> attachmentList;
  fenlow::StringMap valueMap, userMap, allStacks;
  std::optional<FenlowAppSession> sessionInfo;

  // The storage's name for this stored occurrence; not archived (set when stored or read back).
  std::string storageKey;

  void createQmxModel(fenlow::ExceptionUpload& m) const;
  void encodeFields(fenlow::FenlowArchive& a) const override;
  void decodeFields(const fenlow::FenlowArchive& a) override;
  const char* className() const override { return "FenlowExpObj"; }
};

// Payload of the user-information upload (520) and of the strategy query that carries it (540).
class FenlowUserInfoPackage : public FenlowObjTransToKvtBufferProtocol {
 public:
  std::string deviceId, proceName;
  fenlow::StringMap valueMap;
  std::int32_t type = 0;  // 1 first payload of the process, 2 later ones
  std::vector<std::shared_ptr<FenlowSummaryInfo>> summaryInfos;

  void createQmxModel(fenlow::UserInfoPackage& m) const;
  void setDataToBuffer(statrelay::KvtOutputStream* os) const override;
};

// Payload of the crash upload (530).
class FenlowExceptionUploadPackage : public FenlowObjTransToKvtBufferProtocol {
 public:
  std::vector<std::shared_ptr<FenlowExpObj>> list;

  void createQmxModel(fenlow::ExceptionUploadPackage& m) const;
  void setDataToBuffer(statrelay::KvtOutputStream* os) const override;
};
