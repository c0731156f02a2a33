#include "Lumarch/ui/KyColor.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSaveFile>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>
#include <qdrawutil.h>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KySvgRenderModule.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Bundle.h"
#include "platform/system/ProgramModule.h"
#include "platform/ui/HexColor.h"

namespace {

struct NamedColor {
  const char* light;
  const char* dark;
};

// Our named colours, light and dark (hex strings, alpha first when given).
const std::map<std::string, NamedColor>& colorTable() {
  static const std::map<std::string, NamedColor> table = {
      {"WindowBGColor", {"#f5f5f5", "#282828"}},
      {"scroller_hover_color", {"33000000", "4dffffff"}},
      {"menu_hover_color", {"#efefef", "#444444"}},
      {"text_primary_color", {"#333333", "#e6e6e6"}},
      {"FDFolderColor", {"#555555", "#d0d0d0"}},
      {"upload_list_failed", {"e6f03737", "e6ff6b6b"}},
      {"upload_list_status", {"e6666666", "e6b4b4b4"}},
      {"upload_manager_background", {"#ffffff", "#2b2b2b"}},
  };
  return table;
}

QImage drawCheckMark();

// Our named images: the file under the resources' "images" folder, and the drawing used when the file is missing
// (null when there is none).
struct NamedImage {
  const char* file;
  QImage (*draw)();
};

const std::map<std::string, NamedImage>& imageTable() {
  static const std::map<std::string, NamedImage> table = {
      {"toolbar_sort_menu_selected", {"toolbar_sort_menu_selected.png", &drawCheckMark}},
      {"set_icon", {"set_icon.png", nullptr}},
  };
  return table;
}

QImage drawCheckMark() {
  QImage img(17, 17, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 124, 247), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath path;
  path.moveTo(3.5, 9);
  path.lineTo(7, 12.5);
  path.lineTo(13.5, 4.5);
  p.drawPath(path);
  return img;
}

}  // namespace

QColor KyColor::colorWithRed(float red, float green, float blue, float alpha) {
  QColor c;
  c.setRgbF(red / 255.0f, green / 255.0f, blue / 255.0f, alpha);
  return c;
}

QColor KyColor::backButtonColor() { return colorWithRed(0, 124, 247, 1); }

QColor KyColor::namedColor(const std::string& name) { return namedColor(name, KyUtils::isDarkMode()); }

QColor KyColor::namedColor(const std::string& name, bool dark) {
  auto it = colorTable().find(name);
  if (it == colorTable().end()) return QColor();
  return hx_colorWithHexString(dark ? it->second.dark : it->second.light);
}

QFont KyFont::fontWithName(const std::string& name, double size) {
  const QString family = QString::fromStdString(name);
  if (!QFontDatabase::families().contains(family)) return systemFont(size);
  QFont f(family);
  f.setPointSizeF(size);
  return f;
}

QFont KyFont::systemFont(double size) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPointSizeF(size);
  return f;
}

