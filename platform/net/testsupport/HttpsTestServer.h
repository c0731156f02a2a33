#pragma once
// A loopback HTTPS web service for tests: listens on 127.0.0.1 (a free port) with a self-signed certificate for
// 127.0.0.1 made on the spot (written into a folder the test owns), records every request and answers through a
// replaceable handler, faults included: stalled, cut and endless replies, redirects, any status.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace platform::net::testing {

struct TestRequest {
  std::string method, path, body;
  int remotePort = 0;  // the client's end of the connection: requests on one kept connection share it
  std::map<std::string, std::string> params;   // the decoded query
  std::map<std::string, std::string> headers;  // as sent (the last of repeated ones)
  struct Part {
    std::string fileName, contentType, content;
  };
  std::map<std::string, Part> parts;  // the parts of a multipart/form-data body, by name
  std::string header(const std::string& name) const;
};

struct TestReply {
  enum class Kind {
    kNormal,    // status, content type and body
    kStall,     // nothing until releaseStalls() or the server ends
    kCut,       // announces body.size() + 1000 bytes, sends the body and drops the connection
    kEndless,   // a chunked body of `endlessBytes` bytes of 'x'
    kRedirect,  // 302 to `location`
  };
  Kind kind = Kind::kNormal;
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::string location{};
  std::size_t endlessBytes = 64u << 20;
};

// Writes a fresh self-signed certificate for 127.0.0.1 and localhost, and its key, as PEM files.
bool makeSelfSignedCertificate(const std::filesystem::path& certPath, const std::filesystem::path& keyPath);

class HttpsTestServer {
 public:
  // Writes its certificate and key into `folder` (named after `name`, so two servers can share a folder). Listens on
  // `port` when it is given and free, else on a free port.
  explicit HttpsTestServer(const std::filesystem::path& folder, const std::string& name = "server", int port = 0);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string host() const;     // "127.0.0.1:<port>"
  std::string baseURL() const;  // "https://127.0.0.1:<port>"
  std::string caFile() const { return certPath_.string(); }

  // Answers every request from now on; the default answers 200 with "{}".
  void setHandler(std::function<TestReply(const TestRequest&)> handler);
  std::vector<TestRequest> received() const;
  // Whether requests are kept for received() (default yes); a long-running fake turns it off.
  void setRecording(bool recording);
  // Waits until at least n requests arrived (a request counts when it arrives, before its answer); false after
  // `bound`.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
  // Ends every stalled answer now and later.
  void releaseStalls();

 private:
  TestReply answer(const TestRequest& request);

  std::filesystem::path certPath_, keyPath_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;  // guards the members below
  mutable std::condition_variable cv_;
  std::vector<TestRequest> received_;
  std::function<TestReply(const TestRequest&)> handler_;
  bool released_ = false;
  bool recording_ = true;
};

}  // namespace platform::net::testing
