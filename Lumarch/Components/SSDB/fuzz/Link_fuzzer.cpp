// Fuzzes the wire parsers of a link: SSDB framing (Link::recv) and Redis requests with their conversion and replies
// (RedisLink). The input arrives in pieces, as it would over a socket, so the incomplete-message paths run too.
// The first byte picks the piece size and the message limit; the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Lumarch/Components/SSDB/Link.h"

namespace {

std::size_t gAccepted = 0;  // inputs that gave at least one whole request (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int piece = 1 + (data[0] & 0x3f);
  const int limit = (data[0] & 0x40) ? 256 : ssdb::kDefaultMaxMessageBytes;
  const bool answer = (data[0] & 0x80) != 0;
  ++data;
  --size;

  ssdb::Link link(false);
  link.setMaxMessageBytes(limit);
  std::size_t fed = 0;
  while (fed < size) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(piece), size - fed);
    if (link.input()->append(reinterpret_cast<const char*>(data) + fed, static_cast<int>(n)) < 0) return 0;
    fed += n;
    for (;;) {
      const std::vector<ssdb::Bytes>* req = link.recv();
      if (req == nullptr) return 0;  // malformed: the owner would close the link
      if (req->empty()) break;
      ++gAccepted;
      std::vector<std::string> reply = {answer ? "ok" : "not_found"};
      for (const ssdb::Bytes& b : *req) reply.push_back(b.String());
      link.send(reply);
      link.output()->decr(link.output()->size());  // nobody reads it
    }
  }
  return 0;
}
