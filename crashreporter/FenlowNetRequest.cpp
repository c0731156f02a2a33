#include "crashreporter/FenlowNetRequest.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "crashreporter/FenlowCrashModule.h"
#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/internal/FenlowClock.h"
#include "crashreporter/internal/FenlowDispatcher.h"
#include "crashreporter/internal/FenlowRuntime.h"
#include "platform/foundation/CurlLibrary.h"
#include "platform/net/HttpClient.h"

namespace {

using EP = FenlowErrorPopulator;

struct ReplyBuffer {
  fenlow::Bytes bytes;
  bool overflow = false;
};

size_t onData(char* p, size_t size, size_t n, void* user) {
  auto* buf = static_cast<ReplyBuffer*>(user);
  const size_t total = size * n;
  if (buf->bytes.size() + total > FenlowNetRequestBase::kMaxReplyBytes) {
    buf->overflow = true;
    return 0;  // aborts the transfer
  }
  buf->bytes.insert(buf->bytes.end(), p, p + total);
  return total;
}

// Ends a transfer early once the process has begun to exit.
int onProgress(void* runtime, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return fenlow::FenlowRuntime::exiting() || static_cast<fenlow::FenlowRuntime*>(runtime)->stopping() ? 1 : 0;
}

// A header value from the model; values that could break the header are left out.
void addHeader(const platform::CurlFunctions& api, curl_slist** list, const char* name, const std::string& value) {
  if (value.empty() || value.find_first_of("\r\n") != std::string::npos) return;
  *list = api.curl_slist_append(*list, (std::string(name) + ": " + value).c_str());
}

}  // namespace

FenlowNetRequestBase::FenlowNetRequestBase(fenlow::FenlowRuntime& runtime) : runtime_(runtime) {}

void FenlowNetRequestBase::startAsync() { runtime_.requestQueue().addOneRequest(shared_from_this()); }

void FenlowNetRequestBase::reqFinished() { runtime_.requestQueue().requestFinish(shared_from_this()); }

void FenlowNetRequestBase::_startAsync() {
  auto fail15 = [this](const char* text) {
    platform::Error e;
    EP::populateError(&e, EP::kErrNotSendable, text);
    doFailOperation(e);
  };
  // Without a configured endpoint nothing is tried at all, the network probe included.
  if (serverUrl.empty()) return fail15("error request url is nil");
  if (serverUrl.rfind("https://", 0) != 0) return fail15("error request url is not https");
  if (checkNetStatus && !runtime_.network().networkAvaliable()) return fail15("error request network not avalibale");
  const auto body = reqDataPkg ? reqDataPkg->createReqData(nullptr) : std::nullopt;
  if (!body) return fail15("error create data is nil");
  networkType = 0;  // activeWLAN always answers yes here
  retryPostData = *body;
  const FenlowModelFacts m = runtime_.model().facts();
  const std::int32_t cmd = reqDataPkg->requestPackage ? reqDataPkg->requestPackage->cmd : 0;
  FENLOG_WORKFLOW("sdk send an request to server[%s] with %d and data[%d] for %s, %s[%s]", serverUrl.c_str(), cmd,
                  static_cast<int>(body->size()), m.appId.c_str(), m.bundleId.c_str(), m.appVersion.c_str());

  // libcurl is loaded on the first transfer; without it nothing can be sent.
  std::string loadError;
  const platform::CurlFunctions* api = platform::curl(&loadError);
  if (api == nullptr) {
    FENLOG_ERROR("request not sent: %s", loadError.c_str());
    return doFailOperation(platform::Error("FenlowNetworkErrorDomain", CURLE_FAILED_INIT, loadError));
  }
  fenlow::FenlowRuntime::stopWorkersBeforeLaterExitHandlers();
  CURL* curl = api->curl_easy_init();
  if (!curl) return doFailOperation(std::nullopt);
  ReplyBuffer reply;
  curl_slist* headers = nullptr;
  addHeader(*api, &headers, "pid", m.appId);
  addHeader(*api, &headers, "pver", m.appVersion);
  addHeader(*api, &headers, "bid", m.bundleId);
  headers = api->curl_slist_append(headers, "Content-Type: application/octet-stream");
  headers = api->curl_slist_append(headers, "Cache-Control: no-cache");
  api->curl_easy_setopt(curl, CURLOPT_URL, serverUrl.c_str());
  api->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  api->curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  api->curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api->curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Extra anchors are trusted besides the system's store, as by every other request of the program.
  const std::string anchors = platform::net::HttpClient::trustBundle(runtime_.settings().caFile);
  curl_blob blob{const_cast<char*>(anchors.data()), anchors.size(), CURL_BLOB_NOCOPY};
  if (!anchors.empty()) api->curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  api->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  api->curl_easy_setopt(curl, CURLOPT_POST, 1L);
  api->curl_easy_setopt(curl, CURLOPT_POSTFIELDS, retryPostData.data());
  api->curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(retryPostData.size()));
  api->curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  api->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
  api->curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  api->curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api->curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  api->curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &runtime_);
  const CURLcode rc = api->curl_easy_perform(curl);
  long status = 0;
  curl_off_t length = -1;
  api->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  api->curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  api->curl_slist_free_all(headers);
  api->curl_easy_cleanup(curl);
  statusCode = status;

  if (rc != CURLE_OK) {
    const char* text = reply.overflow ? "reply larger than the limit" : api->curl_easy_strerror(rc);
    return doFailOperation(platform::Error("FenlowNetworkErrorDomain", rc, text));
  }
  platform::Error decodeError;
  std::shared_ptr<FenlowResponsePackage> response;
  if (status == 200 && length >= 0 && static_cast<size_t>(length) == reply.bytes.size())
    response = reqDataPkg->initWithRspData(reply.bytes, &decodeError);
  if (!response || decodeError.code != 0) {
    if (decodeError.code != 0)
      FENLOG_ERROR("response data parsing occur error: %s", decodeError.message.c_str());
    else
      FENLOG_ERROR("response data parsing occur error: HTTP status %ld", status);
    return doFailOperation(decodeError.code != 0 ? std::optional<platform::Error>(decodeError) : std::nullopt);
  }
  doSuccessOperation(response);
}

