#include "crashreporter/FenlowReqDataPackage.h"

#include "crashreporter/FenlowEncryptUtil.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowZipUtil.h"
#include "crashreporter/internal/FenlowText.h"
#include "crashreporter/kvt/QmxEnvelope.h"

namespace {

std::atomic<std::int32_t> gRequestId{0};

}  // namespace

bool FenlowErrorPopulator::populateError(platform::Error* error, int code, const std::string& description) {
  if (!error) return false;
  *error = platform::Error(kDomain, code, description);
  return true;
}

std::shared_ptr<FenlowRequestPackage> FenlowRequestPackage::initWithData(
    const FenlowModelFacts& model, std::int32_t cmd, std::shared_ptr<FenlowObjTransToKvtBufferProtocol> payload) {
  auto r = std::make_shared<FenlowRequestPackage>();
  r->platformId = 4;
  r->productId = model.appId;
  r->bundleId = model.bundleId;
  r->productVersion = model.appVersion;
  r->channel = model.channel;
  r->sdkVersion = model.sdkVersion;
  r->cmd = cmd;
  r->sBuffer = std::move(payload);
  r->model = model.hardwareModel;
  r->hardwareOs = model.osVer;
  r->sessionId = model.sessionId;
  return r;
}

std::shared_ptr<FenlowRequestPackage> FenlowRequestPackage::createPackageForBlockData(
    const FenlowModelFacts& model, std::shared_ptr<FenlowObjTransToKvtBufferProtocol> payload) {
  return initWithData(model, kFenlowCmdCrashUpload, std::move(payload));
}

void FenlowRequestPackage::createQmxModel(fenlow::RequestPkg& m) const {
  m.platformId = platformId;
  m.cmd = cmd;
  m.productId = productId;
  m.bundleId = bundleId;
  m.productVersion = productVersion;
  m.channel = channel;
  m.sdkVersion = sdkVersion;
  m.model = model;
  m.hardwareOs = hardwareOs;
  m.sessionId = sessionId;
  m.reserved = reserved;
  if (sBuffer) {
    statrelay::KvtOutputStream os;
    sBuffer->setDataToBuffer(&os);
    m.sBuffer = os.bytes();
  }
}

void FenlowProtocolDataRegister::registResponseObjectType(Factory factory, std::int32_t cmd) {
  if (!factory) {
    FENLOG_ERROR("FenlowProtocolDataRegister::: clazz %s did not implemnt protocol FenlowLocalObjInitWithQmxProtocol",
                 "(null)");
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  factories_[cmd] = std::move(factory);
}

FenlowProtocolDataRegister::Factory FenlowProtocolDataRegister::getResponseObjectType(std::int32_t cmd) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = factories_.find(cmd);
  return it == factories_.end() ? Factory() : it->second;
}

std::shared_ptr<FenlowResponsePackage> FenlowResponsePackage::initWithQmxModel(const fenlow::ResponsePkg& m,
                                                                               const FenlowProtocolDataRegister& reg) {
  auto r = std::make_shared<FenlowResponsePackage>();
  r->cmd = m.cmd;
  r->result = m.result;
  r->serverTime = m.serverTime;
  if (fenlow::isValidUtf8(m.gateWayIp)) r->gateWayIp = m.gateWayIp;
  if (m.cmd == 0) return r;
  auto factory = reg.getResponseObjectType(m.cmd);
  if (!factory) {
    FENLOG_ERROR("SDK internal err, not regist response analyze for type %i", m.cmd);
    return r;
  }
  auto obj = factory();
  if (!obj) {
    FENLOG_ERROR("mix data element did not implement protocol FenlowLocalObjInitWithQmxProtocol");
    return r;
  }
  statrelay::KvtInputStream is(m.sBuffer);
  obj->initLocalObjWithQmxBuffer(is);
  r->sBuffer = std::move(obj);
  return r;
}

void FenlowMixPackage::setDataToBuffer(statrelay::KvtOutputStream* os) const {
  if (!os) {
    FENLOG_ERROR("setDataToBuffer meet nil jout");
    return;
  }
  fenlow::MixPkg pkg;
  if (mixMap) {
    for (const auto& [cmd, e] : *mixMap) {
      if (!e.out) {
        FENLOG_ERROR("mix data element did not implement protocol FenlowObjTransToKvtBufferProtocol");
        continue;
      }
      statrelay::KvtOutputStream inner;
      e.out->setDataToBuffer(&inner);
      pkg.mixMap[cmd] = inner.bytes();
    }
  }
  pkg.writeTo(*os);
}

void FenlowMixPackage::initLocalObjWithQmxBuffer(statrelay::KvtInputStream& is) {
  fenlow::MixPkg pkg;
  try {
    pkg.readFrom(is);
  } catch (const std::exception& e) {
    FENLOG_ERROR("mix packge processing occur error: %s", e.what());
    return;
  } catch (...) {
    FENLOG_ERROR("mix packge processing occur unknown error");
    return;
  }
  std::map<std::int32_t, Entry> out;
  for (const auto& [cmd, bytes] : pkg.mixMap) {
    auto factory = reg_ ? reg_->getResponseObjectType(cmd) : FenlowProtocolDataRegister::Factory();
    if (!factory) continue;
    auto obj = factory();
    if (!obj) {
      FENLOG_ERROR("mix data element did not implement protocol FenlowLocalObjInitWithQmxProtocol");
      continue;
    }
    statrelay::KvtInputStream inner(bytes);
    obj->initLocalObjWithQmxBuffer(inner);
    out[cmd].in = std::move(obj);
  }
  mixMap = std::move(out);
}

