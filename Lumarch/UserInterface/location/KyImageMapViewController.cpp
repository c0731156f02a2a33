#include "Lumarch/UserInterface/location/KyImageMapViewController.h"

#include "Lumarch/Common/KyServiceSettings.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/geo/KyMapAnnotationMananger.h"
#include "Lumarch/Components/geo/KyMapHTTPServer.h"
#include "Lumarch/UserInterface/location/webmap/KyWebMapModule.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyQImage.h"
#include "platform/data/UserDefaults.h"
#include "platform/data/Value.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/QuickLook.h"
#include "platform/system/Bundle.h"

namespace {


// Tile template and attribution: settings, empty by default (the page then draws its offline world base).
constexpr const char* kTileTemplateKey = "KyMapTileTemplate";
constexpr const char* kTileAttributionKey = "KyMapTileAttribution";
constexpr const char* kMapViewCategory = "map_view";  // the pins' pictures in the thumbnail cache
constexpr const char* kSatelliteTileTemplateKey = "KyMapSatelliteTileTemplate";

// The origin a tile template fetches from: "https://host/". A host with placeholders ({s}) is refused: the
// interceptor admits one fixed origin only.
std::string tileOrigin(const std::string& tiles) {
  if (tiles.rfind("https://", 0) != 0) return {};
  const auto slash = tiles.find('/', 8);
  const std::string host = tiles.substr(8, slash == std::string::npos ? std::string::npos : slash - 8);
  if (host.empty() || host.find_first_of("{}@") != std::string::npos) return {};
  return "https://" + host + "/";
}

std::string percentEncode(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/' || c == ':' || c == '{' || c == '}') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

KyWebMapCreate loadModule(std::string* error) {
  static std::once_flag once;
  static KyWebMapCreate create = nullptr;
  static std::string loadError;
  std::call_once(once, [] {
    const auto file = platform::Bundle::main().bundlePath() / "lib" / "libhalcyra-webmap.so";
    auto library = platform::SharedLibrary::open("web map", file.string(), &loadError);
    if (library) library->resolve("halcyra_webmap_create", &create, &loadError);
  });
  if (error) *error = loadError;
  return create;
}

}  // namespace

// The pins of one map: what the server answers from, on its threads. The frame picture and the screen scale are
// handed in when the map is made, so that drawing a pin never waits for the main thread.
class KyImageMapViewController::Pins : public KyMapHTTPServerDelegate {
 public:
  Pins(QImage wrapper, qreal scale) : wrapper_(std::move(wrapper)), scale_(scale) {}
  std::string annotationListJSONData() override { return annotations.annotationJSONString(); }
  qreal scale() const { return scale_; }
  std::optional<std::string> annotationImageDataForAnnotationID(const std::string& id) override {
    const auto a = annotations.annotationForAnnotationID(id);
    if (!a) return std::nullopt;
    {
      std::lock_guard lock(mu_);
      if (const auto it = pictures_.find(id); it != pictures_.end()) return it->second;
    }
    // Drawn by an earlier map: read back without decoding the file.
    auto& cache = KyImageCache::sharedImageCache();
    if (const auto kept = cache.imageDataFromDiskCacheForKey(a->pictureKey)) {
      std::string png(kept->begin(), kept->end());
      std::lock_guard lock(mu_);
      pictures_[id] = png;
      return png;
    }
    const QImage pin = annotationPicture(sourcePicture(*a), wrapper_, scale_);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pin.save(&buffer, "PNG");
    std::string png(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    cache.storeImageDataToDisk(platform::Data(png.begin(), png.end()), a->pictureKey);
    std::lock_guard lock(mu_);
    pictures_[id] = png;
    return png;
  }

  KyMapAnnotationMananger annotations;
  std::unordered_map<std::string, std::shared_ptr<KyFileSystemItem>> files;  // by pin id; main thread only

 private:
  // The file's picture, reduced to what the pin needs: a video's first frame (at most 600 pixels), an image read
  // small; null when it cannot be decoded (the pin then shows its frame alone).
  QImage sourcePicture(const KyMapAnnotation& a) const {
    const int side = static_cast<int>(std::ceil(kThumbnailSide * scale_));
    if (a.kind == 2) {
      const auto frame = platform::QuickLook::videoFrame(a.filePath, 600, 600);
      if (!frame || frame->width <= 0 || frame->height <= 0) return {};
      return KyQImageFromBitmap(*frame);
    }
    QImageReader reader(QString::fromStdString(a.filePath));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
      const double shrink = double(side) / std::max(1, std::min(size.width(), size.height()));
      if (shrink < 1) reader.setScaledSize(size * shrink);
    }
    return reader.read();
  }