void FenlowNetRequestBase::doFailOperation(const std::optional<platform::Error>& error) {
  operationFinished = true;
  auto self = shared_from_this();
  if (fenlow_LogLevel.load() > 3)
    FENLOG_INFO("******failed to fenlow net request to url %s with delefate %s ", serverUrl.c_str(), "handler");
  runtime_.dispatcher().async([self, error] {
    if (self->delegate) self->delegate->failWithResponse(error, self->reqDataPkg ? self->reqDataPkg->requestPackage : nullptr);
    self->reqFinished();
  });
}

void FenlowNetRequestBase::doSuccessOperation(const std::shared_ptr<FenlowResponsePackage>& response) {
  operationFinished = true;
  response->networkType = networkType;
  auto self = shared_from_this();
  runtime_.dispatcher().async([self, response] {
    auto& model = self->runtime_.model();
    if (response->gateWayIp) {
      const std::string ip = *response->gateWayIp;
      model.update([&](FenlowModelFacts& f) { f.gatewayIP = ip; });
    }
    if (response->serverTime != 0) {
      const std::int64_t delta = response->serverTime - fenlow::nowMs();
      model.update([&](FenlowModelFacts& f) { f.serverTimeDelta = delta; });
    }
    if (self->delegate)
      self->delegate->finishWithResponse(response, self->reqDataPkg ? self->reqDataPkg->requestPackage : nullptr);
    self->reqFinished();
  });
}

std::shared_ptr<FenlowNetRequest> FenlowNetRequest::initWithUrl(fenlow::FenlowRuntime& runtime,
                                                                const std::string& url,
                                                                std::shared_ptr<FenlowRequestPackage> request,
                                                                FenlowNetRequestDelegate* delegate) {
  auto r = std::make_shared<FenlowNetRequest>(runtime);
  r->serverUrl = url;
  std::string requestKey = runtime.settings().requestKey;
  auto& module = runtime.module();
  // A strategy without a usable key (fewer than 8 bytes, e.g. a reply without its key pair) keeps the configured
  // one: an empty key would make every later request, the next strategy query included, fail for good.
  if (auto strategy = module.localStrategy(); strategy && module.hasLocalDB() && strategy->encKey.size() >= 8)
    requestKey = strategy->encKey;
  r->reqDataPkg = std::make_shared<FenlowReqDataPackage>(std::move(request), requestKey, runtime.settings().replyKey,
                                                         &runtime.protocolRegister());
  r->delegate = delegate;
  return r;
}

// ---- queue

void FenlowNetRequestQueue::addOneRequest(const std::shared_ptr<FenlowNetRequestBase>& request) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), request) != list.end(); };
    if (in(running_) || in(waiting_)) return;
    if (request->priority == 2 || running_.size() < maxConcurrentRequest) {
      running_.push_back(request);
      start = true;
    } else {
      waiting_.push_back(request);
    }
  }
  if (start) runtime_.dispatcher().async([request] { request->_startAsync(); });
}

void FenlowNetRequestQueue::requestFinish(const std::shared_ptr<FenlowNetRequestBase>& request) {
  std::shared_ptr<FenlowNetRequestBase> next;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::find(running_.begin(), running_.end(), request);
    if (it == running_.end()) {
      waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), request), waiting_.end());
      return;
    }
    running_.erase(it);
    if (!waiting_.empty()) {
      next = waiting_.front();
      waiting_.erase(waiting_.begin());
      running_.push_back(next);
    }
  }
  if (next) runtime_.dispatcher().async([next] { next->_startAsync(); });
}

std::size_t FenlowNetRequestQueue::runningCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_.size();
}

std::size_t FenlowNetRequestQueue::waitingCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_.size();
}

// ---- network

bool FenlowNetworkUtil::routingTableHasRoute() {
  for (const char* file : {"/proc/net/route", "/proc/net/ipv6_route"}) {
    std::ifstream f(file);
    std::string line;
    bool header = std::string(file) == "/proc/net/route";
    while (std::getline(f, line)) {
      if (header) {
        header = false;
        continue;
      }
      std::istringstream in(line);
      std::vector<std::string> cols;
      for (std::string c; in >> c;) cols.push_back(c);
      if (cols.empty()) continue;
      const std::string& iface = cols.back() == "lo" || cols.front() == "lo" ? std::string("lo") : cols.front();
      if (iface != "lo" && cols.back() != "lo") return true;
    }
  }
  return false;
}

void FenlowNetworkUtil::pingReachabilityInternal() {
  std::lock_guard<std::mutex> lock(mu_);
  const std::int64_t now = fenlow::nowMs();
  if (checked_ && now - lastCheckMs_ <= 30000) return;
  checked_ = true;
  lastCheckMs_ = now;
  const auto& probe = runtime_.settings().networkProbe;
  available_ = probe ? probe() : routingTableHasRoute();
}

bool FenlowNetworkUtil::networkAvaliable() {
  pingReachabilityInternal();
  std::lock_guard<std::mutex> lock(mu_);
  return available_;
}
