#include "Lumarch/UserInterface/location/KyImageMapKitViewController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QToolButton>

#include <cstdio>

#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyIPLocateService.h"
#include "Lumarch/UserInterface/location/KyImageMapViewController.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebMapModule.h"
#include "Lumarch/ui/KyColor.h"

namespace {

constexpr int kButtonSide = 36;
constexpr int kButtonMargin = 16;

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

QToolButton* makeButton(QWidget* parent, const char* name, const char* tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(QString::fromUtf8(tip));
  b->setAutoRaise(true);
  b->setFixedSize(kButtonSide, kButtonSide);
  b->setIconSize(QSize(kButtonSide, kButtonSide));
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet("QToolButton { border: none; background: transparent; }");
  return b;
}

void setImage(QToolButton* button, const std::string& name) {
  button->setIcon(QIcon(QPixmap::fromImage(KyImages::imageNamed(name, QSize(kButtonSide, kButtonSide), false))));
}

}  // namespace

KyImageMapKitViewController::KyImageMapKitViewController(QWidget* parent, std::function<void(bool)> setSizeControlHidden)
    : QWidget(parent), setSizeControlHidden_(std::move(setSizeControlHidden)) {
  setObjectName("KyImageMapKitViewController");
  if (setSizeControlHidden_) setSizeControlHidden_(true);
  map_ = new KyImageMapViewController(this);
  // This page sets the first view and has zoom buttons of its own.
  map_->setPageOptions("fit=0&controls=0");
  QPointer<KyImageMapKitViewController> self(this);
  map_->onAnnotationClicked = [self](const Files& files) {
    if (self) self->didSelectAnnotations(files);
  };
  if (auto* web = map_->webView()) {
    web->setLoadFinished([self](bool ok) {
      if (!self || !ok || !self->map_->webView()) return;
      self->pageLoaded_ = true;
      auto scripts = std::move(self->pendingScripts_);
      self->pendingScripts_.clear();
      for (const auto& script : scripts) self->map_->webView()->runJavaScript(script, {});
    });
  }
  road_ = makeButton(this, "roadMapButton", "地图");
  satellite_ = makeButton(this, "satelliteMapButton", "卫星");
  zoomIn_ = makeButton(this, "zoomInButton", "放大");
  zoomOut_ = makeButton(this, "zoomOutButton", "缩小");
  zoomIn_->setText(QStringLiteral("+"));
  zoomOut_->setText(QStringLiteral("\u2212"));
  for (QToolButton* b : {zoomIn_, zoomOut_})
    b->setStyleSheet("QToolButton { border: 1px solid rgba(0, 0, 0, 40); border-radius: 6px; background: white;"
                     " color: #444444; font-size: 20px; }");
  setButtonImages("map_normal_selected", "map_satellite");
  QObject::connect(road_, &QToolButton::clicked, this, [this] { onRoadMapButtonClicked(); });
  QObject::connect(satellite_, &QToolButton::clicked, this, [this] { onSatelliteMapButtonClicked(); });
  QObject::connect(zoomIn_, &QToolButton::clicked, this, [this] { onZoonInButtonClicked(); });
  QObject::connect(zoomOut_, &QToolButton::clicked, this, [this] { onZoomOutButtonClicked(); });
  if (parent) setGeometry(parent->rect());
}

KyImageMapKitViewController::~KyImageMapKitViewController() {
  if (auto* web = map_ ? map_->webView() : nullptr) web->setLoadFinished(nullptr);
  if (setSizeControlHidden_) setSizeControlHidden_(false);
}

void KyImageMapKitViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  map_->setGeometry(rect());
  const int right = width() - kButtonMargin - kButtonSide;
  satellite_->move(right, kButtonMargin);
  road_->move(right - kButtonSide - 4, kButtonMargin);
  zoomOut_->move(right, height() - kButtonMargin - kButtonSide);
  zoomIn_->move(right, height() - kButtonMargin - 2 * kButtonSide - 4);
  for (QWidget* b : {road_, satellite_, zoomIn_, zoomOut_}) b->raise();
}

