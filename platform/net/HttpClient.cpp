#include "platform/net/HttpClient.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

#include "platform/foundation/CurlLibrary.h"
#include "platform/system/Bundle.h"
#include "platform/system/OsRelease.h"

namespace platform::net {
namespace {

// Longest trust-store file read.
constexpr std::size_t kMaxTrustStoreBytes = 8u << 20;

struct Transfer {
  std::string body;
  std::size_t cap = 0;
  bool overCap = false;
  std::map<std::string, std::string> headers;
  std::size_t headerBytes = 0;
  const HttpOptions* options = nullptr;
  bool cancelled = false;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->body.size() + n > t->cap) {
    t->overCap = true;
    return 0;  // stops the transfer
  }
  t->body.append(data, n);
  return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->headerBytes += n;
  if (t->headerBytes > 256 * 1024) return 0;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    t->headers.clear();  // a new reply (after a 100 Continue)
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t v = colon + 1;
  while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
  t->headers[name] = line.substr(v);
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->options->cancel && t->options->cancel->isCancelled()) {
    t->cancelled = true;
    return 1;  // aborts the transfer
  }
  if (t->options->uploadProgress && ultotal > 0) t->options->uploadProgress(ulnow, ultotal);
  return 0;
}

Error makeError(int code, std::string message) { return Error(kHttpErrorDomain, code, std::move(message)); }

int codeFor(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return kHttpErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT: return kHttpErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST: return kHttpErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return kHttpErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kHttpErrorTimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return kHttpErrorConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return kHttpErrorUntrustedServer;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return kHttpErrorSecureConnection;
    case CURLE_ABORTED_BY_CALLBACK: return kHttpErrorCancelled;
    default: return kHttpErrorUnknown;
  }
}

std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.resize(kMaxTrustStoreBytes);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

bool startsWithHttps(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

}  // namespace

// --- Multipart bodies ---

MultipartForm::MultipartForm() {
  std::random_device rd;
  char buf[32];
  std::snprintf(buf, sizeof buf, "Boundary+%08X%08X", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
  boundary_ = buf;
}

void MultipartForm::addField(const std::string& name, const std::string& value) {
  parts_.push_back(Part{name, {}, {}, value, false});
}

void MultipartForm::addFile(const std::string& name, const std::string& fileName, const std::string& contentType,
                            std::string data) {
  parts_.push_back(Part{name, fileName, contentType, std::move(data), true});
}

std::string MultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

namespace {
// A name or file name inside a quoted header parameter: quotes and line breaks escaped as RFC 7578 suggests.
std::string quoted(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}
}  // namespace

std::string MultipartForm::body() const {
  // Sized once: a file part may be megabytes, and growing the text would copy it again at every doubling.
  std::size_t length = boundary_.size() + 8;
  for (const Part& p : parts_) length += p.data.size() + p.name.size() + p.fileName.size() + p.contentType.size() + 160;
  std::string out;
  out.reserve(length);
  for (const Part& p : parts_) {
    out += "--" + boundary_ + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + quoted(p.name) + "\"";
    if (p.isFile) {
      out += "; filename=\"" + quoted(p.fileName) + "\"\r\n";
      out += "Content-Type: " + (p.contentType.empty() ? std::string("application/octet-stream") : p.contentType);
    }
    out += "\r\n\r\n";
    out += p.data;
    out += "\r\n";
  }
  out += "--" + boundary_ + "--\r\n";
  return out;
}

HttpRequest HttpRequest::multipartPost(std::string url, const MultipartForm& form) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", form.contentType());
  r.body = form.body();
  return r;
}

std::string HttpResponse::header(const std::string& lowerCaseName) const {
  const auto it = headers.find(lowerCaseName);
  return it == headers.end() ? std::string() : it->second;
}

// --- Identity ---

std::string HttpClient::userAgent() {
  const Bundle& bundle = Bundle::main();
  std::string name = bundle.executablePath().filename().string();
  if (name.empty()) name = "halcyra";
  std::string version = bundle.shortVersion();
  if (version.empty()) version = bundle.buildVersion();
  return name + "/" + version + " (" + OsRelease::current() + ")";
}

std::string HttpClient::acceptLanguage() {
  std::string out;
  int weight = 10;
  for (std::string language : Bundle::main().preferredLocalizations()) {
    if (language == "Base" || language.empty()) continue;
    for (char& c : language)
      if (c == '_') c = '-';
    if (out.find(language + ",") != std::string::npos || out.find(language + ";") != std::string::npos) continue;
    if (!out.empty()) out += ", ";
    out += language;
    if (weight < 10) out += ";q=0." + std::to_string(weight);
    if (weight > 1) --weight;
  }
  return out.empty() ? "en" : out;
}

