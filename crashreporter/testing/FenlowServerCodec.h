#pragma once
// The server's side of the crash-report protocol, for tests: reads request bodies and writes reply bodies the way
// the crash-report service does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowKvtRecords.h"

namespace fenlow::testing {

struct DecodedRequest {
  RequestPkg request;
  Bytes payload;  // deciphered and inflated bare fields; empty without payload
};

// Nothing when the body is not a well-formed request or the payload does not open with `requestKey`.
std::optional<DecodedRequest> decodeRequestBody(const Bytes& body, const std::string& requestKey);

// A reply body; a non-empty payload is gzip-compressed and DES-enciphered with `replyKey`.
Bytes encodeReplyBody(ResponsePkg reply, const Bytes& payload, const std::string& replyKey);

// The bare fields of a strategy payload.
Bytes strategyPayload(const StrategyPkg& s);

}  // namespace fenlow::testing
