#pragma once
// The stored form of a file task's last failure: an archived error record (class "NSError") with "domain" (string),
// "code" (integer) and "message" (string). Details of the error are not kept. Private to the upload library.
#include <mutex>
#include <string>

#include "platform/data/Coding.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/foundation/Error.h"

class KyUploadErrorRecord : public platform::Coding {
 public:
  static constexpr const char* kClassName = "NSError";
  KyUploadErrorRecord() = default;
  explicit KyUploadErrorRecord(platform::Error e) : error(std::move(e)) {}
  static void registerClass() {
    static std::once_flag once;
    std::call_once(once, [] { platform::CodingRegistry::registerClass<KyUploadErrorRecord>(kClassName); });
  }

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override {
    coder.encodeString(error.domain, "domain");
    coder.encodeInt64(error.code, "code");
    coder.encodeString(error.message, "message");
  }
  bool initWithCoder(platform::KeyedUnarchiver& coder) override {
    error.domain = coder.decodeString("domain").value_or(std::string());
    error.code = coder.decodeInt64("code");
    error.message = coder.decodeString("message").value_or(std::string());
    return true;
  }
  bool supportsSecureCoding() const override { return true; }

  platform::Error error;
};
