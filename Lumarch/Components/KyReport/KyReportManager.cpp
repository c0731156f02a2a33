#include "Lumarch/Components/KyReport/KyReportManager.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/KyReport/KyHddFetcher.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/net/HttpClient.h"

namespace {

constexpr const char* kStringKeys[3] = {"sValueI", "sValueII", "sValueIII"};
constexpr const char* kNumberKeys[3] = {"iValueI", "iValueII", "iValueIII"};

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void writeEvent(Writer& w, const KyReportEvent& e) {
  w.StartObject();
  w.Key("iProtocol");
  w.Int64(e.protocol);
  w.Key("iKey");
  w.Uint64(static_cast<std::uint64_t>(e.key));
  for (int i = 0; i < 3; ++i) {
    w.Key(kNumberKeys[i]);
    w.Int64(e.numbers[i]);
  }
  for (int i = 0; i < 3; ++i) {
    if (!e.strings[i]) continue;
    w.Key(kStringKeys[i]);
    w.String(e.strings[i]->data(), static_cast<rapidjson::SizeType>(e.strings[i]->size()));
  }
  w.EndObject();
}

std::string eventsJSON(const std::vector<KyReportEvent>& events) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartArray();
  for (const auto& e : events) writeEvent(w, e);
  w.EndArray();
  return std::string(out.GetString(), out.GetSize());
}

std::optional<std::int64_t> integer(const rapidjson::Value& v) {
  if (v.IsInt64()) return v.GetInt64();
  if (v.IsUint64()) return static_cast<std::int64_t>(v.GetUint64());
  return std::nullopt;
}

// The events of a saved array; elements that are not events are skipped.
std::vector<KyReportEvent> parseEvents(const std::string& text) {
  std::vector<KyReportEvent> events;
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsArray()) return events;
  for (const auto& item : doc.GetArray()) {
    if (!item.IsObject()) continue;
    const auto p = item.FindMember("iProtocol"), k = item.FindMember("iKey");
    if (p == item.MemberEnd() || k == item.MemberEnd()) continue;
    const auto protocol = integer(p->value), key = integer(k->value);
    if (!protocol || !key) continue;
    KyReportEvent e;
    e.protocol = *protocol;
    e.key = *key;
    for (int i = 0; i < 3; ++i) {
      const auto n = item.FindMember(kNumberKeys[i]);
      if (n != item.MemberEnd()) e.numbers[i] = integer(n->value).value_or(0);
      const auto s = item.FindMember(kStringKeys[i]);
      if (s == item.MemberEnd() || !s->value.IsString())
        e.strings[i].reset();
      else
        e.strings[i] = std::string(s->value.GetString(), s->value.GetStringLength());
    }
    events.push_back(std::move(e));
  }
  return events;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > static_cast<off_t>(KyReportManager::kMaxEventFileBytes)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

// Replaces the file's content at once (a temporary beside it, then a rename).
bool writeFileAtomically(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  ok = ok && ::rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

// The real transport: a verified HTTPS POST on a global queue.
void postOverHttps(const KyServiceSettings& settings, const std::string& url, const std::string& body,
                   std::function<void(std::optional<std::string>)> done) {
  const std::string anchors = settings.value(KyServiceSettings::kTrustAnchorsFile);
  platform::DispatchQueue::global().async([url, body, anchors, done = std::move(done)] {
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    platform::net::HttpOptions options;
    options.maxResponseBytes = 64 * 1024;
    options.timeoutMs = 60000;
    options.trustAnchorsFile = anchors;
    platform::Error error;
    auto response = platform::net::HttpClient::send(request, options, &error);
    if (!response) {
      KyLogDebug("usage report: %s", error.description().c_str());
      done(std::nullopt);
      return;
    }
    done(std::move(response->body));
  });
}

}  // namespace

KyReportManager& KyReportManager::reportManager() {
  static KyReportManager* manager = new KyReportManager;  // lives for the process
  return *manager;
}

KyReportManager::KyReportManager(const KyServiceSettings* settings, Sender sender,
                                 std::filesystem::path eventReportFile)
    : settings_(settings),
      sender_(std::move(sender)),
      uuidStr_(KyHddFetcher::GetHardwareUUID()),
      osxVersionStr_(KyHddFetcher::GetOSXVersion()),
      appVersion_(KyHddFetcher::GetAppVersion()),
      eventReportFile_(std::move(eventReportFile)) {}

KyReportManager::~KyReportManager() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return !reportProtocols_; });
}

// --- Report operations ---

