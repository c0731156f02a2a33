#pragma once
// The server's strategy: whether crash capture, user-information upload and strategy queries are on, the DES keys
// the server names, and further values ("queryInterval", "isMerge"). Decoded from a strategy reply (StrategyPkg),
// adopted by the crash module, stored without its two keys (those go to the keychain stand-in).
// The endpoints a reply names are kept and stored but never used for sending: requests always go to the
// configured endpoint.
// A plain value record; confined to the thread that uses it.
#include <optional>
#include <string>

#include "crashreporter/FenlowUploadRecords.h"

class FenlowLocalStrategy : public FenlowLocalObject, public FenlowLocalObjInitWithQmxProtocol {
 public:
  // A strategy as created: all flags off, the configured keys and endpoint, no value map.
  FenlowLocalStrategy(std::string defaultRequestKey, std::string defaultReplyKey, std::string defaultEndpoint);

  std::string encKey;
  std::string encPubKey;
  bool enable = false;
  bool userInfoEnable = false;
  bool queryEnable = false;
  std::string url;
  std::string expUrl;
  std::optional<fenlow::StringMap> valueMap;

  // Reads StrategyPkg from a reply payload. On a decode failure logs the error and keeps every value.
  void initLocalObjWithQmxBuffer(statrelay::KvtInputStream& is) override;
  // Field by field; two strategies without value maps are not equal (one is always equal to itself).
  bool isEqual(const FenlowLocalStrategy* other) const;
  std::string debugDescription() const;

  void encodeFields(fenlow::FenlowArchive& a) const override;  // the two keys are left out
  void decodeFields(const fenlow::FenlowArchive& a) override;  // keys read when an older archive has them
  const char* className() const override { return "FenlowLocalStrategy"; }
};
