#include "crashreporter/testing/DecoderDriver.h"

#include <exception>

#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowKvtRecords.h"
#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowReqDataPackage.h"
#include "crashreporter/internal/CrashSnapshot.h"
#include "crashreporter/internal/RawCrashRecord.h"
#include "crashreporter/kvt/KvtStream.h"
#include "crashreporter/kvt/QmxEnvelope.h"

namespace fenlow::testing {
namespace {

template <class T>
void bare(const Bytes& b) {
  try {
    statrelay::KvtInputStream is(b);
    T record;
    record.readFrom(is);
  } catch (const std::exception&) {  // refused: what a decoder may do with bad bytes
  }
}

}  // namespace

void decodeEverything(const std::uint8_t* data, std::size_t size) {
  statrelay::setKvtWarningsQuiet(true);
  const Bytes b(data, data + size);
  bare<RequestPkg>(b);
  bare<ResponsePkg>(b);
  bare<StrategyPkg>(b);
  bare<UserInfoPackage>(b);
  bare<ExceptionUploadPackage>(b);
  bare<MixPkg>(b);
  try {
    statrelay::UniAttribute attr;
    attr.decode(b);
    ResponsePkg r;
    attr.get("detail", ResponsePkg::kTypeName, r);
  } catch (const std::exception&) {
  }
  try {
    statrelay::decodeQmxBody(b.data(), b.size());
  } catch (const std::exception&) {
  }
  FenlowProtocolDataRegister reg;
  reg.registResponseObjectType([] { return std::make_shared<FenlowLocalStrategy>("ReqKey00", "RspKey00", "https://x"); },
                               510);
  reg.registResponseObjectType([&reg] { return std::make_shared<FenlowMixPackage>(&reg); }, 599);
  FenlowReqDataPackage pkg(nullptr, "ReqKey00", "RspKey00", &reg);
  platform::Error err;
  pkg.initWithRspData(b, &err);

  FenlowExpObj record;
  record.setEncodeData(b);
  FenlowLocalStrategy strategy("ReqKey00", "RspKey00", "https://x");
  strategy.setEncodeData(b);
  FenlowCrashMetaData meta;
  meta.setEncodeData(b);
  decodeSnapshot(b);
  raw::parseRawCrash(b);
}

}  // namespace fenlow::testing