void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key) {
  reportWithProtocol(protocol, key, 0, 0, 0, std::string(), std::string(), std::string());
}
void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI) {
  reportWithProtocol(protocol, key, valueI, 0, 0, std::string(), std::string(), std::string());
}
void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI,
                                         std::optional<std::string> strValueI) {
  reportWithProtocol(protocol, key, valueI, 0, 0, std::move(strValueI), std::string(), std::string());
}
void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI,
                                         std::int64_t valueII) {
  reportWithProtocol(protocol, key, valueI, valueII, 0, std::string(), std::string(), std::string());
}
void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI,
                                         std::int64_t valueII, std::int64_t valueIII) {
  reportWithProtocol(protocol, key, valueI, valueII, valueIII, std::string(), std::string(), std::string());
}
void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI,
                                         std::int64_t valueII, std::int64_t valueIII,
                                         std::optional<std::string> strValueI) {
  reportWithProtocol(protocol, key, valueI, valueII, valueIII, std::move(strValueI), std::string(), std::string());
}
void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI,
                                         std::int64_t valueII, std::int64_t valueIII,
                                         std::optional<std::string> strValueI,
                                         std::optional<std::string> strValueII) {
  reportWithProtocol(protocol, key, valueI, valueII, valueIII, std::move(strValueI), std::move(strValueII),
                     std::string());
}
void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI,
                                         std::int64_t valueII, std::int64_t valueIII,
                                         std::optional<std::string> strValueI,
                                         std::optional<std::string> strValueII,
                                         std::optional<std::string> strValueIII) {
  KyReportEvent event;
  event.protocol = protocol;
  event.key = key;
  event.numbers = {valueI, valueII, valueIII};
  event.strings = {std::move(strValueI), std::move(strValueII), std::move(strValueIII)};
  reportWithProtocol(std::move(event));
}

void KyReportManager::reportWithProtocol(KyReportEvent event) {
  std::vector<KyReportEvent> batch;
  {
    std::lock_guard lock(mu_);
    queueLocked(std::move(event));
    // A batch leaves when the queue holds more than a batch and none awaits its reply.
    if (protocols_.size() <= kBatchSize || reportProtocols_ || !canSendLocked()) return;
    batch = takeBatchLocked(kBatchSize);
  }
  reportWithProtocols(std::move(batch));
}

// --- Queue ---

void KyReportManager::queueLocked(KyReportEvent event) {
  protocols_.push_back(std::move(event));
  trimLocked();
}

void KyReportManager::trimLocked() {
  if (protocols_.size() <= kMaxPendingEvents) return;
  const std::size_t drop = protocols_.size() - kMaxPendingEvents;
  protocols_.erase(protocols_.begin(), protocols_.begin() + static_cast<std::ptrdiff_t>(drop));
}

bool KyReportManager::canSendLocked() const {
  const KyServiceSettings& settings = settings_ ? *settings_ : KyServiceSettings::sharedInstance();
  return settings.isServiceOn(KyServiceSettings::kReportHost);
}

std::vector<KyReportEvent> KyReportManager::takeBatchLocked(std::size_t count) {
  count = std::min(count, protocols_.size());
  std::vector<KyReportEvent> batch(std::make_move_iterator(protocols_.begin()),
                                   std::make_move_iterator(protocols_.begin() + static_cast<std::ptrdiff_t>(count)));
  protocols_.erase(protocols_.begin(), protocols_.begin() + static_cast<std::ptrdiff_t>(count));
  reportProtocols_ = batch;
  return batch;
}

// --- Sending ---

