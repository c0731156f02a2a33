/*
 * Sends one image with its control data as a multipart POST and reports to a weakly held delegate.
 * An operation becomes ready through the main role or an album id; start() then leads to main(),
 * which checks the login and renews an expired token, and on to upload(), which builds the body,
 * waits for the answer and passes the result to the main queue. mu_ guards the members shared
 * between threads, and progress counters are atomic. Each path ends in finish(), without which the
 * operation would keep its place in the queue.
 */
#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/IntegerFromReal.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/system/DateFormatter.h"

namespace {

using Json = rapidjson::Document;

// The reply content types the service may answer with (parameters such as a charset aside).
bool isJsonContentType(std::string type) {
  // Without a ';', find() gives npos and substr() keeps the whole text. "Application/JSON;
  // charset=utf-8" becomes "application/json".
  type = type.substr(0, type.find(';'));
  // The unsigned char parameter matters: isspace() and tolower() are undefined for negative
  // values, which a plain char can hold.
  type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type == "application/json" || type == "text/json" || type == "text/javascript";
}

std::string nowText() {
  // The POSIX locale keeps the pattern independent of the user's language and clock settings. The
  // colons in the date follow the Exif notation, since this text stands in for a shooting time.
  static const auto* formatter = new platform::DateFormatter("yyyy:MM:dd HH:mm:ss", "en_US_POSIX");
  return formatter->string(platform::Date::now());
}

platform::Error replyError(std::int64_t code, const std::string& reason) {
  platform::Error error(KyImageUploadErrorDomain, code, reason);
  error.userInfo["NSLocalizedFailureReason"] = reason;
  return error;
}

// "ret" as a number: absent reads as 0; a number written as text counts; anything else is no number.
std::optional<std::int64_t> retCode(const rapidjson::Value& reply) {
  const auto it = reply.FindMember("ret");
  // Zero is what upload() takes as success, so a reply object without "ret" counts as a success.
  if (it == reply.MemberEnd()) return 0;
  const rapidjson::Value& ret = it->value;
  if (ret.IsInt64()) return ret.GetInt64();
  // A number past the 64-bit range is no code.
  if (ret.IsNumber()) return platform::integerFromReal<std::int64_t>(ret.GetDouble());
  if (ret.IsString()) {
    char* end = nullptr;
    const long long value = std::strtoll(ret.GetString(), &end, 10);
    // The whole text must be a number: "12" gives 12, while "12a" and an empty text give no code.
    if (end != ret.GetString() && *end == '\0') return value;
  }
  return std::nullopt;
}

std::optional<std::string> stringMember(const rapidjson::Value& object, const char* name) {
  // FindMember() may be called only on an object, so other values, such as a "data" that is a
  // string or null, are turned away first.
  if (!object.IsObject()) return std::nullopt;
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace

std::shared_ptr<KyImageUploadOperation> KyImageUploadOperation::create(
    const std::string& /*imageFilePath*/, std::string albumName, std::string coverTitle, std::string coverSubtitle,
    std::string coverSign, std::string backCoverTitle, std::string backCoverSubtitle,
    std::optional<std::string> albumID) {
  // The file path is not kept: the bytes come from the data provider set later through
  // setDataProvider(). An album id passed here is stored but does not touch ready_, unlike one
  // passed to setAlbumID().
  std::shared_ptr<KyImageUploadOperation> op(new KyImageUploadOperation());
  op->albumName_ = std::move(albumName);
  op->coverTitle_ = std::move(coverTitle);
  op->coverSubtitle_ = std::move(coverSubtitle);
  op->coverSign_ = std::move(coverSign);
  op->backCoverTitle_ = std::move(backCoverTitle);
  op->backCoverSubtitle_ = std::move(backCoverSubtitle);
  op->albumID_ = std::move(albumID);
  return op;
}

KyImageUploadOperation::~KyImageUploadOperation() = default;

// The getters return copies made under the lock, so a caller can go on using the value while
// another thread replaces the member.
#define KY_LOCKED_GETTER(type, name, member)  \
  type KyImageUploadOperation::name() const { \
    std::lock_guard<std::mutex> lock(mu_);    \
    return member;                            \
  }
KY_LOCKED_GETTER(std::optional<std::string>, albumID, albumID_)
KY_LOCKED_GETTER(std::string, coverTitle, coverTitle_)
KY_LOCKED_GETTER(std::string, coverSubtitle, coverSubtitle_)
KY_LOCKED_GETTER(std::string, coverSign, coverSign_)
KY_LOCKED_GETTER(std::string, backCoverTitle, backCoverTitle_)
KY_LOCKED_GETTER(std::string, backCoverSubtitle, backCoverSubtitle_)
KY_LOCKED_GETTER(bool, isMainUploadOperation, main_)
KY_LOCKED_GETTER(std::shared_ptr<KyImageUploadDataProvider>, dataProvider, dataProvider_)
KY_LOCKED_GETTER(std::weak_ptr<KyImageUploadOperationDelegate>, delegate, delegate_)
KY_LOCKED_GETTER(std::shared_ptr<platform::net::HttpCancel>, task, task_)
#undef KY_LOCKED_GETTER

#define KY_LOCKED_SETTER(type, name, member)   \
  void KyImageUploadOperation::name(type v) {  \
    std::lock_guard<std::mutex> lock(mu_);     \
    member = std::move(v);                     \
  }
KY_LOCKED_SETTER(std::string, setCoverTitle, coverTitle_)
KY_LOCKED_SETTER(std::string, setCoverSubtitle, coverSubtitle_)
KY_LOCKED_SETTER(std::string, setCoverSign, coverSign_)
KY_LOCKED_SETTER(std::string, setBackCoverTitle, backCoverTitle_)
KY_LOCKED_SETTER(std::string, setBackCoverSubtitle, backCoverSubtitle_)
KY_LOCKED_SETTER(std::shared_ptr<KyImageUploadDataProvider>, setDataProvider, dataProvider_)
KY_LOCKED_SETTER(std::weak_ptr<KyImageUploadOperationDelegate>, setDelegate, delegate_)
#undef KY_LOCKED_SETTER

void KyImageUploadOperation::setAlbumID(const std::string& albumID) {
  // An empty id must not count as an album, or the operation would become ready with nowhere to
  // put its file.
  if (albumID.empty()) return;
  bool becameReady = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (albumID_ != albumID) albumID_ = albumID;
    if (!ready_) ready_ = becameReady = true;
  }
  // Called after the lock is released, because a reaction to the change may ask isReady(), which
  // takes the same non-recursive mutex. Further ids cause no second notice.
  if (becameReady) readinessChanged();
}

void KyImageUploadOperation::setMainUploadOperation() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The main upload is ready without an album id, so a batch can begin before its album exists.
    main_ = true;
    ready_ = true;
  }
  readinessChanged();
}

