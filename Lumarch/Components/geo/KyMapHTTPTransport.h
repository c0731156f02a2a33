#pragma once
// The HTTP side of the map page's server lives in a module of its own (lib/halcyra/libhalcyra-mapserver.so, opened
// when a map server first starts), so that cpp-httplib with OpenSSL's TLS library and Brotli stays out of the
// program's start. What the server (KyMapHTTPServer) and the module agree on: a request as the library parsed it,
// the answer to it, and the transport's life.
#include <functional>
#include <string>

struct KyMapHTTPRequest {
  std::string host;    // the Host header
  std::string path;    // the path, percent-decoded
  std::string target;  // the request target as sent, query included
  std::string form;    // the query item "form"
};

struct KyMapHTTPAnswer {
  int status = 200;
  std::string body;  // sent as it is, with its length (only with status 200)
  std::string type;  // its content type
};

// Called on the transport's threads, for GET (and HEAD, answered without the body).
using KyMapHTTPHandler = std::function<KyMapHTTPAnswer(const KyMapHTTPRequest&)>;

class KyMapHTTPTransport {
 public:
  virtual ~KyMapHTTPTransport() = default;
  // Binds a free port of 127.0.0.1 and listens: the port, or 0 or less when it cannot.
  virtual int bindLoopback() = 0;
  // Accepts and answers connections on the calling thread until stop().
  virtual void listen() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
};

inline constexpr const char* kKyMapHTTPModuleFile = "libhalcyra-mapserver.so";
inline constexpr const char* kKyMapHTTPCreateSymbol = "halcyra_map_http_transport_create";
// A transport that sends GET and HEAD requests to `handler` and answers every other method with 405; the caller
// owns it. Never null.
using KyMapHTTPTransportCreate = KyMapHTTPTransport* (*)(KyMapHTTPHandler handler);
