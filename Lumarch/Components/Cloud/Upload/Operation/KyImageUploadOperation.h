#pragma once
// The upload of one image file into one album of the social album service: makes sure the account's access token
// is fresh, sends one multipart POST (a JSON "control" field and the file's bytes) to the configured upload host,
// and tells its delegate of the begin, the progress, the success (with the album id the service answers) or the
// failure. A reply saying that the login is no longer valid logs the account out.
//
// Runs on the upload manager's operation queue (asynchronous: it stays executing until the reply was handled).
// It is not ready when made: the main operation of a batch becomes ready by setMainUploadOperation(), the others
// when the album id is set, so they wait for the album the main one creates. A cancelled operation becomes ready,
// so that its queue starts it and it finishes at once.
//
// With the upload host unset the service is off: nothing is sent and the upload fails with
// KyImageUploadErrorServiceOff.
//
// While its request waits for the reply, an operation reads and hashes the file of the next waiting upload of its
// queue on its own thread, a piece at a time (see KyImageUploadDataProvider::prepareStep()); that upload takes the
// prepared bytes when it starts, if its file is unchanged. A cancelled operation lets its prepared bytes go.
//
// Threads: the setters and getters are safe from any thread. The queue's thread runs the token check, the data
// provider (reading, re-encoding and hashing the file) and the request; begin and progress are told there.
// Success, failure and the finish are told on the main queue. The delegate is held weakly.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lumarch/Common/KyGlobalToast.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"

class KyImageUploadDataProvider;
namespace platform::net {
class HttpCancel;
}

// Errors made from the service's replies: the code is its "ret" (-1 for a reply that is not an object), the
// message its "msg" (else "返回值无法解析"). Transport failures keep the HTTP client's own domain and code (-999
// for a cancelled request).
inline constexpr const char* KyImageUploadErrorDomain = "com.orvane.pelora.upload";
inline constexpr std::int64_t KyImageUploadErrorUnparsable = -1;
// The upload host is not configured; nothing was sent.
inline constexpr std::int64_t KyImageUploadErrorServiceOff = -2;
// The text of an error whose reply could not be read.
inline constexpr const char* KyImageUploadUnparsableReason = "返回值无法解析";

class KyImageUploadOperation;

// Told by an operation of its course. Every call is made only while the delegate is alive.
class KyImageUploadOperationDelegate {
 public:
  virtual ~KyImageUploadOperationDelegate() = default;
  // The upload begins (on the queue's thread).
  virtual void uploadOperationBegin(KyImageUploadOperation& operation) = 0;
  // uploadedSize() changed (on the request's thread).
  virtual void uploadProgessUpdated(KyImageUploadOperation& operation) = 0;
  // The service took the file into the album `albumID` (nothing when it named none). On the main queue.
  virtual void uploadOperationDone(KyImageUploadOperation& operation, const std::optional<std::string>& albumID) = 0;
  // The upload failed: a reply error (KyImageUploadErrorDomain) or the HTTP client's error. On the main queue.
  virtual void uploadOperationFailed(KyImageUploadOperation& operation, const platform::Error& error) = 0;
};

// What an upload needs of the login: the account at hand, the token renewal, the logout and the account's last
// album. The program's one goes to KyLoginManager; tests put in their own.
class KyImageUploadLogin {
 public:
  struct Account {
    bool isWk = false;         // the messaging service (else the chat service)
    std::string openid;
    std::string accessToken;
    std::string unionid;       // chat-service accounts only
  };
  virtual ~KyImageUploadLogin() = default;
  virtual bool isLogin() = 0;
  virtual bool tokenExpired() = 0;
  // Nothing when nobody is logged in.
  virtual std::optional<Account> account() = 0;
  // Renews the access token; `done` is called once, on the main queue, with whether the renewal succeeded.
  virtual void refreshAccessToken(std::function<void(bool success)> done) = 0;
  virtual void logoutAccount() = 0;
  // Keeps `albumID` as the account's last album.
  virtual void saveAlbumID(const std::string& albumID, const std::string& openid) = 0;

  // The login the operations use: KyLoginManager's unless a test put in another.
  static std::shared_ptr<KyImageUploadLogin> current();
  // Test hook: the login every operation uses from now on (null: KyLoginManager's again).
  static void setCurrentForTesting(std::shared_ptr<KyImageUploadLogin> login);
};