KyImageMapKitViewController::Files KyImageMapKitViewController::fetchData() {
  return KyGeoIndexService::defaultService().allImageFiles();
}

void KyImageMapKitViewController::showFiles(const Files& files) { map_->showFiles(files); }

void KyImageMapKitViewController::viewDidLoad() {
  showFiles(fetchData());
  auto& ip = KyIPLocateService::defaultService();
  if (const auto c = ip.coordinate()) {
    zoomToDisplayAnnotationByCenter(*c);
    return;
  }
  QPointer<KyImageMapKitViewController> self(this);
  ip.updateLocationWithCompleteHandler([self](bool, std::optional<KyCoordinate> c) {
    if (!self) return;
    if (c) {
      self->zoomToDisplayAnnotationByCenter(*c);
    } else {
      // No position (none configured, or the request failed): every pin in view rather than a fixed region.
      self->runWhenLoaded("halcyraFitPins()");
    }
  });
}

void KyImageMapKitViewController::setButtonImages(const std::string& road, const std::string& satellite) {
  roadImage_ = road;
  satelliteImage_ = satellite;
  setImage(road_, road);
  setImage(satellite_, satellite);
}

void KyImageMapKitViewController::onRoadMapButtonClicked() {
  mapType_ = MapType::Road;
  setButtonImages("map_normal_selected", "map_satellite");
  applyMapType();
}

void KyImageMapKitViewController::onSatelliteMapButtonClicked() {
  mapType_ = MapType::Satellite;
  setButtonImages("map_normal", "map_satellite_selected");
  applyMapType();
}

void KyImageMapKitViewController::applyMapType() {
  runWhenLoaded(mapType_ == MapType::Satellite ? "halcyraSetMapType('satellite')" : "halcyraSetMapType('road')");
}

void KyImageMapKitViewController::onZoonInButtonClicked() { zoomBy(true); }
void KyImageMapKitViewController::onZoomOutButtonClicked() { zoomBy(false); }

void KyImageMapKitViewController::zoomBy(bool in) {
  auto* web = map_->webView();
  if (!web || !pageLoaded_) return;
  // The map's current view comes back from the page; the span changes around its centre.
  QPointer<KyImageMapKitViewController> self(this);
  web->runJavaScript("halcyraRegion()", [self, in](const std::string& json) {
    if (!self) return;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    if (!o.contains("lat") || !o.contains("latDelta")) return;
    KyMapRegion current;
    current.center = {o.value("lat").toDouble(), o.value("lon").toDouble()};
    current.latitudeDelta = o.value("latDelta").toDouble();
    current.longitudeDelta = o.value("lonDelta").toDouble();
    self->setRegion(in ? KyMapZoom::zoomIn(current) : KyMapZoom::zoomOut(current), true);
  });
}

void KyImageMapKitViewController::zoomToDisplayAnnotationByCenter(const KyCoordinate& center) {
  setRegion(KyMapZoom::regionToDisplayAnnotationByCenter(center, map_->pinCoordinates()), false);
}

void KyImageMapKitViewController::setRegion(const KyMapRegion& region, bool animated) {
  requestedRegion_ = region;
  runWhenLoaded("halcyraSetRegion(" + number(region.center.latitude) + "," + number(region.center.longitude) + "," +
                number(region.latitudeDelta) + "," + number(region.longitudeDelta) + "," + (animated ? "true" : "false") +
                ")");
}

void KyImageMapKitViewController::runWhenLoaded(std::string script) {
  auto* web = map_->webView();
  if (!web) return;
  if (pageLoaded_) {
    web->runJavaScript(script, {});
  } else {
    pendingScripts_.push_back(std::move(script));
  }
}

void KyImageMapKitViewController::didSelectAnnotations(const Files& files) {
  if (files.empty()) return;
  if (const auto delegate = delegate_.lock()) delegate->viewController_onAnnotationClicked(*this, files);
}