void KyImageUploadOperation::setSlaverUploadOperation() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Makes the operation wait again even if it has an album id. A later setAlbumID() releases it,
    // also with the same id, because ready_ is checked apart from the id.
    ready_ = false;
  }
  readinessChanged();
}

bool KyImageUploadOperation::isReady() const {
  // A cancelled operation is ready whatever its album, so that its queue starts it and it finishes at once (an
  // unready one would otherwise hold its place in the queue for good).
  if (isCancelled()) return true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ready_) return false;
  }
  return Operation::isReady();
}

void KyImageUploadOperation::start() {
  // A second call does nothing, so the upload cannot run twice.
  if (started_.exchange(true)) return;
  if (isCancelled()) {
    finish();
    return;
  }
  // Stays set after main() returns, since a renewal or the final step on the main queue may still
  // be pending. finish() clears it.
  setExecuting(true);
  main();
}

void KyImageUploadOperation::main() {
  const auto login = KyImageUploadLogin::current();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Kept for the whole run, so the request and the handling of its answer use the same login
    // object. finish() lets it go.
    login_ = login;
  }
  if (!login || !login->isLogin()) {
    // Without a login the operation ends before upload(), so the delegate hears neither a begin
    // nor a failure.
    finish();
    return;
  }
  if (!login->tokenExpired()) {
    upload();
    return;
  }
  KyLogInfo("上传中发现token失效");
  auto self = std::static_pointer_cast<KyImageUploadOperation>(shared_from_this());
  // The captured self keeps the operation alive until the renewal answers.
  login->refreshAccessToken([self, login](bool success) {
    const bool loggedIn = login->isLogin();
    KyLogInfo("上传中刷新token完成 %s login state %s", success ? "YES" : "NO", loggedIn ? "YES" : "NO");
    // The login state decides here, not the success flag, which is only logged: after a failed
    // renewal with the account still logged in, the upload is tried anyway.
    if (self->isCancelled() || !loggedIn) {
      self->finish();
      return;
    }
    // The renewal answers on the main queue; reading and re-encoding the file does not belong there.
    platform::DispatchQueue::global().async([self] { self->upload(); });
  });
}