std::string KyReportManager::commonReport() const {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  if (uuidStr_) {
    w.Key("sGuid");
    w.String(uuidStr_->c_str());
  }
  w.Key("sOsVersion");
  w.String(osxVersionStr_.c_str());
  w.Key("iClientVersion");
  w.Int64(appVersion_);
  w.Key("iSupplyID");
  {
    std::lock_guard lock(mu_);
    w.Int64(isAppStore_);
  }
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

std::string KyReportManager::bodyFor(const std::vector<KyReportEvent>& events) const {
  return "{\"_ApplicationId\":\"kyweb\",\"stComm\":" + commonReport() + ",\"vProtocols_Function\":" +
         eventsJSON(events) + "}";
}

void KyReportManager::reportWithProtocols(std::vector<KyReportEvent> batch) {
  if (batch.empty()) {
    std::lock_guard lock(mu_);
    reportProtocols_.reset();
    idle_.notify_all();
    return;
  }
  reportWithPostBody(bodyFor(batch));
}

void KyReportManager::reportWithPostBody(const std::string& body) {
  const KyServiceSettings& settings = settings_ ? *settings_ : KyServiceSettings::sharedInstance();
  bool debug;
  {
    std::lock_guard lock(mu_);
    debug = isDebug_;
  }
  const std::string url = settings.serviceURL(KyServiceSettings::kReportHost, debug ? kTestReportPath : kReportPath);
  KyLogDebug("上报数据");
  if (url.empty()) {  // the host went away meanwhile
    onSendReportFailed();
    return;
  }
  auto done = [this](std::optional<std::string> reply) { onReply(reply); };
  if (sender_)
    sender_(url, body, std::move(done));
  else
    postOverHttps(settings, url, body, std::move(done));
}

bool KyReportManager::replyAccepted(const std::string& reply) {
  rapidjson::Document doc;
  doc.Parse(reply.data(), reply.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  const auto it = doc.FindMember("result");
  return it != doc.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

void KyReportManager::onReply(const std::optional<std::string>& reply) {
  const bool ok = reply && replyAccepted(*reply);
  if (ok)
    onSendReportSuccess();
  else
    onSendReportFailed();
}

void KyReportManager::onSendReportSuccess() {
  KyLogDebug("上报数据 success");
  std::vector<KyReportEvent> batch;
  {
    std::lock_guard lock(mu_);
    reportProtocols_.reset();
    // In the background, what queued up meanwhile leaves at once (the batch is taken before anyone can see the
    // reporter idle, so a waiter never sees it between the two).
    if (isAppEnterBackground_ && !protocols_.empty() && canSendLocked()) batch = takeBatchLocked(protocols_.size());
    if (!reportProtocols_) idle_.notify_all();
  }
  if (!batch.empty()) reportWithProtocols(std::move(batch));
}

void KyReportManager::onSendReportFailed() {
  KyLogDebug("上报数据 error");
  std::lock_guard lock(mu_);
  if (reportProtocols_) {
    for (auto& e : *reportProtocols_) protocols_.push_back(std::move(e));
    trimLocked();
  }
  reportProtocols_.reset();
  idle_.notify_all();
}

// --- Lifecycle ---

void KyReportManager::appEnterBackground() {
  std::vector<KyReportEvent> batch;
  {
    std::lock_guard lock(mu_);
    if (reportProtocols_ && !reportProtocols_->empty()) {
      isAppEnterBackground_ = true;  // flushed after this batch's success
      return;
    }
    if (protocols_.empty() || !canSendLocked()) return;
    batch = takeBatchLocked(protocols_.size());
  }
  reportWithProtocols(std::move(batch));
}

void KyReportManager::appEnterActive() {
  std::lock_guard lock(mu_);
  isAppEnterBackground_ = false;
}

void KyReportManager::appFinishLaunching() {
  {
    std::lock_guard lock(mu_);
    if (eventReportFile_.empty()) {
      if (auto path = KySetting::reportTmpFilePath()) eventReportFile_ = *path;
    }
    if (!eventReportFile_.empty()) {
      const auto text = readFile(eventReportFile_);
      if (text && text->size() > 10) {
        auto saved = parseEvents(*text);
        // Saved events are queued once: the file is emptied as soon as they are in the queue (the next clean
        // shutdown writes what is then unsent).
        if (!writeFileAtomically(eventReportFile_, std::string()))
          KyLogWarn("usage report: the saved events could not be cleared");
        if (!saved.empty()) {
          // The saved events are older than anything queued in this run.
          saved.insert(saved.end(), std::make_move_iterator(protocols_.begin()),
                       std::make_move_iterator(protocols_.end()));
          protocols_ = std::move(saved);
          trimLocked();
        }
      }
    }
  }
  reportWithProtocol(9200, 101);
}

bool KyReportManager::saveLocked() {
  if (eventReportFile_.empty()) {
    if (auto path = KySetting::reportTmpFilePath()) eventReportFile_ = *path;
  }
  return !eventReportFile_.empty() && writeFileAtomically(eventReportFile_, eventsJSON(protocols_));
}

void KyReportManager::appWillShutDown() {
  reportWithProtocol(9200, 102);
  std::lock_guard lock(mu_);
  if (protocols_.empty()) return;
  if (saveLocked())
    KyLogDebug("未上报的数据存储到本地   success");
  else
    KyLogDebug("未上报的数据存储到本地   failed");
}

void KyReportManager::setIsAppStore(std::int64_t value) {
  std::lock_guard lock(mu_);
  isAppStore_ = value;
}

void KyReportManager::setIsDebug(bool debug) {
  std::lock_guard lock(mu_);
  isDebug_ = debug;
}

// --- State ---

std::vector<KyReportEvent> KyReportManager::pendingEvents() const {
  std::lock_guard lock(mu_);
  return protocols_;
}

std::vector<KyReportEvent> KyReportManager::takeEvents() {
  std::lock_guard lock(mu_);
  return std::exchange(protocols_, {});
}

bool KyReportManager::isSending() const {
  std::lock_guard lock(mu_);
  return reportProtocols_.has_value();
}

bool KyReportManager::isAppEnterBackground() const {
  std::lock_guard lock(mu_);
  return isAppEnterBackground_;
}

bool KyReportManager::waitUntilIdle(std::chrono::milliseconds bound) const {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, bound, [this] { return !reportProtocols_; });
}

void KyReportManager::clearPendingEventsForTesting() {
  std::lock_guard lock(mu_);
  protocols_.clear();
}
