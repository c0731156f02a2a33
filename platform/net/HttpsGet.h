#pragma once
// One HTTPS GET through the program's HTTP client (HttpClient.h), as the map services use it: https only, the
// server's certificate and name checked, no redirects, the reply capped. No Qt. Blocking: call it from a worker
// thread.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::net {

struct HttpsGetOptions {
  std::size_t maxBytes = 1u << 20;  // a longer reply is an error
  long timeoutSeconds = 30;
  std::string caFile;  // extra trusted certificates besides the system's (a loopback test server); empty: none
};

// The body of a 2xx reply. Otherwise nothing, with `error` (domain "HttpsGet", the client's codes) telling why: a
// refused address (not https), a transport failure, an HTTP status outside 2xx, or a reply over the cap.
std::optional<std::string> httpsGet(const std::string& url, const HttpsGetOptions& options, Error* error);

}  // namespace platform::net