void KyImageUploadOperation::cancel() {
  Operation::cancel();
  std::shared_ptr<platform::net::HttpCancel> running;
  std::shared_ptr<KyImageUploadDataProvider> provider;
  {
    std::lock_guard<std::mutex> lock(mu_);
    running = task_;
    provider = dataProvider_;
  }
  // Both calls work on copies taken under the lock and run outside it, so a callback from them can
  // use the getters without a deadlock. Before upload() has stored its handle there is no request
  // to stop.
  if (running) running->cancel();
  if (provider) provider->releasePrepared();
}

std::function<bool()> KyImageUploadOperation::nextUploadPreparation() const {
  // When upload() runs outside an operation queue there are no neighbours to look at, and the
  // empty function means that nothing is prepared during the wait.
  platform::OperationQueue* queue = platform::OperationQueue::currentQueue();
  if (queue == nullptr) return {};
  struct State {
    platform::OperationQueue* queue = nullptr;  // runs this operation, so it outlives the request
    const KyImageUploadOperation* self = nullptr;
    std::shared_ptr<KyImageUploadDataProvider> target;
    bool picked = false;
  };
  // Shared, because the returned function is called repeatedly, and its copies must agree on the
  // chosen target.
  auto state = std::make_shared<State>();
  state->queue = queue;
  state->self = this;
  return [state]() -> bool {
    if (!state->picked) {
      // The choice is made once per request, even when it finds nothing. Later calls go on with
      // the same target step by step.
      state->picked = true;
      // The queue as it is once the body is out, so that uploads added while this one started count too. Uploads
      // not started yet, in the order the queue starts them (higher priority first, then as added). Only those
      // that start within one round of the lanes are prepared: at most one prepared upload waits per lane.
      const int width = state->queue->maxConcurrentOperationCount();
      // Without a positive width, four lanes are assumed. With a width of 3 and five waiting
      // uploads, the first three are looked at.
      const std::size_t lanes = width > 0 ? static_cast<std::size_t>(width) : 4;
      std::vector<std::shared_ptr<KyImageUploadOperation>> waiting;
      for (const auto& op : state->queue->operations()) {
        auto upload = std::dynamic_pointer_cast<KyImageUploadOperation>(op);
        // Skips this upload itself and those that are started, cancelled, finished or not yet
        // ready, since preparing them would not help the queue's next start.
        if (!upload || upload.get() == state->self || upload->started_.load() || upload->isCancelled() ||
            upload->isFinished() || !upload->isReady())
          continue;
        waiting.push_back(std::move(upload));
      }
      // The sort is stable, so uploads of equal priority stay in the order in which they were
      // added.
      std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return static_cast<int>(a->queuePriority()) > static_cast<int>(b->queuePriority());
      });
      if (waiting.size() > lanes) waiting.resize(lanes);
      for (const auto& upload : waiting) {
        auto provider = upload->dataProvider();
        if (provider && provider->needsPreparation()) {
          state->target = std::move(provider);
          break;
        }
      }
    }
    return state->target && state->target->prepareStep();
  };
}

std::string KyImageUploadOperation::uploadURL() {
  return KyServiceSettings::sharedInstance().serviceURL(KyServiceSettings::kUploadHost, kUploadPath);
}

