#pragma once
// The local map server of the web map page: the page's files from a document root (share/halcyra/page.bundle),
// the annotation list as JSON and one PNG picture per annotation, on a free port of the loopback interface.
//
// Every path starts with the server's token, 32 random hex digits ("/<token>/map.html"); any other path is 404.
// The Host header must be "127.0.0.1:<port>" (a page on another name, such as a rebound DNS name, gets 403); only
// GET and HEAD are answered; files are served only when they lie inside the root once links are resolved. Under
// the token, a path containing "list" answers the list and one containing "thumbnail" the picture named by the
// query item "annotationID" (404 when the delegate has none); "list?form=pins" answers the delegate's pin list, the
// page's own form of it.
//
// A connection waits on one thread of its own until a whole request head arrived (at most 5 s idle, 2 s for a head,
// 16 KiB), so slow or silent peers never hold the threads that answer.
//
// Threads: requests are answered on the server's own threads and call the delegate there; the delegate must never
// wait on the main thread. start() and stop() from any one thread; stop() waits for the listening thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

class KyMapHTTPTransport;

class KyMapHTTPServerDelegate {
 public:
  virtual ~KyMapHTTPServerDelegate() = default;
  virtual std::string annotationListJSONData() = 0;
  // The list in the map page's own form ("list?form=pins"): by default the annotation list itself.
  virtual std::string pinListJSONData() { return annotationListJSONData(); }
  // The PNG of the annotation, or nothing.
  virtual std::optional<std::string> annotationImageDataForAnnotationID(const std::string& annotationID) = 0;
};

class KyMapHTTPServer {
 public:
  // `root`: the document root; empty: the program's page.bundle.
  explicit KyMapHTTPServer(std::filesystem::path root = {});
  ~KyMapHTTPServer();
  KyMapHTTPServer(const KyMapHTTPServer&) = delete;
  KyMapHTTPServer& operator=(const KyMapHTTPServer&) = delete;

  void setDelegate(std::weak_ptr<KyMapHTTPServerDelegate> delegate);
  // Starts listening on 127.0.0.1 at a free port; the error when it cannot.
  std::optional<platform::Error> startServer();
  void stopServer();
  bool isRunning() const;
  std::uint16_t listeningPort() const;  // 0 before a successful start
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:<port>/<token>/" + path.
  std::string urlForPath(const std::string& path) const;

  // The value of the first query item "annotationID" of a request target, percent-decoded; nothing without one.
  static std::optional<std::string> annotationIDFromURL(const std::string& target);

 private:
  std::filesystem::path root_;
  std::string token_;
  std::unique_ptr<KyMapHTTPTransport> server_;  // from the map server module
  std::thread thread_;
  mutable std::mutex mu_;  // guards delegate_ and port_
  std::weak_ptr<KyMapHTTPServerDelegate> delegate_;
  std::uint16_t port_ = 0;
};
