#include "crashreporter/testing/FenlowServerCodec.h"

#include "crashreporter/FenlowEncryptUtil.h"
#include "crashreporter/FenlowZipUtil.h"
#include "crashreporter/kvt/QmxEnvelope.h"

namespace fenlow::testing {

std::optional<DecodedRequest> decodeRequestBody(const Bytes& body, const std::string& requestKey) {
  try {
    const auto packet = statrelay::decodeQmxBody(body.data(), body.size());
    statrelay::UniAttribute attr;
    attr.decode(packet.buffer);
    DecodedRequest out;
    attr.get("detail", RequestPkg::kTypeName, out.request);
    if (!out.request.sBuffer.empty()) {
      auto plain = FenlowEncryptUtil::deCryptDES(out.request.sBuffer, requestKey);
      if (!plain) return std::nullopt;
      auto inflated = GZipFenlowZipUtil().unzip(*plain);
      if (!inflated) return std::nullopt;
      out.payload = std::move(*inflated);
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Bytes encodeReplyBody(ResponsePkg reply, const Bytes& payload, const std::string& replyKey) {
  if (!payload.empty()) {
    auto zipped = GZipFenlowZipUtil().zip(payload);
    reply.sBuffer = FenlowEncryptUtil::enCryptDES(*zipped, replyKey).value_or(Bytes());
  }
  statrelay::UniAttribute attr;
  attr.put("detail", ResponsePkg::kTypeName, reply);
  statrelay::QmxRequestPacket p;
  p.servantName = "FenlowServer";
  p.funcName = "sync";
  p.buffer = attr.encode();
  return statrelay::encodeQmxBody(p);
}

Bytes strategyPayload(const StrategyPkg& s) {
  statrelay::KvtOutputStream os;
  s.writeTo(os);
  return os.bytes();
}

}  // namespace fenlow::testing