std::string KyImageUploadOperation::parameters(bool withToken) const {
  std::shared_ptr<KyImageUploadLogin> login;
  std::shared_ptr<KyImageUploadDataProvider> provider;
  std::optional<std::string> albumID;
  std::string texts[5];
  bool isMain;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Before main() has run and after finish() no login is held, so the current one is used.
    login = login_ ? login_ : KyImageUploadLogin::current();
    provider = dataProvider_;
    albumID = albumID_;
    texts[0] = coverTitle_;
    texts[1] = coverSubtitle_;
    texts[2] = coverSign_;
    texts[3] = backCoverTitle_;
    texts[4] = backCoverSubtitle_;
    isMain = main_;
  }
  // From here on the code works on copies without the lock, so asking the login or provider does
  // not hold up other threads using the getters.
  const std::optional<KyImageUploadLogin::Account> account = login ? login->account() : std::nullopt;
  const bool isWk = account && account->isWk;
  const std::string openid = account ? account->openid : std::string();
  const auto& settings = KyServiceSettings::sharedInstance();

  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  const auto string = [&w](const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  w.StartObject();
  w.Key("uin");
  string(openid);
  w.Key("token");
  w.StartObject();
  w.Key("type");
  w.Int(isWk ? kWkTokenType : kTilloTokenType);
  // Without the token the rest of the control data stays the same, so it can be built without
  // exposing the credential.
  if (withToken) {
    w.Key("data");
    string(account ? account->accessToken : std::string());
  }
  w.Key("ext_key");
  string(openid);
  w.Key("appid");
  string(settings.value(isWk ? KyServiceSettings::kLoginWkAppID : KyServiceSettings::kUploadTilloAppID));
  w.EndObject();
  w.Key("appid");
  string(isWk ? kWkControlAppID : kTilloControlAppID);
  w.Key("checksum");
  string(provider ? provider->md5Hash().value_or(std::string()) : std::string());
  w.Key("check_type");
  w.Int(0);
  w.Key("file_len");
  w.Uint64(provider ? provider->fileLength() : 0);
  w.Key("env");
  w.StartObject();
  w.Key("refer");
  w.String("pelora");
  w.EndObject();
  w.Key("albumType");
  w.Int(kAlbumType);
  w.Key("albumName");
  string(albumName_);
  w.Key("albumID");
  string(albumID.value_or(std::string()));
  w.Key("sExif_Time");
  std::optional<std::string> shot = provider ? provider->exifTime() : std::nullopt;
  // A picture without a shooting time gets the present time, written in the same pattern.
  string(shot ? *shot : nowText());
  w.Key("mapExt");
  w.StartObject();
  w.Key("is_create_and_upload");
  // The flag depends on whether an id is set: with none, albumID goes out as an empty text and the
  // flag is "1".
  w.String(albumID ? "0" : "1");
  w.Key("is_pelora_cover_info");
  w.String(isMain ? "1" : "0");
  w.Key("cover_title");
  string(texts[0]);
  w.Key("cover_subtitile");
  string(texts[1]);
  w.Key("cover_sign");
  string(texts[2]);
  w.Key("back_cover_title");
  string(texts[3]);
  w.Key("back_cover_subtitle");
  string(texts[4]);
  w.EndObject();
  w.Key("tl_unionid");
  // Sent only for an account that is not isWk; otherwise, and without an account, the text is
  // empty.
  string(isWk || !account ? std::string() : account->unionid);
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

void KyImageUploadOperation::upload() {
  // Comes before the checks, so the delegate hears a begin even if the upload then fails because
  // no service address is set.
  if (auto d = delegate().lock()) d->uploadOperationBegin(*this);

  std::shared_ptr<KyImageUploadLogin> login;
  std::shared_ptr<KyImageUploadDataProvider> provider;
  {
    std::lock_guard<std::mutex> lock(mu_);
    login = login_;
    provider = dataProvider_;
  }
  const std::string url = uploadURL();
  if (url.empty()) {
    KyLogWarn("upload: the upload service is not configured; nothing sent");
    tellFailed(replyError(KyImageUploadErrorServiceOff, "上传服务未开启"));
    return;
  }

  // The bytes first: the control field carries their length and checksum. They go up as the provider holds them
  // (it stays alive with the request), not copied.
  platform::net::SharedBytes bytes;
  if (provider) {
    if (const platform::Data* data = provider->imageData())
      bytes = platform::net::SharedBytes{provider, reinterpret_cast<const char*>(data->data()), data->size()};
  }
  const std::string control = parameters(true);
  // Checked first so that the JSON is not parsed and printed again for nothing. The token's data
  // is removed from this copy, which keeps it out of the log, while the request still carries it.
  if ((KyLogLevelMask() & KyLogFlagDebug) != 0) {
    Json shown;
    shown.Parse(control.c_str());
    if (shown.IsObject() && shown.HasMember("token") && shown["token"].IsObject()) shown["token"].RemoveMember("data");
    rapidjson::StringBuffer pretty;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> pw(pretty);
    shown.Accept(pw);
    KyLogDebug("params %s", pretty.GetString());
  }

  platform::net::MultipartForm form;
  form.addField("control", control);
  const std::string fileName = provider ? provider->fileName() : std::string();
  // Read before the bytes are moved into the form below. The progress callback uses it as the
  // upper limit.
  fileSize_.store(bytes.size);
  form.addFile("file", fileName, provider ? provider->mimeType() : std::string("image/"), std::move(bytes));

  auto cancelHandle = std::make_shared<platform::net::HttpCancel>();
  {
    std::lock_guard<std::mutex> lock(mu_);
    task_ = cancelHandle;
  }
  // Covers a cancel() that came before the handle was stored and so found nothing to stop. One
  // that comes later finds the handle itself.
  if (isCancelled()) cancelHandle->cancel();

  auto self = std::static_pointer_cast<KyImageUploadOperation>(shared_from_this());
  std::weak_ptr<KyImageUploadOperation> weakSelf = self;
  platform::net::HttpOptions options;
  options.trustAnchorsFile = KyServiceSettings::sharedInstance().value(KyServiceSettings::kTrustAnchorsFile);
  options.cancel = cancelHandle;
  options.whileWaiting = nextUploadPreparation();
  options.uploadProgress = [weakSelf](std::int64_t sent, std::int64_t /*total*/) {
    auto op = weakSelf.lock();
    if (!op || sent < 0) return;
    // Bytes of the whole body: the few of the control field and the part headers are not the file's.
    const std::uint64_t shown = std::min<std::uint64_t>(static_cast<std::uint64_t>(sent), op->fileSize());
    if (shown == op->uploadedSize_.load()) return;
    op->uploadedSize_.store(shown);
    if (auto d = op->delegate().lock()) d->uploadProgessUpdated(*op);
  };

  platform::Error error;
  std::optional<platform::net::HttpResponse> response;
  {
    const auto request = platform::net::HttpRequest::multipartPost(url, form);
    form = platform::net::MultipartForm();  // the request holds the pieces now
    // This thread waits here until the answer or an error is in, so the file keeps its lane for
    // the length of the request.
    response = platform::net::HttpClient::send(request, options, &error);
  }
  // Nothing reads the bytes any more: their buffer goes back for the next file (length and checksum stay known).
  if (provider) provider->releaseImageData();
  std::optional<Reply> reply;
  if (response) {
    // The HTTP status does not decide the outcome: a JSON answer with an error status is still
    // judged by its "ret".
    Reply read = readReply(response->header("content-type"), response->status, response->body);
    if (read.error)
      error = *read.error;
    else
      reply = std::move(read);
  }

  const std::string albumText = albumID().value_or("(null)");
  const std::string openid = [&] {
    const auto account = login ? login->account() : std::nullopt;
    return account ? account->openid : std::string();
  }();
  // The delegate hears the result on the main queue and finish() comes last, so the record has the
  // outcome before the operation gives up its place. The captured self keeps the operation alive
  // until then.
  platform::DispatchQueue::main().async([self, reply, error, login, openid, fileName, albumText] {
    if (!reply) {
      KyLogError("error uin %s upload file name %s target albumID %s: %s", openid.c_str(), fileName.c_str(),
                 albumText.c_str(), error.description().c_str());
      if (auto d = self->delegate().lock()) d->uploadOperationFailed(*self, error);
      self->finish();
      return;
    }
    const std::optional<std::int64_t> ret = reply->ret;
    if (ret && *ret == 0) {
      const std::optional<std::string> answered = reply->albumID;
      KyLogInfo("uin %s upload file name %s target albumID %s real albumID %s", openid.c_str(), fileName.c_str(),
                albumText.c_str(), answered ? answered->c_str() : "(null)");
      if (answered.value_or("(null)") != albumText) KyLogInfo("target albumID and real albumID is different");
      if (answered && login) login->saveAlbumID(*answered, openid);
      const std::uint64_t length = self->fileSize();
      // The last progress report may fall short of the file's size, so a success fills it up
      // before the delegate is told.
      if (self->uploadedSize_.load() < length) self->uploadedSize_.store(length);
      if (auto d = self->delegate().lock()) {
        d->uploadProgessUpdated(*self);
        d->uploadOperationDone(*self, answered);
      }
      self->finish();
      return;
    }
    KyLogError("error uin %s upload file name %s target albumID %s", openid.c_str(), fileName.c_str(),
               albumText.c_str());
    // A "ret" that is no number gives the unparsable code and its fixed reason, even if the reply
    // has a message. A numeric code without a message gets that same reason text.
    const std::int64_t code = ret ? *ret : KyImageUploadErrorUnparsable;
    const std::optional<std::string> msg = ret ? reply->message : std::nullopt;
    const platform::Error failure = replyError(code, msg.value_or(KyImageUploadUnparsableReason));
    if (auto d = self->delegate().lock()) d->uploadOperationFailed(*self, failure);
    // Codes in this range, both ends included, mean the login no longer holds. The delegate hears
    // the failure first; then the account is logged out and the user sees a notice.
    if (code >= kLoginLostFirst && code <= kLoginLostLast) {
      if (login) login->logoutAccount();
      platform::NotificationCenter::defaultCenter().post(KyNGlobalToastNotification, nullptr,
                                                         {{"content", std::string(kLoginLostToast)}});
    }
    self->finish();
  });
}

KyImageUploadOperation::Reply KyImageUploadOperation::readReply(const std::string& contentType, int status,
                                                                const std::string& body) {
  Reply reply;
  if (!isJsonContentType(contentType)) {
    platform::Error error(platform::net::kHttpErrorDomain, platform::net::kHttpErrorBadServerResponse,
                          "unacceptable content type");
    error.userInfo["status"] = std::to_string(status);
    reply.error = std::move(error);
    return reply;
  }
  Json json;
  json.Parse(body.data(), body.size());
  if (json.HasParseError()) {
    reply.error = platform::Error(platform::net::kHttpErrorDomain, platform::net::kHttpErrorBadServerResponse,
                                  "the reply is not JSON");
    return reply;
  }
  // Valid JSON that is not an object, such as [1], leaves ret unset without an error, and upload()
  // then reports it as unparsable.
  if (!json.IsObject()) return reply;
  reply.ret = retCode(json);
  const auto data = json.FindMember("data");
  if (data != json.MemberEnd()) reply.albumID = stringMember(data->value, "sAlbumID");
  reply.message = stringMember(json, "msg");
  return reply;
}

void KyImageUploadOperation::tellFailed(const platform::Error& error) {
  auto self = std::static_pointer_cast<KyImageUploadOperation>(shared_from_this());
  // Posted rather than called directly, so this failure reaches the delegate on the main queue
  // like the results of a sent request.
  platform::DispatchQueue::main().async([self, error] {
    if (auto d = self->delegate().lock()) d->uploadOperationFailed(*self, error);
    self->finish();
  });
}

void KyImageUploadOperation::finish() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    login_.reset();
  }
  // Executing is cleared before finished is set, so the operation does not show as both at once.
  setExecuting(false);
  setFinished();
}