  const QImage wrapper_;  // read-only after construction: shared by the server's threads
  const qreal scale_;
  std::mutex mu_;  // guards pictures_
  std::map<std::string, std::string> pictures_;
};

QImage KyImageMapViewController::annotationPicture(const QImage& source, const QImage& wrapper, qreal scale) {
  scale = std::clamp<qreal>(scale, 1, 4);
  QImage pin(static_cast<int>(std::lround(kPinWidth * scale)), static_cast<int>(std::lround(kPinHeight * scale)),
             QImage::Format_ARGB32_Premultiplied);
  pin.fill(Qt::transparent);
  pin.setDevicePixelRatio(scale);
  QPainter p(&pin);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!wrapper.isNull()) p.drawImage(QRectF(0, 0, kPinWidth, kPinHeight), wrapper);
  // The thumbnail's square: 17 points in from the left and 20 up from the bottom.
  const QRectF thumb(17, kPinHeight - 20 - kThumbnailSide, kThumbnailSide, kThumbnailSide);
  if (!source.isNull() && source.width() > 0 && source.height() > 0) {
    // Aspect-fill, centred: the longer side overflows the square equally on both ends.
    const double w = source.width(), h = source.height();
    const QSizeF drawn = h > w ? QSizeF(kThumbnailSide, kThumbnailSide * h / w) : QSizeF(kThumbnailSide * w / h, kThumbnailSide);
    p.save();
    p.setClipRect(thumb);
    p.drawImage(QRectF(thumb.x() + (kThumbnailSide - drawn.width()) / 2, thumb.y() + (kThumbnailSide - drawn.height()) / 2,
                       drawn.width(), drawn.height()),
                source);
    p.restore();
  }
  p.fillRect(thumb, QColor::fromRgbF(1, 0, 0, 0.2));
  return pin;
}

KyImageMapViewController::KyImageMapViewController(QWidget* parent)
    : QWidget(parent),
      pins_(std::make_shared<Pins>(KyImages::imageNamed("map_annotation_wrapper", QSize(kPinWidth, kPinHeight),
                                                        KyImages::screenScale(), false),
                                   KyImages::screenScale())),
      server_(std::make_unique<KyMapHTTPServer>()) {
  setObjectName("KyImageMapViewController");
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  server_->setDelegate(pins_);
  if (const auto error = server_->startServer()) KyLogError("map server: %s", error->description().c_str());

  std::string loadError;
  const KyWebMapCreate create = loadModule(&loadError);
  if (create) {
    QPointer<KyImageMapViewController> self(this);
    KyWebMapView::Clicked clicked = [self](const std::vector<std::string>& ids) {
      // From the page's channel, on this thread; the page may be closing.
      platform::DispatchQueue::main().async([self, ids] {
        if (!self || !self->onAnnotationClicked) return;
        const auto files = self->filesForIDs(ids);
        if (!files.empty()) self->onAnnotationClicked(files);
      });
    };
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string folder = (cache && cache[0] == '/' ? std::string(cache) : home + "/.cache") + "/halcyra/webmap";
    web_ = create(this, folder.c_str(), &clicked);
  }
  if (web_) {
    column->addWidget(web_->view());
  } else {
    KyLogError("map: %s", loadError.c_str());
    notice_ = new QLabel(QStringLiteral("地图无法打开"), this);
    notice_->setAlignment(Qt::AlignCenter);
    column->addWidget(notice_);
  }
}

