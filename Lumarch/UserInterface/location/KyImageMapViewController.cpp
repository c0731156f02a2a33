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
#include <atomic>
#include <cmath>
#include <condition_variable>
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
#include "Lumarch/UserInterface/Shared/webmap/KyWebMapModule.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebModuleEntry.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyQImage.h"
#include "platform/data/UserDefaults.h"
#include "platform/data/Value.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/imageio/QuickLook.h"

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
  return KyWebModuleEntry<KyWebMapCreate>("web map", "halcyra_webmap_create", error);
}

}  // namespace

// The pins of one map: what the server answers from, on its threads. The frame picture and the screen scale are
// handed in when the map is made, so that drawing a pin never waits for the main thread. The pins are made off the
// main thread while the page loads (each file's stored position, id and picture key); the list, the pictures and
// the map's own questions wait for the newest set, never for the main thread.
class KyImageMapViewController::Pins : public KyMapHTTPServerDelegate, public std::enable_shared_from_this<Pins> {
 public:
  using FileByID = std::unordered_map<std::string, std::shared_ptr<KyFileSystemItem>>;

  Pins(QImage wrapper, qreal scale) : wrapper_(std::move(wrapper)), scale_(scale) {}
  std::string annotationListJSONData() override {
    waitBuilt();
    return annotations.annotationJSONString();
  }
  // Made once per set of files, from its parts, and answered before the rest of the set is in place.
  std::string pinListJSONData() override {
    std::unique_lock lock(buildMu_);
    built_.wait(lock, [this] { return listDone_ == wanted_; });
    return pinList_ ? *pinList_ : KyMapAnnotationMananger::pinListJSON({});
  }
  std::optional<std::string> annotationImageDataForAnnotationID(const std::string& id) override {
    waitBuilt();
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

  // Makes the pins of `files` on the background queues, in up to four parts side by side; a newer set replaces
  // one still being made.
  void build(std::vector<std::shared_ptr<KyFileSystemItem>> files) {
    auto job = std::make_shared<Job>();
    {
      std::lock_guard lock(buildMu_);
      job->generation = ++wanted_;
    }
    job->files = std::move(files);
    const std::size_t parts = std::clamp<std::size_t>(job->files.size() / 2048, 1, 4);
    job->parts.resize(parts);
    job->remaining = parts;
    const auto queue = platform::DispatchQueue::global(platform::QualityOfService::UserInitiated);
    for (std::size_t p = 0; p < parts; ++p) {
      queue.async([self = shared_from_this(), job, p, parts] {
        const std::size_t n = job->files.size();
        self->makePart(*job, n * p / parts, n * (p + 1) / parts, job->parts[p]);
        if (job->remaining.fetch_sub(1) == 1) self->publish(*job);
      });
    }
  }
  // Waits until the newest set is in place (it never needs the main thread).
  void waitBuilt() const {
    std::unique_lock lock(buildMu_);
    built_.wait(lock, [this] { return done_ == wanted_; });
  }
  // The files of the newest set by pin id.
  std::shared_ptr<const FileByID> files() const {
    std::unique_lock lock(buildMu_);
    built_.wait(lock, [this] { return done_ == wanted_; });
    return files_;
  }

  KyMapAnnotationMananger annotations;

 private:
  struct Made {
    std::string id;
    std::shared_ptr<const KyMapAnnotation> annotation;
    std::shared_ptr<KyFileSystemItem> file;
  };
  struct Part {
    std::vector<Made> made;
    KyMapAnnotationMananger::PinColumns columns;  // of `made`, for the page's list
  };
  struct Job {
    std::uint64_t generation = 0;
    std::vector<std::shared_ptr<KyFileSystemItem>> files;
    std::vector<Part> parts;
    std::atomic<std::size_t> remaining{0};
  };

  bool superseded(const Job& job) const {
    std::lock_guard lock(buildMu_);
    return job.generation != wanted_;
  }

  // The pins of files [begin, end): each file with a stored position, its id and where its picture is kept, and
  // their columns of the page's list.
  void makePart(const Job& job, std::size_t begin, std::size_t end, Part& part) const {
    const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
    if (!dao) return;
    auto& out = part.made;
    out.reserve(end - begin);
    const std::string scaleSuffix = "@" + std::to_string(int(scale_ * 100));
    for (std::size_t i = begin; i < end; ++i) {
      if ((i - begin) % 1024 == 0 && superseded(job)) return;
      const auto& f = job.files[i];
      if (!f) continue;
      const auto record = dao->objectForKey(KyExifInfoModel::databaseKeyByINode(f->iNodeNumber())).object<KyExifInfoModel>();
      if (!record || !record->location) continue;  // no pin without a stored position
      auto a = std::make_shared<KyMapAnnotation>();
      a->filePath = f->fullPathText();
      a->iNode = f->iNodeNumber();
      a->hash = KyMapAnnotationMananger::hashOf(a->filePath, a->iNode);
      a->latitude = record->location->latitude();
      a->longitude = record->location->longitude();
      a->title = f->fullPath().filename().string();
      a->kind = std::dynamic_pointer_cast<KyFSVideoItem>(f) ? 2 : 1;
      // The file's identity and the drawing's scale: a changed file, or another screen, is drawn anew.
      a->pictureKey = KyImageCache::imageKeyWithFileItem(*f, kMapViewCategory) + scaleSuffix;
      std::string id = KyMapAnnotationMananger::annotationID(*a);
      out.push_back({std::move(id), std::move(a), f});
    }
    part.columns = KyMapAnnotationMananger::pinColumns(identified(out));
  }

  static std::vector<KyMapAnnotationMananger::IdentifiedAnnotation> identified(const std::vector<Made>& made) {
    std::vector<KyMapAnnotationMananger::IdentifiedAnnotation> out;
    out.reserve(made.size());
    for (const auto& m : made) out.emplace_back(&m.id, m.annotation.get());
    return out;
  }

  // Puts the parts' pins in place, in the files' order, and wakes whoever waits for them: the page's list first,
  // then the rest.
  void publish(Job& job) {
    if (superseded(job)) return;
    auto byID = std::make_shared<FileByID>();
    byID->reserve(job.files.size());
    std::vector<Made> kept;
    kept.reserve(job.files.size());
    bool dropped = false;
    for (auto& part : job.parts) {
      for (auto& m : part.made) {
        // A file listed in two cities gets one pin.
        if (!byID->try_emplace(m.id, m.file).second) {
          dropped = true;
          continue;
        }
        kept.push_back(std::move(m));
      }
    }
    // The parts' columns as they are, unless a file came twice.
    std::vector<KyMapAnnotationMananger::PinColumns> columns;
    if (dropped) {
      columns.push_back(KyMapAnnotationMananger::pinColumns(identified(kept)));
    } else {
      for (auto& part : job.parts) columns.push_back(std::move(part.columns));
    }
    job.parts.clear();
    auto pinList = std::make_shared<const std::string>(KyMapAnnotationMananger::pinListJSON(columns));
    {
      std::lock_guard lock(buildMu_);
      if (job.generation != wanted_) return;
      pinList_ = std::move(pinList);
      listDone_ = job.generation;
    }
    built_.notify_all();
    std::vector<std::shared_ptr<const KyMapAnnotation>> list;
    list.reserve(kept.size());
    for (auto& m : kept) list.push_back(std::move(m.annotation));
    std::lock_guard lock(buildMu_);
    if (job.generation != wanted_) return;
    annotations.removeAllAnnotations();
    annotations.addAnnotations(list);
    files_ = std::move(byID);
    done_ = job.generation;
    built_.notify_all();
    KyLogInfo("map: %zu pins of %zu files", list.size(), job.files.size());
  }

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
  mutable std::mutex buildMu_;  // guards the members below
  mutable std::condition_variable built_;
  std::uint64_t wanted_ = 0, done_ = 0;  // the newest set asked for, the one in place
  std::uint64_t listDone_ = 0;            // the set whose page list is made
  std::shared_ptr<const FileByID> files_ = std::make_shared<FileByID>();
  std::shared_ptr<const std::string> pinList_;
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

std::size_t KyImageMapViewController::pinCount() const {
  pins_->waitBuilt();
  return pins_->annotations.annotations().size();
}

std::vector<KyCoordinate> KyImageMapViewController::pinCoordinates() const {
  pins_->waitBuilt();
  std::vector<KyCoordinate> out;
  for (const auto& a : pins_->annotations.annotations()) out.push_back({a->latitude, a->longitude});
  return out;
}

KyImageMapViewController::Files KyImageMapViewController::filesForIDs(const std::vector<std::string>& ids) const {
  Files out;
  const auto files = pins_->files();
  for (const auto& id : ids)
    if (const auto it = files->find(id); it != files->end()) out.push_back(it->second);
  return out;
}

void KyImageMapViewController::showFiles(const Files& files) {
  // The page is asked for first; the pins are made while it loads, and its list request waits for them.
  loadPage();
  pins_->build(files);
}

void KyImageMapViewController::loadPage() {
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
  web_->setTrustAnchorsFile(KyServiceSettings::sharedInstance().value(KyServiceSettings::kTrustAnchorsFile));
  web_->load(server_->urlForPath("map.html") + hash, allowed);
}
