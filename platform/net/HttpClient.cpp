#include "platform/net/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  curl_off_t reportedUp = -1;  // bytes of the body last reported to uploadProgress
  bool waitingWorkDone = false;  // whileWaiting answered false
  const CurlFunctions* api = nullptr;
  CURL* handle = nullptr;
};

// Upload progress goes to the caller every this many bytes of the body, and once at its end.
constexpr curl_off_t kUploadProgressStep = 256 * 1024;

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

// Whether bytes of the reply wait on the transfer's socket.
bool replyArriving(const Transfer& t) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (t.api->curl_easy_getinfo(t.handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
    return false;
  pollfd p{static_cast<int>(socket), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool cancelRequested(Transfer* t) {
  if (!(t->options->cancel && t->options->cancel->isCancelled())) return false;
  t->cancelled = true;
  return true;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (cancelRequested(t)) return 1;  // aborts the transfer
  if (ultotal <= 0) return 0;
  // libcurl calls this at every turn of its loop, with the same count over and over while it waits for the reply.
  const bool due = ulnow == ultotal ? ulnow != t->reportedUp : ulnow - t->reportedUp >= kUploadProgressStep;
  if (due && t->options->uploadProgress) {
    t->reportedUp = ulnow;
    t->options->uploadProgress(ulnow, ultotal);
  }
  // The body is out: the caller's other work runs while the server answers, a slice at a time, until the reply
  // shows up on the socket (libcurl then reads it; what is left goes on at a later turn, if any).
  if (ulnow == ultotal && t->options->whileWaiting && !t->waitingWorkDone) {
    while (!replyArriving(*t)) {
      if (!t->options->whileWaiting()) {
        t->waitingWorkDone = true;
        break;
      }
      if (cancelRequested(t)) return 1;
    }
  }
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
  // Read as it comes, up to the bound: every request reads the store (a few hundred KB), and a buffer of the
  // bound's size, zero-filled each time, cost more than the whole read.
  std::string text;
  char chunk[16384];
  while (text.size() < kMaxTrustStoreBytes) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kMaxTrustStoreBytes - text.size())));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

// Trust bundles (the system's store followed by a request's extra anchors) that libcurl reads as files. libcurl
// keeps the certificate store it builds from a CAINFO file, by that file's name, for every later connection of the
// same transfer handle; a bundle handed over in memory (CAINFO_BLOB) is parsed again for every new connection, some
// 40 ms of OpenSSL work for the system's hundred and forty certificates, paid again whenever a server closes a kept
// connection. Each bundle is a sealed in-memory file named /proc/self/fd/N, never closed nor changed: a name
// always means the same certificates, so a store libcurl kept under it can never be stale. Safe from any thread.
class TrustBundleFiles {
 public:
  // At most this many bundles (a new one each time the anchors or the system store change); beyond it, requests
  // hand their bundle over in memory.
  static constexpr std::size_t kMaxBundles = 32;

  static TrustBundleFiles& shared() {
    static auto* files = new TrustBundleFiles;  // never destroyed: its names must outlive every transfer handle
    return *files;
  }

  // The name of a file holding `bundle`; empty when none can be made.
  std::string nameFor(const std::string& bundle) {
    std::lock_guard lock(mu_);
    for (const Bundle& b : bundles_)
      if (b.text == bundle) return b.name;
    if (bundles_.size() >= kMaxBundles) return {};
    const int fd = ::memfd_create("halcyra-trust", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return {};
    std::size_t written = 0;
    while (written < bundle.size()) {
      const ssize_t n = ::write(fd, bundle.data() + written, bundle.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (written != bundle.size() ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0 ||
        ::access(name.c_str(), R_OK) != 0) {  // no /proc: libcurl could not open it
      ::close(fd);
      return {};
    }
    bundles_.push_back(Bundle{bundle, name});
    return name;
  }

 private:
  struct Bundle {
    std::string text;
    std::string name;
  };
  std::mutex mu_;  // guards bundles_
  std::vector<Bundle> bundles_;
};

bool startsWithHttps(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// "https://host:port" of an https address, lower-cased: the origin its connections serve.
std::string originOf(const std::string& url) {
  std::size_t end = url.find_first_of("/?#", 8);
  if (end == std::string::npos) end = url.size();
  std::string origin = url.substr(0, end);
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

// The body of a POST given as pieces, read by libcurl into its own buffer; rewound when libcurl sends it again (a
// kept connection that the server had closed).
struct BodyReader {
  const std::vector<SharedBytes>* pieces = nullptr;
  std::size_t piece = 0, offset = 0;
};

std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<BodyReader*>(user);
  const std::size_t room = size * count;
  std::size_t filled = 0;
  while (filled < room && r->piece < r->pieces->size()) {
    const SharedBytes& piece = (*r->pieces)[r->piece];
    const std::size_t n = std::min(room - filled, piece.size - r->offset);
    if (n > 0) std::memcpy(buffer + filled, piece.data + r->offset, n);
    filled += n;
    r->offset += n;
    if (r->offset == piece.size) {
      ++r->piece;
      r->offset = 0;
    }
  }
  return filled;
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* r = static_cast<BodyReader*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  auto left = static_cast<std::uint64_t>(offset);
  r->piece = 0;
  r->offset = 0;
  while (r->piece < r->pieces->size() && left >= (*r->pieces)[r->piece].size) {
    left -= (*r->pieces)[r->piece].size;
    ++r->piece;
  }
  if (r->piece == r->pieces->size() && left > 0) return CURL_SEEKFUNC_FAIL;
  r->offset = static_cast<std::size_t>(left);
  return CURL_SEEKFUNC_OK;
}

// Transfer handles kept between requests with their live connections (and TLS sessions), by origin and trust
// anchors. A handle is used by one request at a time; the pool is shared by every thread.
class HandlePool {
 public:
  static constexpr std::size_t kPerKey = 4;
  static constexpr std::size_t kTotal = 16;
  static constexpr auto kIdleLimit = std::chrono::seconds(60);

  static HandlePool& shared() {
    static auto* pool = new HandlePool;  // never destroyed: requests may run on other threads while the process exits
    return *pool;
  }

  // A kept handle for `key`, else a new one; null when libcurl makes none.
  CURL* take(const CurlFunctions& api, const std::string& key) {
    CURL* found = nullptr;
    std::vector<CURL*> stale;
    {
      std::lock_guard lock(mu_);
      const auto now = std::chrono::steady_clock::now();
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (now - it->since > kIdleLimit) {
          stale.push_back(it->handle);
          it = idle_.erase(it);
        } else {
          ++it;
        }
      }
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {  // the most recently used first
        if (it->key == key) {
          found = it->handle;
          idle_.erase(std::next(it).base());
          break;
        }
      }
    }
    for (CURL* h : stale) api.curl_easy_cleanup(h);
    return found ? found : api.curl_easy_init();
  }

  // Keeps `handle` for the next request to `key`; the oldest kept one goes when there are too many. Its options go
  // back to libcurl's defaults (no callback or data of the finished request stays); its connections, TLS sessions
  // and DNS cache stay.
  void give(const CurlFunctions& api, CURL* handle, std::string key) {
    api.curl_easy_reset(handle);
    CURL* evicted = nullptr;
    {
      std::lock_guard lock(mu_);
      std::size_t same = 0;
      for (const Idle& i : idle_) same += i.key == key;
      auto oldest = idle_.end();
      if (same >= kPerKey) {
        oldest = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.key == key; });
      } else if (idle_.size() >= kTotal) {
        oldest = idle_.begin();
      }
      if (oldest != idle_.end()) {
        evicted = oldest->handle;
        idle_.erase(oldest);
      }
      idle_.push_back(Idle{handle, std::move(key), std::chrono::steady_clock::now()});
    }
    if (evicted) api.curl_easy_cleanup(evicted);
  }

  bool empty() {
    std::lock_guard lock(mu_);
    return idle_.empty();
  }

  // Closes the kept handles whose key starts with `prefix` (all for an empty one).
  void close(const CurlFunctions& api, const std::string& prefix) {
    std::vector<CURL*> closing;
    {
      std::lock_guard lock(mu_);
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (it->key.compare(0, prefix.size(), prefix) == 0) {
          closing.push_back(it->handle);
          it = idle_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (CURL* h : closing) api.curl_easy_cleanup(h);
  }

 private:
  struct Idle {
    CURL* handle;
    std::string key;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex mu_;
  std::vector<Idle> idle_;  // the most recently kept last
};

}  // namespace

// --- Multipart bodies ---

MultipartForm::MultipartForm() {
  std::random_device rd;
  char buf[32];
  std::snprintf(buf, sizeof buf, "Boundary+%08X%08X", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
  boundary_ = buf;
}

namespace {
SharedBytes sharedText(std::string text) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  return SharedBytes{owned, owned->data(), owned->size()};
}
}  // namespace

void MultipartForm::addField(const std::string& name, const std::string& value) {
  parts_.push_back(Part{name, {}, {}, sharedText(value), false});
}

void MultipartForm::addFile(const std::string& name, const std::string& fileName, const std::string& contentType,
                            std::string data) {
  parts_.push_back(Part{name, fileName, contentType, sharedText(std::move(data)), true});
}

void MultipartForm::addFile(const std::string& name, const std::string& fileName, const std::string& contentType,
                            SharedBytes data) {
  if (data.data == nullptr) data.size = 0;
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

// The boundary line and headers before a part's bytes (after the previous part's closing line break).
std::string MultipartForm::head(const Part& p) const {
  std::string out = "--" + boundary_ + "\r\n";
  out += "Content-Disposition: form-data; name=\"" + quoted(p.name) + "\"";
  if (p.isFile) {
    out += "; filename=\"" + quoted(p.fileName) + "\"\r\n";
    out += "Content-Type: " + (p.contentType.empty() ? std::string("application/octet-stream") : p.contentType);
  }
  out += "\r\n\r\n";
  return out;
}

std::string MultipartForm::body() const {
  std::string out;
  std::size_t length = 0;
  const std::vector<SharedBytes> all = pieces();
  for (const SharedBytes& piece : all) length += piece.size;
  out.reserve(length);  // sized once: a file part may be megabytes
  for (const SharedBytes& piece : all) out.append(piece.data, piece.size);
  return out;
}

std::vector<SharedBytes> MultipartForm::pieces() const {
  std::vector<SharedBytes> out;
  // The texts between the parts' bytes are gathered, so that small fields go in one piece with their headers.
  std::string between;
  for (const Part& p : parts_) {
    between += head(p);
    if (p.isFile || p.data.size > 4096) {
      out.push_back(sharedText(std::move(between)));
      between.clear();
      if (p.data.size > 0) out.push_back(p.data);
    } else {
      between.append(p.data.data, p.data.size);
    }
    between += "\r\n";
  }
  between += "--" + boundary_ + "--\r\n";
  out.push_back(sharedText(std::move(between)));
  return out;
}

HttpRequest HttpRequest::multipartPost(std::string url, const MultipartForm& form) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", form.contentType());
  r.bodyPieces = form.pieces();
  return r;
}

std::size_t HttpRequest::bodySize() const {
  if (bodyPieces.empty()) return body.size();
  std::size_t size = 0;
  for (const SharedBytes& piece : bodyPieces) size += piece.size;
  return size;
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

void HttpClient::closeIdleConnections(const std::string& origin) {
  if (HandlePool::shared().empty()) return;  // nothing kept: libcurl need not be loaded for this
  if (const CurlFunctions* api = curl()) {
    std::string prefix = origin;
    if (!prefix.empty()) prefix = originOf(prefix) + "\n";
    HandlePool::shared().close(*api, prefix);
  }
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

  // Kept handles by origin and trust anchors: a connection is only offered to requests that trust what it was
  // verified against (libcurl checks the TLS settings again before it reuses one).
  const std::string poolKey = originOf(request.url) + "\n" + options.trustAnchorsFile;
  CURL* h = HandlePool::shared().take(*api, poolKey);
  if (!h) return fail(kHttpErrorUnknown, "no transfer handle");
  Transfer t;
  t.cap = options.maxResponseBytes;
  t.options = &options;
  t.api = api;
  t.handle = h;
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
  curl_blob blob{anchors.data(), anchors.size(), CURL_BLOB_COPY};  // the handle may outlive this call
  if (!anchors.empty()) {
    const std::string bundleFile = TrustBundleFiles::shared().nameFor(anchors);
    if (!bundleFile.empty()) {
      // A file alone, so that libcurl keeps the store it builds from it (a CA folder too would stop that; the
      // bundle holds the system's store already).
      api->curl_easy_setopt(h, CURLOPT_CAINFO, bundleFile.c_str());
      api->curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    } else {
      api->curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
  }
  api->curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api->curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  if (options.timeoutMs > 0) api->curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  if (options.stallSeconds > 0) {
    api->curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
  }
  api->curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(HandlePool::kIdleLimit.count()));
  api->curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  BodyReader reader{&request.bodyPieces};
  if (request.method == "POST") {
    api->curl_easy_setopt(h, CURLOPT_POST, 1L);
    if (request.bodyPieces.empty()) {
      api->curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
      // Streamed from the pieces: a photo's bytes are not gathered into one more copy.
      api->curl_easy_setopt(h, CURLOPT_READFUNCTION, onRead);
      api->curl_easy_setopt(h, CURLOPT_READDATA, &reader);
      api->curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, onSeek);
      api->curl_easy_setopt(h, CURLOPT_SEEKDATA, &reader);
    }
    api->curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySize()));
    // libcurl's default upload buffer of 64 KB: against the loopback fake of the upload bench, 512 KB pieces came
    // out slower (x_curl 0.09 higher on average in eight runs side by side).
    api->curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 64L * 1024);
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
  if (rc == CURLE_OK && !t.cancelled) {
    HandlePool::shared().give(*api, h, poolKey);
  } else {
    api->curl_easy_cleanup(h);  // a failed or cancelled transfer keeps nothing of its connection
  }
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
