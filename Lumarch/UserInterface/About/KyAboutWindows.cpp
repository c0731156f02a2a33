#include "Lumarch/UserInterface/About/KyAboutWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyString.h"
#include "platform/data/UserDefaults.h"
#include "platform/system/Bundle.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string fill2(const char* format, const std::string& a, const std::string& b) {
  std::string out = format;
  for (const std::string* v : {&a, &b}) {
    const auto at = out.find("%@");
    if (at == std::string::npos) break;
    out.replace(at, 2, *v);
  }
  return out;
}

// The label's named picture (its "imageName" property), its size square, in the appearance; the window's icon when
// the resources lack the picture.
void drawIcon(QLabel* label, bool dark) {
  if (!label) return;
  const int side = label->width();
  QImage image = KyImages::imageNamed(label->property("imageName").toString().toStdString(), QSize(side, side), dark);
  if (image.isNull()) {
    image = QApplication::windowIcon().pixmap(QSize(side, side), KyImages::screenScale()).toImage();
  }
  label->setPixmap(QPixmap::fromImage(image));
}

QLabel* iconLabel(QWidget* parent, const char* imageName, int side) {
  auto* label = new QLabel(parent);
  label->setProperty("imageName", QString::fromLatin1(imageName));
  label->setFixedSize(side, side);
  label->setAlignment(Qt::AlignCenter);
  drawIcon(label, KyUtils::isDarkMode());
  return label;
}

QWidget* toolWindow(const char* name, const char* title, QSize size) {
  auto* w = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  w->setObjectName(QString::fromUtf8(name));
  w->setWindowTitle(QString::fromUtf8(title));
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->resize(size);
  return w;
}

std::string webSiteSetting(const char* key, const char* fallback) {
  std::string site = platform::UserDefaults::standardUserDefaults().stringForKey(key).value_or("");
  return site.empty() ? fallback : site;
}

}  // namespace

std::string KyAboutVersionText(std::optional<KyNewVersionVerdict> verdict, const std::string& shortVersion,
                               const std::string& buildVersion) {
  const char* format = "版本 %@ (%@)";
  if (verdict == KyNewVersionVerdict::kNewer)
    format = "版本 %@ (%@) , 有新版本可更新";
  else if (verdict == KyNewVersionVerdict::kNotNewer || verdict == KyNewVersionVerdict::kNoVersion)
    format = "版本 %@ (%@) , 当前为最新版本";
  return fill2(format, shortVersion, buildVersion);
}

// ---- about ----

KyLumarchAboutController::KyLumarchAboutController(Check check) : check_(std::move(check)) {}

KyLumarchAboutController::~KyLumarchAboutController() {
  *alive_ = false;
  KyThemeManager::sharedInstance().removeDelegate(this);
}

void KyLumarchAboutController::loadWindow() {
  QWidget* w = toolWindow("KyLumarchAboutController", "关于 Halcyra", QSize(360, 300));
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->setSpacing(10);
  appIcon_ = iconLabel(w, "AppIcon", 96);
  layout->addWidget(appIcon_, 0, Qt::AlignHCenter);
  auto* name = new QLabel(QStringLiteral("Halcyra"), w);
  QFont nameFont = name->font();
  nameFont.setPointSizeF(18);
  nameFont.setBold(true);
  name->setFont(nameFont);
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  appVersionLabel_ = new QLabel(w);
  appVersionLabel_->setObjectName(QStringLiteral("appVersionLabel"));
  appVersionLabel_->setAlignment(Qt::AlignCenter);
  layout->addWidget(appVersionLabel_);
  appCopyRightLabel_ = new QLabel(QStringLiteral("Copyright © 2026 Orvane. All rights reserved."), w);
  appCopyRightLabel_->setAlignment(Qt::AlignCenter);
  layout->addWidget(appCopyRightLabel_);
  // The offline place names come from GeoNames, whose licence asks for this credit.
  auto* placeData = new QLabel(QStringLiteral("地点数据来自 <a href=\"https://www.geonames.org/\">GeoNames</a>（CC BY 4.0）"), w);
  placeData->setObjectName(QStringLiteral("placeDataLabel"));
  placeData->setAlignment(Qt::AlignCenter);
  placeData->setTextFormat(Qt::RichText);
  placeData->setOpenExternalLinks(true);
  placeData->setStyleSheet(QStringLiteral("font-size: 11px; color: #888888;"));
  layout->addWidget(placeData);
  appWebsiteLabel_ = new QLabel(w);
  appWebsiteLabel_->setObjectName(QStringLiteral("appWebsiteLabel"));
  layout->addWidget(appWebsiteLabel_);
  layout->addStretch(1);
  setWindow(w);
}

void KyLumarchAboutController::windowDidLoad() {
  auto& bundle = platform::Bundle::main();
  appVersionLabel_->setText(q(KyAboutVersionText(std::nullopt, bundle.shortVersion(), bundle.buildVersion())));
  checkPeloraNewVersion();
  const std::string site = KyNewVersionCheck::productWebSite();
  const KyAttributedString link = KyString::hyperlinkFromString(site, site);
  appWebsiteLabel_->setTextFormat(Qt::RichText);
  appWebsiteLabel_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  appWebsiteLabel_->setOpenExternalLinks(true);
  appWebsiteLabel_->setAlignment(Qt::AlignCenter);
  appWebsiteLabel_->setText(link.toHtml());
  auto& theme = KyThemeManager::sharedInstance();
  themeChanged(theme.isDarkMode());
  theme.addDelegate(this, [this](bool dark) { themeChanged(dark); });
}

