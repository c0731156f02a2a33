#include "platform/net/HttpsGet.h"

#include "platform/net/HttpClient.h"

namespace platform::net {

std::optional<std::string> httpsGet(const std::string& url, const HttpsGetOptions& options, Error* error) {
  HttpRequest request;
  request.url = url;
  HttpOptions o;
  o.maxResponseBytes = options.maxBytes;
  o.timeoutMs = options.timeoutSeconds * 1000;
  o.trustAnchorsFile = options.caFile;
  Error e;
  auto response = HttpClient::send(request, o, &e);
  if (!response) {
    if (error) *error = Error("HttpsGet", e.code, e.message);
    return std::nullopt;
  }
  return std::move(response->body);
}

}  // namespace platform::net
