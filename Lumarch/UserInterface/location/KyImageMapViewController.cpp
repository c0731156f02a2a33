#include "Lumarch/UserInterface/location/KyImageMapViewController.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <map>
#include <mutex>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/geo/KyMapAnnotationMananger.h"
#include "Lumarch/Components/geo/KyMapHTTPServer.h"
#include "Lumarch/UserInterface/location/webmap/KyWebMapModule.h"
#include "platform/data/UserDefaults.h"
#include "platform/data/Value.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Bundle.h"

namespace {

constexpr int kPinSide = 72;  // the picture inside the page's 94 x 97 pin

// Tile template and attribution: settings, empty by default (the page then draws its offline world base).
constexpr const char* kTileTemplateKey = "KyMapTileTemplate";
constexpr const char* kTileAttributionKey = "KyMapTileAttribution";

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

// The pins of one map: what the server answers from, on its threads.
class KyImageMapViewController::Pins : public KyMapHTTPServerDelegate {
 public:
  std::string annotationListJSONData() override { return annotations.annotationJSONString(); }
  std::optional<std::string> annotationImageDataForAnnotationID(const std::string& id) override {
    const auto a = annotations.annotationForAnnotationID(id);
    if (!a) return std::nullopt;
    {
      std::lock_guard lock(mu_);
      if (const auto it = pictures_.find(id); it != pictures_.end()) return it->second;
    }
    QImageReader reader(QString::fromStdString(a->filePath));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
      const double scale = double(kPinSide * 2) / std::max(1, std::min(size.width(), size.height()));
      if (scale < 1) reader.setScaledSize(size * scale);
    }
    QImage image = reader.read();
    QImage pin(kPinSide * 2, kPinSide * 2, QImage::Format_ARGB32_Premultiplied);
    pin.fill(QColor(0xdd, 0xdd, 0xdd));
    if (!image.isNull()) {
      QPainter p(&pin);
      const QImage filled = image.scaled(pin.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      p.drawImage(QPoint((pin.width() - filled.width()) / 2, (pin.height() - filled.height()) / 2), filled);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pin.save(&buffer, "PNG");
    std::string png(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::lock_guard lock(mu_);
    pictures_[id] = png;
    return png;
  }

  KyMapAnnotationMananger annotations;
  std::map<std::string, std::shared_ptr<KyFileSystemItem>> files;  // main thread only

 private:
  std::mutex mu_;  // guards pictures_
  std::map<std::string, std::string> pictures_;
};

KyImageMapViewController::KyImageMapViewController(QWidget* parent)
    : QWidget(parent), pins_(std::make_shared<Pins>()), server_(std::make_unique<KyMapHTTPServer>()) {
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
  std::vector<std::shared_ptr<const KyMapAnnotation>> list;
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
    const auto id = KyMapAnnotationMananger::annotationID(*a);
    if (pins_->files.count(id)) continue;  // a file listed in two cities gets one pin
    pins_->files[id] = f;
    list.push_back(a);
  }
  pins_->annotations.addAnnotations(list);
  KyLogInfo("map: %zu pins of %zu files", list.size(), files.size());
  if (!web_ || server_->listeningPort() == 0) return;
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  const std::string tiles = defaults.stringForKey(kTileTemplateKey).value_or("");
  const std::string attribution = defaults.stringForKey(kTileAttributionKey).value_or("");
  std::vector<std::string> allowed{server_->urlForPath("")};
  std::string hash;
  if (tiles.rfind("https://", 0) == 0) {
    if (const auto origin = tileOrigin(tiles); !origin.empty()) allowed.push_back(origin);
    hash = "#tiles=" + percentEncode(tiles) + "&attribution=" + percentEncode(attribution);
  }
  web_->load(server_->urlForPath("map.html") + hash, allowed);
}