namespace {

const std::filesystem::path& imagesFolder() {
  static const std::filesystem::path folder = platform::Bundle::main().resourcePath() / "images";
  return folder;
}

bool isFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// images/hashes.txt, written by the build beside the images it copies: one line per picture file, its path under
// the folder and the SHA-256 of its bytes. It says which files exist without asking the file system for each, and
// lets the disk cache name a drawn image without reading its SVG. Without it (a folder put together by hand) the
// files are looked for and read one by one.
struct Manifest {
  bool present = false;
  std::string text;  // the file as read
  std::vector<std::pair<std::string_view, std::string_view>> hashes;  // relative path -> hex digest, sorted by path
  const std::string_view* find(std::string_view relative) const {
    auto it = std::lower_bound(hashes.begin(), hashes.end(), relative,
                               [](const auto& entry, std::string_view key) { return entry.first < key; });
    return it != hashes.end() && it->first == relative ? &it->second : nullptr;
  }
};

std::mutex gManifestMu;  // guards gManifest
std::shared_ptr<const Manifest> gManifest;

std::shared_ptr<const Manifest> manifest() {
  std::lock_guard lock(gManifestMu);
  if (gManifest) return gManifest;
  auto m = std::make_shared<Manifest>();
  {
    QFile in(QString::fromStdString((imagesFolder() / "hashes.txt").string()));
    if (in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) m->text = in.readAll().toStdString();
  }
  std::string_view rest(m->text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto space = line.rfind(' ');
    if (line.empty() || line[0] == '#' || space == std::string_view::npos || space == 0) continue;
    m->hashes.emplace_back(line.substr(0, space), line.substr(space + 1));
  }
  std::sort(m->hashes.begin(), m->hashes.end());
  m->present = !m->hashes.empty();
  gManifest = std::move(m);
  return gManifest;
}

// Whether the images folder holds `relative` (a path under it), and that file's digest when the manifest gives it.
bool hasFile(const std::string& relative, std::string* hash = nullptr) {
  const auto m = manifest();
  if (!m->present) return isFile(imagesFolder() / relative);
  const std::string_view* digest = m->find(relative);
  if (!digest) return false;
  if (hash) *hash = std::string(*digest);
  return true;
}

// One line of images/glyphs.txt.
struct Glyph {
  std::string glyph;  // "outline/star"
  std::string light;  // colours as the table gives them
  std::string dark;
  int size = 24;  // points, square
};

// images/glyphs.txt, read once. Lines it cannot read are skipped (the build's copy step already refused them).
const std::map<std::string, Glyph>& glyphTable() {
  static const std::map<std::string, Glyph> table = [] {
    std::map<std::string, Glyph> t;
    std::ifstream in(imagesFolder() / "glyphs.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name;
      Glyph g;
      if (!(fields >> name >> g.glyph >> g.light >> g.dark)) continue;
      int size = 0;
      if (fields >> size && size > 0 && size <= 1024) g.size = size;
      t.emplace(std::move(name), std::move(g));
    }
    return t;
  }();
  return table;
}

// An SVG source and the colour its "currentColor" becomes.
struct SvgSource {
  std::filesystem::path path;
  QColor color;
  QSize ownSize;  // empty: the SVG's own size
  std::string hash;  // the file's digest as the manifest gives it; empty when it gives none
};

std::optional<SvgSource> svgSource(const std::string& name, bool dark) {
  const auto& folder = imagesFolder();
  std::string hash;
  if (dark && hasFile(name + ".dark.svg", &hash)) {
    return SvgSource{folder / (name + ".dark.svg"), KyColor::namedColor("text_primary_color", dark), {}, hash};
  }
  if (hasFile(name + ".svg", &hash)) {
    return SvgSource{folder / (name + ".svg"), KyColor::namedColor("text_primary_color", dark), {}, hash};
  }
  auto it = glyphTable().find(name);
  if (it == glyphTable().end()) return std::nullopt;
  const std::string relative = "glyphs/" + it->second.glyph + ".svg";
  if (!hasFile(relative, &hash)) return std::nullopt;
  return SvgSource{folder / relative, hx_colorWithHexString(dark ? it->second.dark : it->second.light),
                   QSize(it->second.size, it->second.size), hash};
}

// The SVG's bytes as they are drawn: its "currentColor" in the source's colour, opaque (its alpha becomes the
// painter's opacity; SVG colours here are #rrggbb).
// A small file's bytes in one read (unbuffered: a buffered device would first set up a read buffer many times the
// size of these files).
QByteArray fileBytes(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return QByteArray();
  return file.readAll();
}

QByteArray svgBytes(const SvgSource& source) {
  QByteArray svg = fileBytes(source.path);
  svg.replace("currentColor", source.color.name(QColor::HexRgb).toLatin1());
  return svg;
}

// Drawn by the SVG module, opened by the first picture drawn; without it no SVG picture is drawn (logged once).
QImage renderSvg(const QByteArray& svg, const SvgSource& source, QSize size, qreal scale) {
  static const KySvgRender render = [] {
    std::string why;
    const auto entry = platform::programModuleEntry<KySvgRender>("SVG pictures", kKySvgModuleFile, kKySvgRenderSymbol,
                                                                 &why);
    if (!entry) KyLogError("SVG pictures are not drawn: %s", why.c_str());
    return entry;
  }();
  if (!render) return QImage();
  QImage image;
  render(&svg, size.isEmpty() ? source.ownSize : size, scale, source.color.alphaF(), &image);
  return image;
}

// Drawn SVG images by (name, size, scale, dark). Main thread in practice; the lock only makes a stray call from a
// worker safe.
std::mutex gSvgCacheMu;  // guards the two below
std::map<std::tuple<std::string, int, int, qreal, bool>, QImage> gSvgCache;
std::filesystem::path gDiskCacheFolder;  // empty: no disk cache

std::filesystem::path diskCacheFolder() {
  std::lock_guard lock(gSvgCacheMu);
  return gDiskCacheFolder;
}

// The disk cache's file for an image: a digest of everything that decides its pixels. The version word changes
// when the way images are drawn changes.
std::filesystem::path diskCacheFile(const std::filesystem::path& folder, const std::string& name, QSize size,
                                    qreal scale, bool dark, const QByteArray& fileDigest, const SvgSource& source) {
  std::string key = "images-v1\n" + name + "\n" + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                    "@" + std::to_string(qRound(scale * 1000)) + (dark ? " dark" : " light") + " own " +
                    std::to_string(source.ownSize.width()) + "x" + std::to_string(source.ownSize.height()) +
                    " colour " + std::to_string(source.color.rgba()) + "\n";
  key.append(fileDigest.constData(), static_cast<std::size_t>(fileDigest.size()));
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())), QCryptographicHash::Sha256);
  return folder / (digest.toHex().toStdString() + ".px");
}