class KyImageUploadOperation : public platform::Operation {
 public:
  // The album type of the social album service's albums made here.
  static constexpr int kAlbumType = 29;
  // Path and query of the upload endpoint on the upload host.
  static constexpr const char* kUploadPath = "/nimbo/upload?pf=nimbo&appid=nimbo&openkey=nimbo&l5=tj";
  // The "appid" of the control field per account kind.
  static constexpr const char* kWkControlAppID = "openid_photo";
  static constexpr const char* kTilloControlAppID = "pic_pelora_tl";
  // The "token" "type" per account kind.
  static constexpr int kWkTokenType = 8;
  static constexpr int kTilloTokenType = 5;
  // Reply codes that mean the login is no longer valid (both ends included): the account is logged out.
  static constexpr std::int64_t kLoginLostFirst = -107;
  static constexpr std::int64_t kLoginLostLast = -100;
  // The toast shown then.
  static constexpr const char* kLoginLostToast = "登录状态错误，请重新登录";

  // A new operation, not ready. `imageFilePath` is not kept: the data provider names the file. An absent album id
  // means the album is to be made ("is_create_and_upload" "1"); an empty one counts as present.
  static std::shared_ptr<KyImageUploadOperation> create(const std::string& imageFilePath, std::string albumName,
                                                        std::string coverTitle, std::string coverSubtitle,
                                                        std::string coverSign, std::string backCoverTitle,
                                                        std::string backCoverSubtitle,
                                                        std::optional<std::string> albumID);
  ~KyImageUploadOperation() override;

  const std::string& albumName() const { return albumName_; }
  std::optional<std::string> albumID() const;
  std::string coverTitle() const;
  std::string coverSubtitle() const;
  std::string coverSign() const;
  std::string backCoverTitle() const;
  std::string backCoverSubtitle() const;
  void setCoverTitle(std::string text);
  void setCoverSubtitle(std::string text);
  void setCoverSign(std::string text);
  void setBackCoverTitle(std::string text);
  void setBackCoverSubtitle(std::string text);

  bool isMainUploadOperation() const;
  // Bytes of the file part, known once the request is built; bytes sent so far.
  std::uint64_t fileSize() const { return fileSize_.load(); }
  std::uint64_t uploadedSize() const { return uploadedSize_.load(); }

  std::shared_ptr<KyImageUploadDataProvider> dataProvider() const;
  void setDataProvider(std::shared_ptr<KyImageUploadDataProvider> provider);
  std::weak_ptr<KyImageUploadOperationDelegate> delegate() const;
  void setDelegate(std::weak_ptr<KyImageUploadOperationDelegate> delegate);
  // The running request's cancel handle; null before the request starts.
  std::shared_ptr<platform::net::HttpCancel> task() const;

  // Ignored when empty; stores the id when it differs; then, when not ready yet, becomes ready.
  void setAlbumID(const std::string& albumID);
  // The operation that creates the album and carries the cover information: main and ready.
  void setMainUploadOperation();
  // Not ready again.
  void setSlaverUploadOperation();

  bool isReady() const override;
  bool isAsynchronous() const override { return true; }
  // Cancelled: finished at once. Otherwise executing, then main().
  void start() override;
  // The token check and the upload.
  void main() override;
  // Cancels the operation and its running request (which then fails with -999). Makes it ready, so that its
  // queue starts it and it finishes.
  void cancel() override;

  // The control field as compact JSON text. `withToken` false leaves the access token out (for logs).
  std::string parameters(bool withToken = true) const;
  // The address of the upload endpoint; empty when the upload host is unset.
  static std::string uploadURL();

  // What the service's answer to an upload says. `error` is set when the answer is not of a JSON type or not
  // JSON; otherwise `ret` is its "ret" code (absent reads as 0; nothing when it is no integer or the answer is no
  // object), `albumID` the album the file went into ("data"."sAlbumID") and `message` its "msg".
  struct Reply {
    std::optional<platform::Error> error;
    std::optional<std::int64_t> ret;
    std::optional<std::string> albumID;
    std::optional<std::string> message;
  };
  static Reply readReply(const std::string& contentType, int status, const std::string& body);

 protected:
  KyImageUploadOperation() = default;

 private:
  void upload();
  // Work for this operation's thread while its request waits for the reply: preparing the bytes of the upload of
  // its queue that starts next and still needs it. Empty outside a queue.
  std::function<bool()> nextUploadPreparation() const;
  void finish();
  void tellFailed(const platform::Error& error);

  std::string albumName_;
  std::atomic<std::uint64_t> fileSize_{0};
  std::atomic<std::uint64_t> uploadedSize_{0};
  std::atomic<bool> started_{false};

  mutable std::mutex mu_;  // guards the members below
  std::optional<std::string> albumID_;
  std::string coverTitle_, coverSubtitle_, coverSign_, backCoverTitle_, backCoverSubtitle_;
  bool main_ = false;
  bool ready_ = false;
  std::shared_ptr<KyImageUploadDataProvider> dataProvider_;
  std::weak_ptr<KyImageUploadOperationDelegate> delegate_;
  std::shared_ptr<platform::net::HttpCancel> task_;
  std::shared_ptr<KyImageUploadLogin> login_;  // the login of the running upload
};