void KyLumarchAboutController::checkPeloraNewVersion() {
  auto apply = [this, alive = std::weak_ptr<bool>(alive_)](KyNewVersionVerdict verdict) {
    const auto live = alive.lock();
    if (!live || !*live || !appVersionLabel_) return;
    auto& bundle = platform::Bundle::main();
    appVersionLabel_->setText(q(KyAboutVersionText(verdict, bundle.shortVersion(), bundle.buildVersion())));
  };
  if (check_) {
    check_(apply);
    return;
  }
  KyNewVersionCheck::checkPeloraNewVersion(
      [apply](KyNewVersionVerdict verdict, const std::optional<std::string>&) { apply(verdict); });
}

void KyLumarchAboutController::themeChanged(bool dark) {
  drawIcon(appIcon_, dark);
  if (!appVersionLabel_) return;
  QPalette pal = appVersionLabel_->palette();
  pal.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
  appVersionLabel_->setPalette(pal);
}

// ---- technology credits ----

KyTechSupportViewController::KyTechSupportViewController() = default;

KyTechSupportViewController::~KyTechSupportViewController() {
  KyThemeManager::sharedInstance().removeDelegate(this);
}

std::string KyTechSupportViewController::labWebSite() { return webSiteSetting(kLabWebSiteKey, kDefaultLabWebSite); }

void KyTechSupportViewController::loadWindow() {
  QWidget* w = toolWindow("KyTechSupportViewController", "技术支持", QSize(420, 280));
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(28, 24, 28, 20);
  layout->setSpacing(14);
  appIcon_ = iconLabel(w, "zorelle", 80);
  layout->addWidget(appIcon_, 0, Qt::AlignHCenter);
  techIntroduce_ = new QLabel(w);
  techIntroduce_->setObjectName(QStringLiteral("techIntroduce"));
  techIntroduce_->setWordWrap(true);
  techIntroduce_->setAlignment(Qt::AlignCenter);
  layout->addWidget(techIntroduce_);
  auto* support = new QPushButton(QStringLiteral("访问开放平台"), w);
  support->setObjectName(QStringLiteral("onSupport"));
  QObject::connect(support, &QPushButton::clicked, w, [this] { onSupport(); });
  layout->addWidget(support, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  setWindow(w);
}

void KyTechSupportViewController::windowDidLoad() {
  auto& theme = KyThemeManager::sharedInstance();
  themeChanged(theme.isDarkMode());
  theme.addDelegate(this, [this](bool dark) { themeChanged(dark); });
}

void KyTechSupportViewController::themeChanged(bool dark) {
  drawIcon(appIcon_, dark);
  if (!techIntroduce_) return;
  QFont font = KyFont::systemFont(14);
  font.setWeight(QFont::Light);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  techIntroduce_->setFont(font);
  const QColor color = dark ? QColor(255, 255, 255, 204) : QColor(0, 0, 0, 102);
  const QString text = QStringLiteral("Orvane 视觉实验室专注于图像理解与人脸分析，为 Halcyra 带来场景识别与人物归类的能力。");
  techIntroduce_->setText(QStringLiteral("<div style=\"line-height:%1px; color:rgba(%2,%3,%4,%5)\">%6</div>")
                              .arg(QFontMetrics(font).height() + 4)
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(color.alphaF(), 0, 'f', 2)
                              .arg(text.toHtmlEscaped()));
}

void KyTechSupportViewController::onSupport() {
  const std::string site = labWebSite();
  const QUrl url(q(site));
  if (url.scheme() != QStringLiteral("https")) {
    KyLogWarn("tech support: not opening a non-https address");
    return;
  }
  QDesktopServices::openUrl(url);
}

// ---- preferences ----

const std::vector<KyPreferenceWindowController::Binding>& KyPreferenceWindowController::bindings() {
  static const std::vector<Binding> table = {
      {"显示隐藏文件", "Preference_ShowHiddenFiles"},
      {"删除照片时不再提示", "Preference_DeleteImagesNotPrompt"},
  };
  return table;
}

KyPreferenceWindowController::KyPreferenceWindowController() = default;
KyPreferenceWindowController::~KyPreferenceWindowController() = default;

void KyPreferenceWindowController::loadWindow() {
  QWidget* w = toolWindow("KyPreferenceWindowController", "偏好设置", QSize(360, 160));
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(24, 20, 24, 20);
  for (const Binding& b : bindings()) {
    auto* box = new QCheckBox(QString::fromUtf8(b.title), w);
    box->setObjectName(QString::fromUtf8(b.key));
    const std::string key = b.key;
    box->setChecked(platform::UserDefaults::standardUserDefaults().boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled, w, [key](bool on) {
      platform::UserDefaults::standardUserDefaults().setBool(on, key);
    });
    layout->addWidget(box);
  }
  layout->addStretch(1);
  setWindow(w);
}