// A cache file: the magic word, width and height in pixels, a 64-bit FNV-1a sum of the pixels (all little-endian),
// then the pixels as premultiplied ARGB, row after row with no padding. Raw pixels rather than PNG: decoding a PNG
// costs as much as the PNG file a start could have shipped instead, while these are copied in.
constexpr char kCacheMagic[8] = {'H', 'L', 'C', 'Y', 'P', 'X', '0', '1'};
constexpr qsizetype kCacheHeader = 8 + 4 + 4 + 8;

// FNV-1a over the pixels taken as 32-bit words (a pixel a step).
std::uint64_t pixelSum(const uchar* bytes, qsizetype n) {
  std::uint64_t h = 1469598103934665603ull;
  for (qsizetype i = 0; i + 4 <= n; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    h = (h ^ word) * 1099511628211ull;
  }
  return h;
}

template <class T>
void putLE(QByteArray& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

template <class T>
T getLE(const char* at) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<unsigned char>(at[i])) << (8 * i);
  return value;
}

// The cached picture when the file reads back whole: our header, the requested size (any size when none was asked
// for, the digest then fixing it) and pixels that match their sum. Null otherwise. The pixels are read straight
// into the image (unbuffered: no read buffer is set up for one read).
QImage readCached(const std::filesystem::path& file, QSize size, qreal scale) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return QImage();
  char header[kCacheHeader];
  if (in.read(header, kCacheHeader) != kCacheHeader || std::memcmp(header, kCacheMagic, sizeof kCacheMagic) != 0) {
    return QImage();
  }
  const auto width = getLE<std::uint32_t>(header + 8);
  const auto height = getLE<std::uint32_t>(header + 12);
  const auto sum = getLE<std::uint64_t>(header + 16);
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return QImage();
  const qsizetype pixels = qsizetype(width) * qsizetype(height) * 4;
  if (in.size() != kCacheHeader + pixels) return QImage();
  if (!size.isEmpty() &&
      QSize(int(width), int(height)) != QSize(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)))) {
    return QImage();
  }
  QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);  // rows of exactly width * 4 bytes
  if (image.isNull() || image.sizeInBytes() != pixels) return QImage();
  if (in.read(reinterpret_cast<char*>(image.bits()), pixels) != pixels) return QImage();
  if (pixelSum(image.constBits(), pixels) != sum) return QImage();
  image.setDevicePixelRatio(scale);
  return image;
}

// Writes the picture whole (a temporary file renamed into place) or not at all; failures only cost a redraw later.
void writeCached(const std::filesystem::path& file, const QImage& drawn) {
  const QImage image = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QByteArray out(kCacheMagic, 8);
  putLE<std::uint32_t>(out, std::uint32_t(image.width()));
  putLE<std::uint32_t>(out, std::uint32_t(image.height()));
  QByteArray pixels;
  pixels.reserve(qsizetype(image.width()) * image.height() * 4);
  for (int y = 0; y < image.height(); ++y) {
    pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
  }
  putLE<std::uint64_t>(out, pixelSum(reinterpret_cast<const uchar*>(pixels.constData()), pixels.size()));
  out.append(pixels);
  // The program's cache, like its other data: owner-only folders and files.
  std::error_code ec;
  if (!platform::createPrivateDirectories(file.parent_path(), ec)) return;
  QSaveFile save(QString::fromStdString(file.string()));
  if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size()) {
    save.cancelWriting();
    return;
  }
  save.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  save.commit();
}

