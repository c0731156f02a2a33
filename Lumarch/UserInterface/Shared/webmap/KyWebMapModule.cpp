#include "Lumarch/UserInterface/Shared/webmap/KyWebMapModule.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebCertificateTrust.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebMapBridge.h"

#include <unistd.h>

#include <mutex>

#include <QFile>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// Lets through only the map server's token path and the tile origin; everything else is blocked.
class Interceptor : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const std::string url = info.requestUrl().toString().toStdString();
    std::lock_guard lock(mu_);
    for (const auto& prefix : allowed_)
      if (!prefix.empty() && url.rfind(prefix, 0) == 0) return;
    if (url.rfind("data:", 0) == 0 || url.rfind("qrc:", 0) == 0) return;
    blocked_.push_back(url);
    info.block(true);
  }
  void setAllowed(std::vector<std::string> allowed) {
    std::lock_guard lock(mu_);
    allowed_ = std::move(allowed);
  }
  std::vector<std::string> blocked() const {
    std::lock_guard lock(mu_);
    return blocked_;
  }

 private:
  mutable std::mutex mu_;  // the interceptor runs on the engine's IO thread
  std::vector<std::string> allowed_;
  std::vector<std::string> blocked_;
};

class WebMap : public KyWebMapView {
 public:
  WebMap(QWidget* parent, const char* profileFolder, KyWebMapView::Clicked clicked)
      : host_(new QWidget(parent)), bridge_(new KyWebMapBridge(std::move(clicked))) {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // the engine refuses to sandbox root
    auto* column = new QVBoxLayout(host_);
    column->setContentsMargins(0, 0, 0, 0);
    profile_ = new QWebEngineProfile(QStringLiteral("halcyra-webmap"), host_);
    const QString folder = QString::fromUtf8(profileFolder ? profileFolder : "");
    if (!folder.isEmpty()) {
      profile_->setPersistentStoragePath(folder + "/storage");
      profile_->setCachePath(folder + "/cache");
    }
    profile_->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile_->setHttpCacheMaximumSize(100 * 1024 * 1024);
    profile_->setUrlRequestInterceptor(&interceptor_);
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channelScript.open(QIODevice::ReadOnly)) {
      QWebEngineScript script;
      script.setName(QStringLiteral("qwebchannel"));
      script.setSourceCode(QString::fromUtf8(channelScript.readAll()));
      script.setInjectionPoint(QWebEngineScript::DocumentCreation);
      script.setWorldId(QWebEngineScript::MainWorld);
      profile_->scripts()->insert(script);
    }
    page_ = new QWebEnginePage(profile_, host_);
    // A tile server of the deployment's own CA: its certificate passes when its chain verifies against the anchors.
    QObject::connect(page_, &QWebEnginePage::certificateError, host_, [this](const QWebEngineCertificateError& e) {
      QWebEngineCertificateError error = e;
      if (KyWebChainIsTrustedByAnchors(error, anchorsFile_)) {
        error.acceptCertificate();
      } else {
        error.rejectCertificate();
      }
    });
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    channel_ = new QWebChannel(page_);
    channel_->registerObject(QStringLiteral("bridge"), bridge_);
    page_->setWebChannel(channel_);
    web_ = new QWebEngineView(host_);
    web_->setPage(page_);
    column->addWidget(web_);
    QObject::connect(page_, &QWebEnginePage::loadFinished, host_, [this](bool ok) {
      loaded_ = ok;
      if (finished_) finished_(ok);
    });
  }
  ~WebMap() override {
    delete web_.data();
    delete page_.data();  // the page goes before its profile
    delete host_.data();
    delete bridge_;
  }
  QWidget* view() override { return host_; }
  void load(const std::string& pageURL, const std::vector<std::string>& allowedPrefixes) override {
    interceptor_.setAllowed(allowedPrefixes);
    page_->load(QUrl(QString::fromStdString(pageURL)));
  }
  void setTrustAnchorsFile(const std::string& pemFile) override {
    anchorsFile_ = pemFile;
  }
  void runJavaScript(const std::string& script, std::function<void(const std::string&)> result) override {
    page_->runJavaScript(QString::fromStdString(script), [result](const QVariant& v) {
      if (result) result(v.toString().toStdString());
    });
  }
  std::vector<std::string> blockedRequests() const override { return interceptor_.blocked(); }
  bool isLoaded() const override { return loaded_; }
  void setLoadFinished(std::function<void(bool ok)> finished) override { finished_ = std::move(finished); }

 private:
  QPointer<QWidget> host_;
  Interceptor interceptor_;
  QWebEngineProfile* profile_ = nullptr;
  QPointer<QWebEnginePage> page_;
  QWebChannel* channel_ = nullptr;
  QPointer<QWebEngineView> web_;
  KyWebMapBridge* bridge_;
  bool loaded_ = false;
  std::function<void(bool ok)> finished_;
  std::string anchorsFile_;
};

}  // namespace

KyWebMapView* halcyra_webmap_create(QWidget* parent, const char* profileFolder, KyWebMapView::Clicked* clicked) {
  return new WebMap(parent, profileFolder, clicked ? *clicked : KyWebMapView::Clicked());
}
