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

// A record counts as read only when it took every byte: with optional fields only, a record "reads" from
// anything by stopping at the first head it does not know.
template <class T>
bool bare(const Bytes& b) {
  try {
    statrelay::KvtInputStream is(b);
    T record;
    record.readFrom(is);
    return is.reader().remaining() == 0;
  } catch (const std::exception&) {  // refused: what a decoder may do with bad bytes
    return false;
  }
}

}  // namespace

std::size_t decodeEverything(const std::uint8_t* data, std::size_t size) {
  statrelay::setKvtWarningsQuiet(true);
  const Bytes b(data, data + size);
  std::size_t accepted = 0;
  accepted += bare<RequestPkg>(b);
  accepted += bare<ResponsePkg>(b);
  accepted += bare<StrategyPkg>(b);
  accepted += bare<UserInfoPackage>(b);
  accepted += bare<ExceptionUploadPackage>(b);
  accepted += bare<MixPkg>(b);
  try {
    statrelay::UniAttribute attr;
    attr.decode(b);
    ResponsePkg r;
    attr.get("detail", ResponsePkg::kTypeName, r);
    ++accepted;
  } catch (const std::exception&) {
  }
  try {
    statrelay::decodeQmxBody(b.data(), b.size());
    ++accepted;
  } catch (const std::exception&) {
  }
  FenlowProtocolDataRegister reg;
  reg.registResponseObjectType([] { return std::make_shared<FenlowLocalStrategy>("ReqKey00", "RspKey00", "https://x"); },
                               510);
  reg.registResponseObjectType([&reg] { return std::make_shared<FenlowMixPackage>(&reg); }, 599);
  FenlowReqDataPackage pkg(nullptr, "ReqKey00", "RspKey00", &reg);
  platform::Error err;
  accepted += pkg.initWithRspData(b, &err) != nullptr;

  FenlowExpObj record;
  accepted += record.setEncodeData(b);
  FenlowLocalStrategy strategy("ReqKey00", "RspKey00", "https://x");
  accepted += strategy.setEncodeData(b);
  FenlowCrashMetaData meta;
  accepted += meta.setEncodeData(b);
  accepted += decodeSnapshot(b).has_value();
  accepted += raw::parseRawCrash(b).has_value();
  return accepted;
}

}  // namespace fenlow::testing
