#pragma once
// The request and reply envelope of the crash-report protocol. A request body is a Qmx envelope (kvt/QmxEnvelope.h)
// whose attribute "detail" holds one RequestPkg ("fenlow.RequestPkg"): the application's identity, the command and
// the payload, gzip-compressed and DES-enciphered. A reply carries a ResponsePkg whose payload is deciphered,
// inflated and decoded by the class registered for the reply's command.
//
// Commands: 510 strategy query (no payload), 540 strategy query with user information, 520 user-information
// upload, 530 crash upload. Errors are platform::Error values of "FenlowErrorDomain": 5 compression or cipher,
// 7 encoding or decoding, 8 no request record, 15 request not sendable.
// Builders and decoders are used by one request thread at a time; the registry is safe from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "crashreporter/FenlowUploadRecords.h"
#include "platform/foundation/Error.h"

struct FenlowModelFacts;

enum FenlowCommand : std::int32_t {
  kFenlowCmdStrategy = 510,
  kFenlowCmdUserInfo = 520,
  kFenlowCmdCrashUpload = 530,
  kFenlowCmdStrategyWithUserInfo = 540,
};

class FenlowErrorPopulator {
 public:
  static constexpr const char* kDomain = "FenlowErrorDomain";
  static constexpr int kErrCipherOrZip = 5;
  static constexpr int kErrCodec = 7;
  static constexpr int kErrNoRequest = 8;
  static constexpr int kErrNotSendable = 15;
  // False when `error` is null; otherwise stores a new error and answers true.
  static bool populateError(platform::Error* error, int code, const std::string& description);
};

class FenlowRequestPackage {
 public:
  // A request of `cmd` filled from the model, platform 4, no reserved values.
  static std::shared_ptr<FenlowRequestPackage> initWithData(const FenlowModelFacts& model, std::int32_t cmd,
                                                            std::shared_ptr<FenlowObjTransToKvtBufferProtocol> payload);
  // A crash upload (530) carrying `payload`.
  static std::shared_ptr<FenlowRequestPackage> createPackageForBlockData(
      const FenlowModelFacts& model, std::shared_ptr<FenlowObjTransToKvtBufferProtocol> payload);

  std::int8_t platformId = 4;
  std::string productId, bundleId, productVersion, channel, sdkVersion;
  std::int32_t cmd = 0;
  // The payload, shared with whoever built it; null for a bare strategy query.
  std::shared_ptr<FenlowObjTransToKvtBufferProtocol> sBuffer;
  std::string model, hardwareOs;
  fenlow::StringMap reserved;
  std::string sessionId;

  // Fills the wire record; the payload's bare fields become sBuffer (still plain: the builder enciphers them).
  void createQmxModel(fenlow::RequestPkg& m) const;
};

class FenlowProtocolDataRegister {
 public:
  using Factory = std::function<std::shared_ptr<FenlowLocalObjInitWithQmxProtocol>()>;
  // A later registration of the same command replaces the earlier one; an empty factory logs and is refused.
  void registResponseObjectType(Factory factory, std::int32_t cmd);
  // An empty factory when none is registered for `cmd`.
  Factory getResponseObjectType(std::int32_t cmd) const;

 private:
  mutable std::mutex mu_;  // guards factories_
  std::map<std::int32_t, Factory> factories_;
};

class FenlowResponsePackage {
 public:
  // The reply record; the payload is decoded by the class registered for `cmd` (none for cmd 0).
  static std::shared_ptr<FenlowResponsePackage> initWithQmxModel(const fenlow::ResponsePkg& m,
                                                                 const FenlowProtocolDataRegister& reg);
  // 0 when the server accepted the request.
  std::int8_t result = 0;
  std::int32_t cmd = 0;
  // The decoded payload; null when the reply had none or no class is registered for its command.
  std::shared_ptr<FenlowLocalObjInitWithQmxProtocol> sBuffer;
  std::optional<std::string> gateWayIp;  // nothing when the bytes are not valid UTF-8
  // The server's clock in ms since 1970; 0 when not sent.
  std::int64_t serverTime = 0;
  std::uint64_t networkType = static_cast<std::uint64_t>(-1);
};

// Several payloads in one record: a map from command to that payload's bare fields. No flow sends one.
class FenlowMixPackage : public FenlowObjTransToKvtBufferProtocol, public FenlowLocalObjInitWithQmxProtocol {
 public:
  explicit FenlowMixPackage(const FenlowProtocolDataRegister* reg) : reg_(reg) {}
  struct Entry {
    std::shared_ptr<FenlowObjTransToKvtBufferProtocol> out;  // written by setDataToBuffer
    std::shared_ptr<FenlowLocalObjInitWithQmxProtocol> in;   // filled by initLocalObjWithQmxBuffer
  };
  std::optional<std::map<std::int32_t, Entry>> mixMap;

  void setDataToBuffer(statrelay::KvtOutputStream* os) const override;
  void initLocalObjWithQmxBuffer(statrelay::KvtInputStream& is) override;

 private:
  const FenlowProtocolDataRegister* reg_;  // must outlive the package
};

class FenlowReqDataPackage {
 public:
  // requestKey enciphers the request's payload, replyKey deciphers the reply's; `reg` is borrowed.
  FenlowReqDataPackage(std::shared_ptr<FenlowRequestPackage> request, std::string requestKey, std::string replyKey,
                       const FenlowProtocolDataRegister* reg);

  std::shared_ptr<FenlowRequestPackage> requestPackage;
  std::string reqKey = "detail";
  std::string reqServant = "FenlowServer";
  std::string reqFunc = "sync";
  std::string encKey;
  std::string encPubKey;

  // The request body, or nothing with `error` set.
  std::optional<fenlow::Bytes> createReqData(platform::Error* error);
  // The reply record, or null with `error` set. A record may also come back with `error` set (a payload that
  // could not be deciphered or inflated); callers treat any error as failure.
  std::shared_ptr<FenlowResponsePackage> initWithRspData(const fenlow::Bytes& body, platform::Error* error);

  // The next request id of the process (starts at 0).
  // Safe from any thread.
  static std::int32_t nextRequestId();

 private:
  const FenlowProtocolDataRegister* reg_;  // must outlive the package
};
