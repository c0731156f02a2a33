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
  // Borrows os for the call; appends to what it already holds.
  virtual void setDataToBuffer(statrelay::KvtOutputStream* os) const = 0;
};

// A reply payload that fills itself from a Kvt reader over its bare fields.
class FenlowLocalObjInitWithQmxProtocol {
 public:
  virtual ~FenlowLocalObjInitWithQmxProtocol() = default;
  // Throws statrelay::KvtDecodeException on malformed input; the caller catches it and drops the reply.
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

  // A subclass calls the base, then adds its own keys; decodeFields leaves absent keys at their current values.
  virtual void encodeFields(fenlow::FenlowArchive& a) const;
  virtual void decodeFields(const fenlow::FenlowArchive& a);
  // The record kind, for log lines.
  virtual const char* className() const = 0;
};

// One start, daily or user-change summary; kept until a user-information upload is accepted.
class FenlowSummaryInfo : public FenlowLocalObject {
 public:
  std::int64_t startTime = 0;  // ms since 1970, corrected by the server time delta
  std::int32_t startType = 0;  // 1 process start, 3 daily, 4 user or device id changed
  // The user id, process name and session id at the time of the summary.
  std::string userid, proc, sessionId;

  void createQmxModel(fenlow::SummaryInfo& m) const;
  void encodeFields(fenlow::FenlowArchive& a) const override;
  void decodeFields(const fenlow::FenlowArchive& a) override;
  const char* className() const override { return "FenlowSummaryInfo"; }
};

// A file sent with a crash record, e.g. the attached log ("crash.log") or the merged crash times ("crash_times.log").
class FenlowExpAttachment : public FenlowLocalObject {
 public:
  // The type of a text attachment, the only kind written.
  static constexpr std::int8_t kTypeText = 11;
  std::int8_t type = 0;
  std::string fileName;
  // The file's bytes as sent.
  fenlow::Bytes data;

  void createQmxModel(fenlow::Attachment& m) const;
  void encodeFields(fenlow::FenlowArchive& a) const override;
  void decodeFields(const fenlow::FenlowArchive& a) override;
  const char* className() const override { return "FenlowExpAttachment"; }
};

// One loaded image of the crashed process: the program itself or a shared library.
class FenlowAppInfo : public FenlowLocalObject {
 public:
  // processUUID comes from the image's build id; processBaseAddr is "0x" and 16 hexadecimal digits.
  std::string processName, processUUID, cpuArchVersion, processBaseAddr, version, endAddress, path;

  // All six wire fields ("A39" end address and "A40" path only when set).
  void createQmxModel(fenlow::AppInfo& m) const;
  // One line for the log.
  std::string description() const;
  void encodeFields(fenlow::FenlowArchive& a) const override;
  void decodeFields(const fenlow::FenlowArchive& a) override;
  const char* className() const override { return "FenlowAppInfo"; }
};

// The session a crash happened in and its recent events, oldest first.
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
// Built by FenlowCrashHandler, stored by FenlowFilePersistHandler, sent by FenlowCrashUploadHandler.
class FenlowExpObj : public FenlowLocalObject {
 public:
  std::string crashType;  // "100" new, "200" merged repeat
  // ms since 1970, corrected by the server time delta (time keeps the local clock's value).
  std::int64_t cashTime = 0;
  std::string exceptionType, excepitonAddress;
  std::string hash;  // 32 upper-case hex digits: the crash's identity for merging
  // threadName is the crashed thread's index; callStack the stack text (FenlowCrashData::crashStack); causedBy the
  // error text or "nil".
  std::string threadName, callStack, causedBy;
  // The program's own image; appInfoList the other images that appear in the stacks.
  std::optional<FenlowAppInfo> appInfo;
  std::vector<FenlowAppInfo> appInfoList;
  // expUid: a fresh UUID per occurrence, also part of its stored file name.
  std::string deviceId, userId, expUid;
  std::vector<FenlowExpAttachment> attachmentList;
  // valueMap holds the device and process facts under their wire keys ("A23" the application version); userMap the
  // application's own values.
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

  // Fills m with the payload and the wire form of every summary; null summaries are skipped.
  void createQmxModel(fenlow::UserInfoPackage& m) const;
  void setDataToBuffer(statrelay::KvtOutputStream* os) const override;
};

// Payload of the crash upload (530).
class FenlowExceptionUploadPackage : public FenlowObjTransToKvtBufferProtocol {
 public:
  // The records sent, one per request today; shared with the uploader, which deletes them after acceptance.
  std::vector<std::shared_ptr<FenlowExpObj>> list;

  void createQmxModel(fenlow::ExceptionUploadPackage& m) const;
  void setDataToBuffer(statrelay::KvtOutputStream* os) const override;
};
