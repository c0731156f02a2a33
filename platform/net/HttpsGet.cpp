#include "platform/net/HttpsGet.h"

#include "platform/foundation/CurlLibrary.h"

namespace platform::net {
namespace {

struct Reply {
  std::string bytes;
  std::size_t cap = 0;
  bool overCap = false;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  const std::size_t n = size * count;
  if (reply->bytes.size() + n > reply->cap) {
    reply->overCap = true;
    return 0;  // stops the transfer
  }
  reply->bytes.append(data, n);
  return n;
}

void fail(Error* error, std::int64_t code, std::string message) {
  if (error) *error = Error("HttpsGet", code, std::move(message));
}

}  // namespace

std::optional<std::string> httpsGet(const std::string& url, const HttpsGetOptions& options, Error* error) {
  if (url.rfind("https://", 0) != 0) {
    fail(error, 1, "only https addresses are fetched");
    return std::nullopt;
  }
  std::string loadError;
  const CurlFunctions* api = curl(&loadError);
  if (api == nullptr) {
    fail(error, 2, loadError);
    return std::nullopt;
  }
  CURL* handle = api->curl_easy_init();
  if (!handle) {
    fail(error, 2, "no transfer handle");
    return std::nullopt;
  }
  Reply reply;
  reply.cap = options.maxBytes;
  api->curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  api->curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  api->curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  api->curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  api->curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) api->curl_easy_setopt(handle, CURLOPT_CAINFO, options.caFile.c_str());
  api->curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  api->curl_easy_setopt(handle, CURLOPT_TIMEOUT, options.timeoutSeconds);
  api->curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onData);
  api->curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
  const CURLcode rc = api->curl_easy_perform(handle);
  long status = 0;
  api->curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  api->curl_easy_cleanup(handle);
  if (reply.overCap) {
    fail(error, 3, "the reply is longer than " + std::to_string(options.maxBytes) + " bytes");
    return std::nullopt;
  }
  if (rc != CURLE_OK) {
    fail(error, 4, api->curl_easy_strerror(rc));
    return std::nullopt;
  }
  if (status < 200 || status >= 300) {
    fail(error, status, "HTTP status " + std::to_string(status));
    return std::nullopt;
  }
  return std::move(reply.bytes);
}

}  // namespace platform::net