// The SVG image drawn, or read back from the disk cache when it holds it. The cache file is named by the SVG
// file's digest from the manifest (so a hit reads no SVG), else by the digest of its bytes.
QImage drawSvg(const std::string& name, const SvgSource& source, QSize size, qreal scale, bool dark) {
  QByteArray svg;
  const auto folder = diskCacheFolder();
  std::filesystem::path file;
  if (!folder.empty()) {
    QByteArray digest = QByteArray::fromStdString(source.hash);
    if (digest.isEmpty()) {
      svg = svgBytes(source);
      if (svg.isEmpty()) return QImage();
      digest = QCryptographicHash::hash(svg, QCryptographicHash::Sha256).toHex();
    }
    file = diskCacheFile(folder, name, size, scale, dark, digest, source);
    if (QImage cached = readCached(file, size, scale); !cached.isNull()) return cached;
  }
  if (svg.isEmpty()) svg = svgBytes(source);
  if (svg.isEmpty()) return QImage();
  QImage drawn = renderSvg(svg, source, size, scale);
  if (!drawn.isNull() && !file.empty()) writeCached(file, drawn);
  return drawn;
}

}  // namespace

QImage KyImages::imageNamed(const std::string& name) {
  return imageNamed(name, QSize(), screenScale(), KyUtils::isDarkMode());
}

QImage KyImages::imageNamed(const std::string& name, QSize size, bool dark) {
  return imageNamed(name, size, screenScale(), dark);
}

qreal KyImages::screenScale() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1.0;
  return qMax<qreal>(1.0, qGuiApp->devicePixelRatio());
}

QImage KyImages::imageNamed(const std::string& name, QSize size, qreal scale, bool dark) {
  if (scale <= 0) scale = 1.0;
  auto it = imageTable().find(name);
  const std::string file = it != imageTable().end() ? it->second.file : name + ".png";
  // Only the named file: for a path that is not there, QImage would try it again with every image format's suffix
  // appended (loading each format's plugin to learn them) and could take "<file>.bmp" or the like in its place.
  const std::filesystem::path path = imagesFolder() / file;
  QImage img;
  if (hasFile(file) && img.load(QString::fromStdString(path.string()))) {
    if (size.isEmpty() && scale == 1.0) return img;
    const QSize pixels = (size.isEmpty() ? img.size() : size) * scale;
    img = img.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img.setDevicePixelRatio(scale);
    return img;
  }
  const auto key = std::make_tuple(name, size.width(), size.height(), scale, dark);
  {
    std::lock_guard lock(gSvgCacheMu);
    if (auto cached = gSvgCache.find(key); cached != gSvgCache.end()) return cached->second;
  }
  if (auto source = svgSource(name, dark)) {
    QImage drawn = drawSvg(name, *source, size, scale, dark);
    if (!drawn.isNull()) {
      std::lock_guard lock(gSvgCacheMu);
      gSvgCache.emplace(key, drawn);
      return drawn;
    }
  }
  if (it != imageTable().end() && it->second.draw) return it->second.draw();
  return QImage();
}

void KyImages::clearDrawnImages() {
  {
    std::lock_guard lock(gSvgCacheMu);
    gSvgCache.clear();
  }
  std::lock_guard lock(gManifestMu);
  gManifest.reset();  // read again, as a new process would
}

void KyImages::setDiskCacheFolder(const std::string& folder) {
  std::lock_guard lock(gSvgCacheMu);
  gDiskCacheFolder = folder;
}

std::string KyImages::diskCacheFolder() { return ::diskCacheFolder().string(); }

void KyImages::fillThroughMask(QPainter& painter, const QRect& rect, const std::string& maskName,
                               const QColor& material, const QMargins& caps) {
  if (rect.isEmpty()) return;
  const qreal scale = painter.device() ? qMax<qreal>(1.0, painter.device()->devicePixelRatioF()) : 1.0;
  struct Filled {
    QSize size;
    qreal scale = 0;
    QRgb material = 0;
    QMargins caps;
    QImage image;
  };
  static std::map<std::string, Filled> last;  // main thread only, as painting is
  Filled& filled = last[maskName];
  if (filled.image.isNull() || filled.size != rect.size() || filled.scale != scale ||
      filled.material != material.rgba() || filled.caps != caps) {
    const QImage mask = imageNamed(maskName, QSize(), scale, false);
    if (mask.isNull()) {
      painter.fillRect(rect, material);
      return;
    }
    QImage layer(rect.size() * scale, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
      QPainter p(&layer);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      qDrawBorderPixmap(&p, QRect(QPoint(0, 0), rect.size()), caps, QPixmap::fromImage(mask));
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(QRect(QPoint(0, 0), rect.size()), material);
    }
    filled = Filled{rect.size(), scale, material.rgba(), caps, layer};
  }
  painter.drawImage(rect.topLeft(), filled.image);
}

bool KyImages::hasImage(const std::string& name) {
  auto it = imageTable().find(name);
  const std::string file = it != imageTable().end() ? it->second.file : name + ".png";
  if (hasFile(file)) return true;
  auto source = svgSource(name, false);
  return source.has_value();
}
