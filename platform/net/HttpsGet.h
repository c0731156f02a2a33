#pragma once
// One HTTPS GET over libcurl, as the map services use it: https only, the server's certificate and name checked, no
// redirects, the reply capped. No Qt. Blocking: call it from a worker thread.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::net {

struct HttpsGetOptions {
  std::size_t maxBytes = 1u << 20;  // a longer reply is an error
  long timeoutSeconds = 30;
  std::string caFile;  // extra trusted certificates (a loopback test server); empty: the system's
};

// The body of a 2xx reply. Otherwise nothing, with `error` (domain "HttpsGet") telling why: a refused address
// (not https), a transport failure, an HTTP status outside 2xx, or a reply over the cap.
std::optional<std::string> httpsGet(const std::string& url, const HttpsGetOptions& options, Error* error);

}  // namespace platform::net