FenlowReqDataPackage::FenlowReqDataPackage(std::shared_ptr<FenlowRequestPackage> request, std::string requestKey,
                                           std::string replyKey, const FenlowProtocolDataRegister* reg)
    : requestPackage(std::move(request)), encKey(std::move(requestKey)), encPubKey(std::move(replyKey)), reg_(reg) {}

std::int32_t FenlowReqDataPackage::nextRequestId() { return gRequestId.fetch_add(1); }

std::optional<fenlow::Bytes> FenlowReqDataPackage::createReqData(platform::Error* error) {
  using EP = FenlowErrorPopulator;
  if (!requestPackage) {
    EP::populateError(error, EP::kErrNoRequest, "error requestPackage is nil ");
    return std::nullopt;
  }
  fenlow::RequestPkg pkg;
  try {
    requestPackage->createQmxModel(pkg);
  } catch (const std::exception& e) {
    FENLOG_ERROR("packet request data occur error: %s", e.what());
    EP::populateError(error, EP::kErrCodec, std::string("packet request data occur error: ") + e.what());
    return std::nullopt;
  } catch (...) {
    FENLOG_ERROR("packet request data occur unknown error");
    EP::populateError(error, EP::kErrCodec, "packet request data occur unknown error");
    return std::nullopt;
  }
  if (!pkg.sBuffer.empty()) {
    FenlowZip* zip = FenlowZipUtil::getFenlowZipUtil(FenlowZipUtil::kTypeGZip);
    if (!zip) {
      EP::populateError(error, EP::kErrCipherOrZip, "error got zip util");
      return std::nullopt;
    }
    auto zipped = zip->zip(pkg.sBuffer);
    if (!zipped) {
      FENLOG_ERROR("error zip data");
      EP::populateError(error, EP::kErrCipherOrZip, "error zip data");
      return std::nullopt;
    }
    FenlowEncrypt* cipher = FenlowEncryptUtil::getEncrypt(FenlowEncryptUtil::kTypeDES);
    if (!cipher) {
      EP::populateError(error, EP::kErrCipherOrZip, "error got encrypt util");
      return std::nullopt;
    }
    auto sealed = cipher->encrypt(*zipped, encKey);
    if (!sealed) {
      FENLOG_ERROR("error encrypt data");
      EP::populateError(error, EP::kErrCipherOrZip, "error encrypt data");
      return std::nullopt;
    }
    pkg.sBuffer = std::move(*sealed);
  }
  try {
    statrelay::QmxRequestPacket packet;
    packet.requestId = nextRequestId();
    packet.servantName = reqServant;
    packet.funcName = reqFunc;
    statrelay::UniAttribute attr;
    attr.put(reqKey, fenlow::RequestPkg::kTypeName, pkg);
    packet.buffer = attr.encode();
    return statrelay::encodeQmxBody(packet);
  } catch (const std::exception& e) {
    FENLOG_ERROR("encode request data occur error: %s", e.what());
    EP::populateError(error, EP::kErrCodec, std::string("encode request data occur error: ") + e.what());
  } catch (...) {
    FENLOG_ERROR("encode request data occur unknown error");
    EP::populateError(error, EP::kErrCodec, "encode request data occur unknown error");
  }
  return std::nullopt;
}

std::shared_ptr<FenlowResponsePackage> FenlowReqDataPackage::initWithRspData(const fenlow::Bytes& body,
                                                                           platform::Error* error) {
  using EP = FenlowErrorPopulator;
  fenlow::ResponsePkg rsp;
  try {
    const statrelay::QmxRequestPacket packet = statrelay::decodeQmxBody(body.data(), body.size());
    statrelay::UniAttribute attr;
    attr.decode(packet.buffer);
    attr.get(reqKey, fenlow::ResponsePkg::kTypeName, rsp);
  } catch (const std::exception& e) {
    FENLOG_ERROR("decode response data occur error: %s", e.what());
    EP::populateError(error, EP::kErrCodec, std::string("decode response data occur error: ") + e.what());
    return nullptr;
  } catch (...) {
    FENLOG_ERROR("decode response data occur unknown error");
    EP::populateError(error, EP::kErrCodec, "decode response data occur unknown error");
    return nullptr;
  }
  if (!rsp.sBuffer.empty()) {
    FenlowEncrypt* cipher = FenlowEncryptUtil::getEncrypt(FenlowEncryptUtil::kTypeDES);
    if (!cipher) {
      EP::populateError(error, EP::kErrCipherOrZip, "error got encrypt util");
      return nullptr;
    }
    auto plain = cipher->decrypt(rsp.sBuffer, encPubKey);
    if (!plain) FENLOG_ERROR("error decrypt  data");
    FenlowZip* zip = FenlowZipUtil::getFenlowZipUtil(FenlowZipUtil::kTypeGZip);
    if (!zip) {
      EP::populateError(error, EP::kErrCipherOrZip, "error got zip util");
      return nullptr;
    }
    std::optional<fenlow::Bytes> inflated = plain ? zip->unzip(*plain) : std::nullopt;
    if (!inflated) {
      FENLOG_ERROR("error unzip  data");
      EP::populateError(error, EP::kErrCipherOrZip, "error unzip data");
    }
    rsp.sBuffer = inflated ? std::move(*inflated) : fenlow::Bytes();
  }
  try {
    return FenlowResponsePackage::initWithQmxModel(rsp, *reg_);
  } catch (const std::exception& e) {
    FENLOG_ERROR("packet response data occur error: %s", e.what());
    EP::populateError(error, EP::kErrCodec, std::string("packet response data occur error: ") + e.what());
  } catch (...) {
    FENLOG_ERROR("packet response data occur unknown error");
    EP::populateError(error, EP::kErrCodec, "");
  }
  return nullptr;
}
