#pragma once
// One HTTPS POST per exchange with the crash-report service, and the queue that lets one ordinary request run at a
// time (crash uploads, priority 2, pass it). A request builds its body (FenlowReqDataPackage), posts it with
// libcurl on a worker thread (certificate and host checked, https only, no redirects, 120 s timeout), accepts a
// reply only with status 200 and a Content-Length equal to the bytes received, decodes it and hands the outcome to
// its delegate on another worker thread: exactly one of finishWithResponse / failWithResponse, then the queue
// moves on.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowReqDataPackage.h"
#include "platform/foundation/Error.h"

namespace fenlow {
class FenlowRuntime;
}

// Receives the outcome of a request, on a worker thread.
class FenlowNetRequestDelegate {
 public:
  virtual ~FenlowNetRequestDelegate() = default;
  // A reply arrived and decoded; `response` is not null, but its result may still report a refusal (non-zero).
  // `request` is the envelope that was sent (null only if it was never set).
  virtual void finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                                  const std::shared_ptr<FenlowRequestPackage>& request) = 0;
  // No usable reply: no network, a transfer or status failure, or a body that did not decode.
  virtual void failWithResponse(const std::optional<platform::Error>& error,
                                const std::shared_ptr<FenlowRequestPackage>& request) = 0;
};

// One exchange. Held by the caller's shared pointer until startAsync(), then by the queue until the delegate has
// been told; the delegate is borrowed and must outlive the request. A request is started once.
class FenlowNetRequestBase : public std::enable_shared_from_this<FenlowNetRequestBase> {
 public:
  // A longer reply body is cut off and the exchange fails.
  static constexpr std::size_t kMaxReplyBytes = 16u << 20;

  // Borrows the runtime, which must outlive the request.
  explicit FenlowNetRequestBase(fenlow::FenlowRuntime& runtime);
  virtual ~FenlowNetRequestBase() = default;

  std::int32_t priority = 1;  // 2 passes the queue's limit
  // When set, the exchange fails at once (error 15) if the network probe says there is none.
  bool checkNetStatus = true;
  std::string serverUrl;
  std::shared_ptr<FenlowReqDataPackage> reqDataPkg;
  FenlowNetRequestDelegate* delegate = nullptr;  // not owned; outlives the request (the handlers live on)
  // The fields below are written by the exchange on the worker; read them only from the delegate.
  std::uint64_t networkType = static_cast<std::uint64_t>(-1);
  bool operationFinished = false;
  // The HTTP status of the reply; 0 before one arrived.
  std::int64_t statusCode = 0;
  // The body that was posted.
  fenlow::Bytes retryPostData;

  // Hands the request to the runtime's queue; returns at once.
  void startAsync();
  // The exchange, on the calling thread (called by the queue).
  void _startAsync();
  // Tells the queue this request is done, letting the next one start.
  void reqFinished();

 protected:
  // Both post the outcome to a worker, then call reqFinished; before telling the delegate, success stores the
  // reply's gateway address and server time delta in the model.
  void doFailOperation(const std::optional<platform::Error>& error);
  void doSuccessOperation(const std::shared_ptr<FenlowResponsePackage>& response);
  fenlow::FenlowRuntime& runtime_;
};

class FenlowNetRequest : public FenlowNetRequestBase {
 public:
  using FenlowNetRequestBase::FenlowNetRequestBase;
  // A request for `request` to `url`; the request key is the adopted strategy's when one is in force and its key
  // is usable (8 bytes or more), else the configured one.
  static std::shared_ptr<FenlowNetRequest> initWithUrl(fenlow::FenlowRuntime& runtime, const std::string& url,
                                                       std::shared_ptr<FenlowRequestPackage> request,
                                                       FenlowNetRequestDelegate* delegate);
};

// Owns a reference to each request it runs or holds back; safe from any thread. A request that finishes (either
// outcome) makes room for the next waiting one.
class FenlowNetRequestQueue {
 public:
  explicit FenlowNetRequestQueue(fenlow::FenlowRuntime& runtime) : runtime_(runtime) {}
  // Starts the request on a worker when a slot is free (or it is priority 2), else queues it; a request already
  // held is ignored.
  void addOneRequest(const std::shared_ptr<FenlowNetRequestBase>& request);
  // Drops the request and starts the oldest waiting one on a worker.
  void requestFinish(const std::shared_ptr<FenlowNetRequestBase>& request);
  std::size_t runningCount() const;
  std::size_t waitingCount() const;
  static constexpr std::size_t maxConcurrentRequest = 1;

 private:
  fenlow::FenlowRuntime& runtime_;
  mutable std::mutex mu_;  // guards the two lists
  std::vector<std::shared_ptr<FenlowNetRequestBase>> running_;
  std::vector<std::shared_ptr<FenlowNetRequestBase>> waiting_;
};

// Whether the network can be used: the settings' probe, else a non-loopback route in the routing table; checked
// at most every 30 seconds.
class FenlowNetworkUtil {
 public:
  explicit FenlowNetworkUtil(fenlow::FenlowRuntime& runtime) : runtime_(runtime) {}
  // The cached answer when less than 30 seconds old; otherwise probes on the calling thread (may block briefly).
  bool networkAvaliable();
  void pingReachabilityInternal();
  bool activeWLAN() const { return true; }
  bool activeWWAN() const { return true; }
  static bool routingTableHasRoute();

 private:
  fenlow::FenlowRuntime& runtime_;
  std::mutex mu_;  // guards the two below
  bool available_ = false;
  std::int64_t lastCheckMs_ = 0;
  bool checked_ = false;
};