KyImageMapViewController::~KyImageMapViewController() {
  delete web_;  // the view goes before the server it reads from
  web_ = nullptr;
  server_->stopServer();
}

KyMapHTTPServer* KyImageMapViewController::server() const { return server_.get(); }

std::size_t KyImageMapViewController::pinCount() const { return pins_->annotations.annotations().size(); }

std::vector<KyCoordinate> KyImageMapViewController::pinCoordinates() const {
  std::vector<KyCoordinate> out;
  for (const auto& a : pins_->annotations.annotations()) out.push_back({a->latitude, a->longitude});
  return out;
}

KyImageMapViewController::Files KyImageMapViewController::filesForIDs(const std::vector<std::string>& ids) const {
  Files out;
  for (const auto& id : ids)
    if (const auto it = pins_->files.find(id); it != pins_->files.end()) out.push_back(it->second);
  return out;
}

void KyImageMapViewController::showFiles(const Files& files) {
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  pins_->annotations.removeAllAnnotations();
  pins_->files.clear();
  pins_->files.reserve(files.size());
  std::vector<std::shared_ptr<const KyMapAnnotation>> list;
  list.reserve(files.size());
  for (const auto& f : files) {
    if (!f || !dao) continue;
    const auto record = dao->objectForKey(KyExifInfoModel::databaseKeyByINode(f->iNodeNumber())).object<KyExifInfoModel>();
    if (!record || !record->location) continue;  // no pin without a stored position
    auto a = std::make_shared<KyMapAnnotation>();
    a->filePath = f->fullPath().string();
    a->iNode = f->iNodeNumber();
    a->hash = KyMapAnnotationMananger::hashOf(a->filePath, a->iNode);
    a->latitude = record->location->latitude();
    a->longitude = record->location->longitude();
    a->title = f->fullPath().filename().string();
    a->kind = std::dynamic_pointer_cast<KyFSVideoItem>(f) ? 2 : 1;
    // The file's identity and the drawing's scale: a changed file, or another screen, is drawn anew.
    a->pictureKey = KyImageCache::imageKeyWithFileItem(*f, kMapViewCategory) + "@" + std::to_string(int(pins_->scale() * 100));
    // A file listed in two cities gets one pin.
    if (!pins_->files.try_emplace(KyMapAnnotationMananger::annotationID(*a), f).second) continue;
    list.push_back(std::move(a));
  }
  pins_->annotations.addAnnotations(list);
  KyLogInfo("map: %zu pins of %zu files", list.size(), files.size());
  if (!web_ || server_->listeningPort() == 0) return;
  // The service settings, else (a configuration of an earlier version) the standard defaults.
  auto setting = [](const char* settingsKey, const char* defaultsKey) {
    std::string v = KyServiceSettings::sharedInstance().value(settingsKey);
    if (v.empty()) v = platform::UserDefaults::standardUserDefaults().stringForKey(defaultsKey).value_or("");
    return v;
  };
  const std::string attribution = setting(KyServiceSettings::kMapTileAttribution, kTileAttributionKey);
  std::vector<std::string> allowed{server_->urlForPath("")};
  std::string hash = pageOptions_;
  auto addTiles = [&](const char* settingsKey, const char* key, const char* name) {
    const std::string tiles = setting(settingsKey, key);
    if (tiles.rfind("https://", 0) != 0) return;
    if (const auto origin = tileOrigin(tiles); !origin.empty()) allowed.push_back(origin);
    hash += std::string(hash.empty() ? "" : "&") + name + "=" + percentEncode(tiles);
  };
  addTiles(KyServiceSettings::kMapTileTemplate, kTileTemplateKey, "tiles");
  addTiles(KyServiceSettings::kMapSatelliteTileTemplate, kSatelliteTileTemplateKey, "satellite");
  if (!attribution.empty()) hash += std::string(hash.empty() ? "" : "&") + "attribution=" + percentEncode(attribution);
  if (!hash.empty()) hash = "#" + hash;
  web_->load(server_->urlForPath("map.html") + hash, allowed);
}
