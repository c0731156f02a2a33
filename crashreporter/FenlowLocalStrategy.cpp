#include "crashreporter/FenlowLocalStrategy.h"

#include "crashreporter/FenlowKvtRecords.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/internal/FenlowArchive.h"
#include "crashreporter/kvt/KvtStream.h"

FenlowLocalStrategy::FenlowLocalStrategy(std::string defaultRequestKey, std::string defaultReplyKey,
                                         std::string defaultEndpoint)
    : encKey(std::move(defaultRequestKey)),
      encPubKey(std::move(defaultReplyKey)),
      url(defaultEndpoint),
      expUrl(std::move(defaultEndpoint)) {}

void FenlowLocalStrategy::initLocalObjWithQmxBuffer(statrelay::KvtInputStream& is) {
  fenlow::StrategyPkg pkg;
  try {
    pkg.readFrom(is);
  } catch (const std::exception& e) {
    FENLOG_ERROR("strategy processing occur error: %s", e.what());
    return;
  } catch (...) {
    FENLOG_ERROR("strategy processing occur unknown error");
    return;
  }
  enable = pkg.enable;
  userInfoEnable = pkg.userInfoEnable;
  queryEnable = pkg.queryEnable;
  url = pkg.url;
  expUrl = pkg.expUrl;
  encKey = pkg.keys.encKey;
  encPubKey = pkg.keys.encPubKey;
  valueMap = pkg.valueMap;
}

bool FenlowLocalStrategy::isEqual(const FenlowLocalStrategy* other) const {
  if (other == this) return true;
  if (!other) return false;
  if (enable != other->enable || userInfoEnable != other->userInfoEnable || queryEnable != other->queryEnable ||
      url != other->url || expUrl != other->expUrl || encKey != other->encKey || encPubKey != other->encPubKey)
    return false;
  if (!valueMap || !other->valueMap) return false;
  return *valueMap == *other->valueMap;
}

std::string FenlowLocalStrategy::debugDescription() const {
  return std::string("Strategy: Crash Report Enable:") + (enable ? "YES" : "NO");
}

void FenlowLocalStrategy::encodeFields(fenlow::FenlowArchive& a) const {
  FenlowLocalObject::encodeFields(a);
  a.setBool("enable", enable);
  a.setBool("userInfoEnable", userInfoEnable);
  a.setBool("queryEnable", queryEnable);
  a.set("url", url);
  a.set("expUrl", expUrl);
  if (valueMap) a.setMap("valueMap", *valueMap);
}

void FenlowLocalStrategy::decodeFields(const fenlow::FenlowArchive& a) {
  FenlowLocalObject::decodeFields(a);
  a.getBool("enable", enable);
  a.getBool("userInfoEnable", userInfoEnable);
  a.getBool("queryEnable", queryEnable);
  a.get("url", url);
  a.get("expUrl", expUrl);
  fenlow::StringMap m;
  if (a.get("valueMap", m)) valueMap = std::move(m);
  a.get("encKey", encKey);
  a.get("encPubKey", encPubKey);
}