std::string HttpClient::systemTrustStoreFile() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    if (const CurlFunctions* api = curl()) {
      if (CURL* h = api->curl_easy_init()) {
        char* info = nullptr;
        if (api->curl_easy_getinfo(h, CURLINFO_CAINFO, &info) == CURLE_OK && info) path = info;
        api->curl_easy_cleanup(h);
      }
    }
    if (path.empty()) path = "/etc/ssl/certs/ca-certificates.crt";
  });
  return path;
}

std::string HttpClient::trustBundle(const std::string& anchorsFile) {
  if (anchorsFile.empty()) return {};
  const auto extra = readText(anchorsFile);
  if (!extra) return {};
  return readText(systemTrustStoreFile()).value_or(std::string()) + "\n" + *extra + "\n";
}

// --- Requests ---

std::optional<HttpResponse> HttpClient::perform(const HttpRequest& request, const HttpOptions& options, Error* error) {
  auto fail = [error](int code, std::string message) -> std::optional<HttpResponse> {
    if (error) *error = makeError(code, std::move(message));
    return std::nullopt;
  };
  if (!startsWithHttps(request.url)) return fail(kHttpErrorUnsupportedURL, "only https addresses are used");
  if (request.method != "GET" && request.method != "POST") return fail(kHttpErrorBadURL, "unsupported method");
  if (options.cancel && options.cancel->isCancelled()) return fail(kHttpErrorCancelled, "cancelled");
  std::string loadError;
  const CurlFunctions* api = curl(&loadError);
  if (api == nullptr) return fail(kHttpErrorNoLibrary, loadError);

  // The system's store plus the extra anchors, as one bundle in memory.
  std::string anchors = trustBundle(options.trustAnchorsFile);

  CURL* h = api->curl_easy_init();
  if (!h) return fail(kHttpErrorUnknown, "no transfer handle");
  Transfer t;
  t.cap = options.maxResponseBytes;
  t.options = &options;
  curl_slist* headers = nullptr;
  headers = api->curl_slist_append(headers, ("User-Agent: " + userAgent()).c_str());
  headers = api->curl_slist_append(headers, ("Accept-Language: " + acceptLanguage()).c_str());
  headers = api->curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  for (const auto& [name, value] : request.headers) {
    if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      continue;  // a header that would split the request is never sent
    headers = api->curl_slist_append(headers, (name + ": " + value).c_str());
  }
  api->curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  api->curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  api->curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api->curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  api->curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  api->curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob blob{anchors.data(), anchors.size(), CURL_BLOB_NOCOPY};
  if (!anchors.empty()) api->curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  api->curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api->curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  if (options.timeoutMs > 0) api->curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  if (options.stallSeconds > 0) {
    api->curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
  }
  api->curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (request.method == "POST") {
    api->curl_easy_setopt(h, CURLOPT_POST, 1L);
    api->curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    api->curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // Large bodies (album uploads) go out in larger pieces: fewer rounds through the transfer loop and its progress
    // callback than with the 64 KB default.
    api->curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
  } else {
    api->curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  api->curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
  api->curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  api->curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  api->curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  api->curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  api->curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  api->curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = api->curl_easy_perform(h);
  long status = 0;
  api->curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  const std::string reason = api->curl_easy_strerror(rc);
  api->curl_easy_cleanup(h);
  api->curl_slist_free_all(headers);

  if (t.cancelled || (options.cancel && options.cancel->isCancelled() && rc != CURLE_OK))
    return fail(kHttpErrorCancelled, "cancelled");
  if (t.overCap) return fail(kHttpErrorTooLarge, "the reply is longer than " + std::to_string(t.cap) + " bytes");
  if (rc != CURLE_OK) return fail(codeFor(rc), reason);
  HttpResponse response;
  response.status = status;
  response.headers = std::move(t.headers);
  response.body = std::move(t.body);
  return response;
}

std::optional<HttpResponse> HttpClient::send(const HttpRequest& request, const HttpOptions& options, Error* error) {
  auto response = perform(request, options, error);
  if (!response) return std::nullopt;
  if (response->status < 200 || response->status >= 300) {
    if (error) {
      *error = makeError(kHttpErrorBadServerResponse, "HTTP status " + std::to_string(response->status));
      error->userInfo["status"] = std::to_string(response->status);
    }
    return std::nullopt;
  }
  return response;
}

}  // namespace platform::net
