#pragma once
// The program's one HTTP client, over libcurl (opened on first use; see platform/foundation/CurlLibrary.h). No Qt.
// Every request:
//   - goes over https only, to the address given (plain http and other schemes are refused before any connection);
//   - verifies the server's certificate and name against the system's trust store plus optional extra anchors;
//   - never follows a redirect (a 3xx reply is handed back as it is);
//   - is bounded: connect and stall timeouts (and an optional whole-request limit), a cap on the reply's size;
//   - carries a User-Agent "<program>/<version> (<system from os-release>)" and the user's Accept-Language.
// Failures are platform::Error values of kHttpErrorDomain with the codes below; a cancelled request fails with -999.
// Blocking: call it from a worker thread. Safe from any thread; progress is reported on the calling thread.
// Connections are kept for the next request to the same origin with the same trust anchors (a few per origin, idle
// at most a minute); libcurl reuses one only when its TLS settings match the new request's, so every connection
// was verified as a new one would be. A request that failed or was cancelled drops its connection.
// The certificates of a request with extra anchors are read once per kept transfer handle, not per connection:
// libcurl is given the bundle as a sealed in-memory file whose name never means other certificates.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::net {

inline constexpr const char* kHttpErrorDomain = "HttpClient";

enum HttpErrorCode : int {
  kHttpErrorUnknown = -1,
  kHttpErrorCancelled = -999,
  kHttpErrorBadURL = -1000,
  kHttpErrorTimedOut = -1001,
  kHttpErrorUnsupportedURL = -1002,    // not https
  kHttpErrorCannotFindHost = -1003,
  kHttpErrorCannotConnect = -1004,
  kHttpErrorConnectionLost = -1005,    // the reply was cut or never came
  kHttpErrorNoLibrary = -1009,         // libcurl could not be loaded
  kHttpErrorBadServerResponse = -1011, // a status outside 2xx where one was required (userInfo "status")
  kHttpErrorTooLarge = -1103,          // the reply is longer than allowed
  kHttpErrorSecureConnection = -1200,
  kHttpErrorUntrustedServer = -1202,   // the certificate or its name does not check out
};

// Cancels a running request from any thread: the request ends with kHttpErrorCancelled.
class HttpCancel {
 public:
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// Bytes sent without being copied: `owner` keeps `data` alive (and unchanged) while a request holds it.
struct SharedBytes {
  std::shared_ptr<const void> owner;
  const char* data = nullptr;
  std::size_t size = 0;
};

// A multipart/form-data body (RFC 7578): fields and files in the order added.
class MultipartForm {
 public:
  // A random boundary "Boundary+%08X%08X".
  MultipartForm();
  explicit MultipartForm(std::string boundary) : boundary_(std::move(boundary)) {}
  void addField(const std::string& name, const std::string& value);
  void addFile(const std::string& name, const std::string& fileName, const std::string& contentType,
               std::string data);
  // A file whose bytes are shared, not copied (a photo of megabytes read once).
  void addFile(const std::string& name, const std::string& fileName, const std::string& contentType,
               SharedBytes data);
  const std::string& boundary() const { return boundary_; }
  std::string contentType() const;  // "multipart/form-data; boundary=..."
  // The body as one text.
  std::string body() const;
  // The same bytes as pieces: the part headers and fields as small texts, each file's bytes shared.
  std::vector<SharedBytes> pieces() const;

 private:
  struct Part {
    std::string name, fileName, contentType;
    SharedBytes data;
    bool isFile = false;
  };
  std::string head(const Part& part) const;
  std::string boundary_;
  std::vector<Part> parts_;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // besides User-Agent and Accept-Language
  std::string body;                                          // sent for POST, unless bodyPieces are given
  std::vector<SharedBytes> bodyPieces;  // when not empty, the POST's body: these bytes in order, streamed as they are

  // A POST of `form` with its content type; the body goes as the form's pieces (its files are not copied).
  static HttpRequest multipartPost(std::string url, const MultipartForm& form);
  // Bytes of the body sent for POST.
  std::size_t bodySize() const;
};

struct HttpOptions {
  std::size_t maxResponseBytes = 1u << 20;
  long connectTimeoutMs = 15000;
  long stallSeconds = 60;  // fewer than one byte a second for this long ends the request as timed out
  long timeoutMs = 0;      // the whole request; 0: no limit beyond the stall rule
  std::string trustAnchorsFile;  // PEM certificates trusted besides the system's store; empty: none
  // Bytes of the request body sent so far and in all (called now and then while it goes up).
  std::function<void(std::int64_t sent, std::int64_t total)> uploadProgress;
  std::shared_ptr<HttpCancel> cancel;
  // Other work done on the request's thread while it waits for the reply, for a request with a body: called once
  // the whole body has gone (after its last uploadProgress), again and again while it answers true (more to do),
  // one short slice a call. Between slices the request checks its cancel, and it stops calling when the reply
  // begins to arrive (to go on at libcurl's next turn, if the request is still waiting); never called before the
  // body is sent nor after the request ends.
  std::function<bool()> whileWaiting;
};

struct HttpResponse {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case; the last value of a repeated header
  std::string body;
  std::string header(const std::string& lowerCaseName) const;
};

class HttpClient {
 public:
  // Runs the request; any HTTP status is an answer. Nothing, with `error`, when there is no answer.
  static std::optional<HttpResponse> perform(const HttpRequest& request, const HttpOptions& options, Error* error);
  // The same, but a status outside 2xx is an error too (kHttpErrorBadServerResponse, userInfo "status").
  static std::optional<HttpResponse> send(const HttpRequest& request, const HttpOptions& options, Error* error);

  // "<executable>/<short version, else build> (<os-release version>)".
  static std::string userAgent();
  // Closes the kept idle connections to `origin` ("https://host:port", as in the request's address), or all of
  // them when it is empty. A server that stops calls it so that no kept connection holds it up.
  static void closeIdleConnections(const std::string& origin = {});

  // The user's preferred languages, "zh-CN, zh;q=0.9, en;q=0.8".
  static std::string acceptLanguage();
  // The system's trust store file (libcurl's default bundle).
  static std::string systemTrustStoreFile();
  // The PEM certificates a request with `anchorsFile` trusts: the system's store followed by the anchors. Empty
  // when `anchorsFile` is empty or unreadable (the system's store alone then applies). For libcurl's
  // CURLOPT_CAINFO_BLOB, which replaces the store file rather than adding to it.
  static std::string trustBundle(const std::string& anchorsFile);
};

}  // namespace platform::net
