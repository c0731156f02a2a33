/*
 * Shows a login page in an embedded web view with an off-the-record profile and limits what the
 * page may reach. Navigations go through the caller's policy, requests through a short list of
 * schemes, and certificate errors through the anchors file. Refusals from these checks, and
 * cancelled downloads, are gathered in one list that the owner can read back. Page, profile and
 * view live under one host widget, and their teardown order matters because they refer to one
 * another.
 */
#include "Lumarch/UserInterface/Shared/webmap/KyWebLoginModule.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebCertificateTrust.h"

#include <unistd.h>

#include <mutex>

#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// What the pages refused, shared by the engine's IO thread (sub-resources) and the main thread.
class RefusedList {
 public:
  void add(std::string what) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(what));
  }
  // Returns a copy made under the lock, so the caller can walk it while other threads keep adding.
  std::vector<std::string> items() const {
    std::lock_guard lock(mu_);
    return items_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> items_;
};

// Requests over https (and the page's own data: and blob: ones) only: never a file or plain http. Navigations meet
// the policy first; the redirect catches it refuses are never requested.
class Interceptor : public QWebEngineUrlRequestInterceptor {
 public:
  explicit Interceptor(RefusedList* refused) : refused_(refused) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    // QUrl stores the scheme in lower case, so a plain comparison is enough.
    const QString scheme = info.requestUrl().scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
      return;
    // Query and fragment are dropped because login URLs can carry codes or tokens there: a path
    // ending in /cb?code=1#top is listed as /cb.
    refused_->add(info.requestUrl().toString(QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString());
    info.block(true);
  }

 private:
  RefusedList* refused_;
};

class LoginPage : public QWebEnginePage {
 public:
  LoginPage(QWebEngineProfile* profile, QObject* parent, KyWebLoginView::Policy policy, std::string anchorsFile,
            RefusedList* refused)
      : QWebEnginePage(profile, parent), policy_(std::move(policy)), anchorsFile_(std::move(anchorsFile)),
        refused_(refused) {
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& e) {
      // The signal hands over a const reference, while accepting and rejecting need a non-const
      // object. The copy refers to the same pending error, so deciding on it settles the original.
      QWebEngineCertificateError error = e;
      // With an empty anchors file this check is false, so every certificate error ends in the
      // rejection below.
      if (KyWebChainIsTrustedByAnchors(error, anchorsFile_)) {
        error.acceptCertificate();
        return;
      }
      refused_->add("certificate " + error.url().host().toStdString());
      error.rejectCertificate();
    });
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
      refused_->add("window " + request.requestedUrl().toString(QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString());
    });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // A local file is refused before the policy is asked. Without a policy any other URL passes
    // here and only the interceptor's scheme check remains. The policy sees the full URL, query
    // included, unlike the refused list.
    if (url.isLocalFile() || (policy_ && !policy_(url.toString().toStdString(), isMainFrame))) {
      refused_->add(url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString());
      return false;
    }
    return true;
  }
  // No pop-ups or new tabs: the login stays in its one page.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:

  KyWebLoginView::Policy policy_;
  const std::string anchorsFile_;
  RefusedList* refused_;
};

class WebLogin : public KyWebLoginView {
 public:
  WebLogin(QWidget* parent, const char* anchorsFile, KyWebLoginView::Policy policy)
      : host_(new QWidget(parent)), interceptor_(&refused_) {
    // Has to run before the profile is created, since the engine reads this variable when it
    // starts.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // the engine refuses to sandbox root
    auto* column = new QVBoxLayout(host_);
    column->setContentsMargins(0, 0, 0, 0);
    profile_ = new QWebEngineProfile(host_);  // no storage name: off the record
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(&interceptor_);
    QObject::connect(profile_, &QWebEngineProfile::downloadRequested, host_, [this](QWebEngineDownloadRequest* d) {
      refused_.add("download " + d->url().toString(QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString());
      d->cancel();
    });
    // A null anchorsFile becomes an empty string, because building a std::string from a null
    // pointer is undefined.
    page_ = new LoginPage(profile_, host_, std::move(policy), anchorsFile ? anchorsFile : "", &refused_);
    auto* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    web_ = new QWebEngineView(host_);
    web_->setPage(page_);
    column->addWidget(web_);
    QObject::connect(page_, &QWebEnginePage::loadFinished, host_, [this](bool ok) {
      // Stored before the callback runs, so a callback that asks isLoaded() gets the new result.
      loaded_ = ok;
      if (finished_) finished_(ok);
    });
  }
  // The profile is a child of the host and goes with it, after the page. The interceptor and the
  // refused list are members, destroyed only after this body, so they outlive the profile and page
  // that point at them. QPointer turns null if the parent widget has already deleted an object,
  // and deleting null does nothing.
  ~WebLogin() override {
    delete web_.data();
    delete page_.data();  // the page goes before its profile
    delete host_.data();
  }
  QWidget* view() override { return host_; }
  void load(const std::string& url) override { page_->load(QUrl(QString::fromStdString(url))); }
  // Ends the load in progress, then replaces the shown document with an empty one.
  void stop() override {
    page_->triggerAction(QWebEnginePage::Stop);
    page_->setHtml(QString());
  }
  std::string url() const override { return page_->url().toString().toStdString(); }
  bool isLoaded() const override { return loaded_; }
  void setLoadFinished(std::function<void(bool ok)> finished) override { finished_ = std::move(finished); }
  void runJavaScript(const std::string& script) override { page_->runJavaScript(QString::fromStdString(script)); }
  std::vector<std::string> refused() const override { return refused_.items(); }

 private:
  QPointer<QWidget> host_;
  RefusedList refused_;
  Interceptor interceptor_;
  QWebEngineProfile* profile_ = nullptr;
  QPointer<LoginPage> page_;
  QPointer<QWebEngineView> web_;
  // Outcome of the last finished load; load() does not reset it, so it keeps its value until the
  // next loadFinished.
  bool loaded_ = false;
  std::function<void(bool ok)> finished_;
};

}  // namespace

// The caller owns the returned object. The policy is copied, so the pointer need only be valid
// during this call; null means no policy.
KyWebLoginView* halcyra_weblogin_create(QWidget* parent, const char* anchorsFile,
                                        const KyWebLoginView::Policy* policy) {
  return new WebLogin(parent, anchorsFile, policy ? *policy : KyWebLoginView::Policy());
}
