#pragma once
// A local HTTPS crash-report service for tests: listens on 127.0.0.1 (a free port) with a self-signed certificate
// made on the spot, decodes every request as the real service would and answers through a replaceable reply
// function.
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

#include "crashreporter/FenlowKvtRecords.h"

namespace httplib {
class SSLServer;
}

namespace fenlow::testing {

struct ReceivedRequest {
  std::string path;
  std::map<std::string, std::string> headers;
  bool decoded = false;  // false: the body was not a request this key opens
  RequestPkg request;
  Bytes payload;         // the payload's bare fields
};

struct ServerReply {
  int status = 200;
  ResponsePkg response;            // result 0, cmd 0 by default
  Bytes payload;                   // enciphered with the reply key when not empty
  bool withoutContentLength = false;
  std::string redirectTo;          // non-empty: a 302 to there
};

// What the service answers by default: a strategy with everything switched on (none for a user-info upload).
ServerReply defaultReply(const ReceivedRequest& r);

class FenlowTestServer {
 public:
  // Writes its certificate and key into `folder`.
  FenlowTestServer(const std::filesystem::path& folder, std::string requestKey, std::string replyKey);
  ~FenlowTestServer();

  std::string endpoint() const;  // https://127.0.0.1:<port>/analytics/fenlowsync
  std::string caFile() const { return certPath_.string(); }
  int port() const { return port_; }

  void setReply(std::function<ServerReply(const ReceivedRequest&)> reply);
  // The key request payloads are opened with from now on (a strategy can name a new one).
  void setRequestKey(const std::string& key);
  std::vector<ReceivedRequest> received() const;
  // Waits until at least n requests arrived; false after `bound`.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds bound) const;

 private:
  std::filesystem::path certPath_, keyPath_;
  std::string replyKey_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;  // guards the four below
  std::string requestKey_;
  mutable std::condition_variable cv_;
  std::vector<ReceivedRequest> received_;
  std::function<ServerReply(const ReceivedRequest&)> reply_;
};

// Writes a fresh self-signed certificate for 127.0.0.1 and localhost, and its key, as PEM files.
bool makeSelfSignedCertificate(const std::filesystem::path& certPath, const std::filesystem::path& keyPath);

}  // namespace fenlow::testing
