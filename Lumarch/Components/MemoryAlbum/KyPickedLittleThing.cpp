/*
 * Builds albums of photos and videos from records in the key-value database, draws and caches
 * their covers, and keeps one list of album identifiers for each album type. An album is read by
 * checking its identifier against the list, validating its record, testing which files still
 * exist, turning the paths into file nodes and then models, and constructing the object from them.
 * Saving runs the other way: the album's files are flattened into two parallel arrays, the record
 * is stored under the album's uuid, and the uuid is listed. The lists in memory are guarded by
 * lock_, while the replaceable hooks have a mutex of their own. Lists are loaded before records of
 * the earlier format are converted, because the conversion adds to them.
 */
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include <pwd.h>
#include <unistd.h>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/QuickLook.h"
#include "platform/volumes/Volumes.h"

namespace fs = std::filesystem;

namespace {
// The earlier format's album list and per-type id lists.
constexpr const char* kEarlierListKey = "picked_little_thing_list";
constexpr const char* kEarlierTypeKeyPrefix = "kModifiedLittleThingKey_";
// load() builds one list for each of these. A type added here also needs a key in keyForType,
// since its list is read from and written back to that key.
constexpr std::uint64_t kTypes[] = {1, 2, 4, 8};

std::mutex gHooksMutex;  // guards the two hooks below
KyPickedLittleThing::SpecialDayName gSpecialDayName;
KyModifiedLittleThingCache::MountPoints gMountPoints;
// Zero means no override, so coverScale() asks the screen. Read and set under gHooksMutex too.
double gCoverScale = 0;

KyDatabaseManager& db() { return KyDatabaseManager::sharedDB(); }

// A missing key and a value that is not a string both come back as an empty string, which the
// constructor treats as "not given" and replaces with a fallback.
std::string nonEmptyString(const KyPickedLittleThing::Info& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return {};
  const auto* s = it->second.asString();
  return s ? *s : std::string();
}

// Empty when the key is missing or holds something other than a date, so that callers can go on to
// their next choice.
std::optional<platform::Date> dateValue(const KyPickedLittleThing::Info& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return it->second.asDate();
}

// The calendar day in the device's time zone, so one instant can give different days on
// differently set machines. localtime_r fills a local struct and shares no static buffer between
// threads.
std::tm localDay(platform::Date date) {
  const auto t = static_cast<std::time_t>(date.timeIntervalSince1970());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Read afresh on each call, so a disk mounted or removed since the last call is noticed.
std::vector<fs::path> systemMountPoints() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<fs::path> points;
  for (const auto& e : platform::volumes::parseMountInfo(text.str())) points.emplace_back(e.mountPoint);
  return points;
}

// The environment comes first, then the account of the effective user. An empty result makes
// isVolumePresent leave out the two folders that contain a user name.
std::string userName() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  return {};
}

// An empty array passes, since all_of holds for no elements; a value that is no array fails.
bool isStringArray(const platform::Value& v) {
  const auto* a = v.asArray();
  return a && std::all_of(a->begin(), a->end(), [](const auto& x) { return x.asString() != nullptr; });
}

bool isNumberArray(const platform::Value& v) {
  const auto* a = v.asArray();
  return a && std::all_of(a->begin(), a->end(), [](const auto& x) { return x.asUInt64().has_value(); });
}

// Elements that are not strings are skipped, which shifts the ones after them. Code that pairs the
// result with node types by index therefore has to check isStringArray first, as recordProblem
// does for stored records.
std::vector<std::string> strings(const platform::Value& v) {
  std::vector<std::string> out;
  if (const auto* a = v.asArray())
    for (const auto& x : *a)
      if (const auto* s = x.asString()) out.push_back(*s);
  return out;
}

// Gives one number for each element and skips none, so positions still match those of the paths.
std::vector<std::uint64_t> numbers(const platform::Value& v) {
  std::vector<std::uint64_t> out;
  if (const auto* a = v.asArray())
    for (const auto& x : *a) out.push_back(x.uint64Value());
  return out;
}

// A file that can be listed: its path and node type (1 image, 2 video).
struct StoredFile {
  std::string path;
  std::uint64_t type;
};

// "models" and "nodetypes" are parallel: entry i of one belongs to entry i of the other, so both
// must be filled in the same loop. "userAddingTime" is left out when the album has none, which
// recordProblem accepts.
platform::Value::Dictionary recordOf(const KyPickedLittleThing& album, const std::vector<StoredFile>& files) {
  platform::Value::Array models, nodetypes;
  for (const auto& f : files) {
    models.emplace_back(f.path);
    nodetypes.emplace_back(f.type);
  }
  platform::Value::Dictionary record;
  record["title"] = album.title();
  record["subTitle"] = album.subTitle();
  record["iNodeNumber"] = album.iNodeNumber();
  record["models"] = std::move(models);
  record["nodetypes"] = std::move(nodetypes);
  record["time"] = platform::Date::now().timeIntervalSince1970();
  if (album.userAddingTime()) record["userAddingTime"] = *album.userAddingTime();
  return record;
}
}  // namespace

// --- KyPickedLittleThing ---

KyPickedLittleThing::KyPickedLittleThing(Items images, std::string albumUUID, std::uint64_t albumType,
                                         const Info& albumInfo)
    : uuid_(std::move(albumUUID)), type_(albumType), images_(std::move(images)) {
  // The order of these steps matters: the title falls back on place_ and then date_, and the
  // subtitle on date_, so both must be set before them.
  place_ = nonEmptyString(albumInfo, "place");
  std::optional<platform::Date> date;
  // The first item's own date wins over the "date" of the info; the current time is the last
  // resort.
  if (!images_.empty() && images_.front()) date = images_.front()->originalDate();
  if (!date) date = dateValue(albumInfo, "date");
  date_ = date.value_or(platform::Date::now());
  userAddingTime_ = dateValue(albumInfo, "userAddingTime");
  title_ = nonEmptyString(albumInfo, "title");
  // Without a stored title, an album with a place is named after the place, and one without is
  // named after its date.
  if (title_.empty()) title_ = place_.empty() ? convertDateToFesstival(date_) : place_;
  subTitle_ = nonEmptyString(albumInfo, "subTitle");
  if (subTitle_.empty()) subTitle_ = convertDateToFesstival(date_);
  // A stored cover number wins even if no item matches it any more; the cover methods then fall
  // back on the first item. Without a stored number, the first image that has a file node becomes
  // the cover.
  if (auto it = albumInfo.find("iNodeNumber"); it != albumInfo.end() && it->second.asUInt64()) {
    iNodeNumber_ = *it->second.asUInt64();
  } else {
    for (const auto& m : images_) {
      if (!m || m->nodeType() != KyImageItemModel::kNodeTypeImage) continue;
      if (auto node = m->fileNode()) {
        iNodeNumber_ = node->iNodeNumber();
        break;
      }
    }
  }
}

// Identity is the uuid and the exact class. Two objects with the same uuid are equal even when
// their titles or items differ.
bool KyPickedLittleThing::isEqual(const KyPickedLittleThing& other) const {
  if (this == &other) return true;
  return typeid(*this) == typeid(other) && uuid_ == other.uuid_;
}

// The cache is updated before the notice goes out, so a listener that reads the album back does so
// after the save.
void KyPickedLittleThing::save() const {
  KyModifiedLittleThingCache::sharedCache().saveLittleThing(*this, type_);
  KyPickedCollectMemoryDataManager::sharedManager().notifyDataSourceChanged(false);
}

// Null entries on either side match nothing and stay. The cover number is not touched: if the
// cover itself is removed, the cover methods use the first remaining item.
void KyPickedLittleThing::removeImageModelArray(const Items& models) {
  std::erase_if(images_, [&](const auto& m) {
    return std::any_of(models.begin(), models.end(),
                       [&](const auto& r) { return m && r && m->isEqualToRecord(*r); });
  });
  save();
}

std::optional<platform::Date> KyPickedLittleThing::originalDate(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return std::nullopt;
  auto node = model->fileNode();
  if (!node) return std::nullopt;
  return node->originalDate();
}

platform::Date KyPickedLittleThing::orderTime() const { return orderTimeAt(platform::Date::now()); }

// A group-photo or person album sorts by the time the user added it, then by its cover's date. A
// place uses only the cover's date. Other types, and albums for which no date is found, get the
// passed time and so count as newest among past dates.
platform::Date KyPickedLittleThing::orderTimeAt(platform::Date now) const {
  std::optional<platform::Date> t;
  if (type_ == kTypePlace) {
    t = originalDate(coverItemModel());
  } else if (type_ == kTypeGroupPhotos || type_ == kTypePerson) {
    t = userAddingTime_ ? userAddingTime_ : originalDate(coverItemModel());
  }
  return t.value_or(now);
}

// Only file nodes are compared here, while coverFileItem also looks at video nodes. Without a
// match the first entry is returned, which may be null, and an empty album gives null.
std::shared_ptr<KyImageItemModel> KyPickedLittleThing::coverItemModel() const {
  for (const auto& m : images_) {
    if (!m) continue;
    if (auto node = m->fileNode(); node && node->iNodeNumber() == iNodeNumber_) return m;
  }
  return images_.empty() ? nullptr : images_.front();
}

// Each item's file node is tried before its video node. If no number matches, the first item
// serves as cover, with the same preference; the result can still be null.
std::shared_ptr<KyFileSystemItem> KyPickedLittleThing::coverFileItem() const {
  for (const auto& m : images_) {
    if (!m) continue;
    if (auto node = m->fileNode(); node && node->iNodeNumber() == iNodeNumber_) return node;
    if (auto node = m->videoNode(); node && node->iNodeNumber() == iNodeNumber_) return node;
  }
  if (images_.empty() || !images_.front()) return nullptr;
  if (auto node = images_.front()->fileNode()) return node;
  return images_.front()->videoNode();
}

std::vector<std::shared_ptr<KyPickedLittleThing>> KyPickedLittleThing::sortedByOrderTime(
    std::vector<std::shared_ptr<KyPickedLittleThing>> albums) {
  // Each album's time is taken once: a comparison that read the clock ("now" of types without a time) on every
  // call would not be a strict weak order and could scramble the sort.
  const auto now = platform::Date::now();
  std::vector<std::pair<double, std::shared_ptr<KyPickedLittleThing>>> keyed;
  keyed.reserve(albums.size());
  for (auto& a : albums) {
    // Null albums are dropped, so the result may be shorter than the input.
    if (!a) continue;
    // Taken in its own statement, because the next one moves the pointer out of a.
    const auto t = a->orderTimeAt(now);
    keyed.emplace_back(t.timeIntervalSince1970(), std::move(a));
  }
  // Newest first. Albums with equal times, such as several that fell back on now, keep the order
  // they came in.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<std::shared_ptr<KyPickedLittleThing>> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

// Inode number 42 gives "littleThingClips_42new2". Reading and storing list covers both go through
// this method; a different text in either place would make stored covers impossible to find.
std::string KyPickedLittleThing::imageItemKey(const KyFileSystemItem& node) {
  return "littleThingClips_" + std::to_string(node.iNodeNumber()) + "new2";
}

double KyPickedLittleThing::coverScale() {
  {
    // The lock covers only the test value and is released before the screen is asked.
    std::lock_guard lock(gHooksMutex);
    if (gCoverScale > 0) return gCoverScale;
  }
  const double s = KyScreenHelper::mainScreenScale();
  return s > 0 ? s : 1.0;
}

void KyPickedLittleThing::setCoverScaleForTesting(double scale) {
  std::lock_guard lock(gHooksMutex);
  gCoverScale = scale;
}

// Scales the image until it fills the frame and cuts what sticks out equally on both sides. Width
// and height are in points, and scale turns them into pixels. A null image, an empty frame, or a
// scale that is not positive (NaN included) gives an empty bitmap.
platform::Bitmap KyPickedLittleThing::renderCover(const platform::Bitmap& image, int width, int height, double scale) {
  if (image.isNull() || width <= 0 || height <= 0 || !(scale > 0)) return {};
  const double w = image.width, h = image.height;
  // Cover the frame: the relatively shorter side fits, the other overflows and is cut, centred.
  double dw, dh;
  // A 400 x 200 image in a 100 x 100 frame gives 2 > 4, which is false, so the height fits: dw =
  // 100 * 400 / 200 = 200 and dh = 100. The picture is twice as wide as the frame.
  if (h / height > w / width) {
    dw = width;
    dh = width * h / w;
  } else {
    dw = height * w / h;
    dh = height;
  }
  const int pw = static_cast<int>(std::lround(width * scale));
  const int ph = static_cast<int>(std::lround(height * scale));
  platform::Bitmap out;
  // The product is formed in 64 bits, so it cannot overflow int before it is compared with the
  // limit.
  if (pw <= 0 || ph <= 0 || static_cast<std::uint64_t>(pw) * ph > platform::kMaxBitmapPixels) return out;
  out.width = pw;
  out.height = ph;
  out.pixels.assign(static_cast<std::size_t>(pw) * ph * 4, 0);
  out.hasAlpha = image.hasAlpha;
  // Offsets are zero or negative, as the drawn picture is at least as large as the frame. In the
  // 400 x 200 example at scale 1, ox = (100 - 200) / 2 = -50 and sx = 400 / 200 = 2, so 100 source
  // columns are cut from each side.
  const double ox = (width - dw) / 2 * scale, oy = (height - dh) / 2 * scale;
  const double sx = w / (dw * scale), sy = h / (dh * scale);  // source pixels per canvas pixel
  // Bilinear sampling of premultiplied values, so that transparent edges do not bleed their colour.
  auto premul = [&](int x, int y, int c) {
    // Clamping repeats the border pixels. It is needed because enlarging reaches outside: with sx
    // = 0.5 and no offset, x = 0 maps to -0.25, whose left neighbour is column -1.
    const auto* p = image.pixel(std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1));
    return c == 3 ? static_cast<double>(p[3]) : p[c] * (p[3] / 255.0);
  };
  for (int y = 0; y < ph; ++y) {
    // Pixel centres lie at half coordinates, hence the added and subtracted 0.5. At equal size and
    // no offset, row y maps exactly to source row y and nothing is blurred.
    const double fy = (y + 0.5 - oy) * sy - 0.5;
    const int y0 = static_cast<int>(std::floor(fy));
    const double ty = fy - y0;
    for (int x = 0; x < pw; ++x) {
      const double fx = (x + 0.5 - ox) * sx - 0.5;
      const int x0 = static_cast<int>(std::floor(fx));
      const double tx = fx - x0;
      double v[4];
      for (int c = 0; c < 4; ++c) {
        const double top = premul(x0, y0, c) * (1 - tx) + premul(x0 + 1, y0, c) * tx;
        const double bottom = premul(x0, y0 + 1, c) * (1 - tx) + premul(x0 + 1, y0 + 1, c) * tx;
        v[c] = top * (1 - ty) + bottom * ty;
      }
      auto* q = out.pixel(x, y);
      // Handed out with straight alpha, as every picture of the image layer is.
      const double a = v[3];
      // Only the stored alpha is rounded; the colours below are divided by the exact value, which
      // avoids adding a rounding error to them.
      q[3] = static_cast<std::uint8_t>(std::clamp(std::lround(a), 0L, 255L));
      for (int c = 0; c < 3; ++c) {
        // Undoes the premultiplication. Halfway between opaque red and a fully transparent pixel,
        // red is 127.5 and alpha 127.5, so red returns to 255 with alpha 128. With zero alpha
        // there is no colour to recover, and the test prevents a division by zero.
        const double straight = a > 0 ? v[c] * 255.0 / a : 0;
        q[c] = static_cast<std::uint8_t>(std::clamp(std::lround(straight), 0L, 255L));
      }
    }
  }
  return out;
}

namespace {
// The cover image of a file covering width x height points, or empty when it cannot be decoded.
CGImagePtr renderFileCover(const fs::path& path, int width, int height, double scale) {
  auto reader = platform::ImageReader::createWithPath(path);
  // Both sizes are divisors below, so a zero must be turned away here.
  if (!reader || reader->width() <= 0 || reader->height() <= 0) return {};
  const double w = reader->width(), h = reader->height();
  // Decode only as large as the drawn picture needs (the longest drawn side in pixels).
  const double drawnLongest = (h / height > w / width) ? std::max(width * scale, width * h / w * scale)
                                                         : std::max(height * w / h * scale, height * scale);
  // The comparison above must match the one in renderCover, or the decoded size would not fit the
  // drawn one. For a 4000 x 2000 file in 100 x 100 points at scale 2, the drawn width is 100 * 2 *
  // 2 = 400 pixels, so decoding stops at 400 instead of 4000.
  platform::ThumbnailOptions options;
  options.maxPixelSize = static_cast<int>(std::ceil(drawnLongest));
  auto picture = reader->thumbnail(options);
  if (!picture) return {};
  auto cover = KyPickedLittleThing::renderCover(*picture, width, height, scale);
  return cover.isNull() ? CGImagePtr() : CGImagePtr::make(std::move(cover));
}
}  // namespace

// Looks in the cache only and never decodes, so an empty result can also mean that
// coverImageForList has not stored this cover yet.
CGImagePtr KyPickedLittleThing::cacheCoverImageForList() const {
  auto node = coverFileItem();
  if (!node) return {};
  return KyImageCache::sharedImageCache().imageFromCacheForFileItem(node, imageItemKey(*node));
}

CGImagePtr KyPickedLittleThing::coverImageForList() const {
  auto node = coverFileItem();
  if (!node) return {};
  const auto category = imageItemKey(*node);
  // The lookup comes first because a miss costs opening and decoding the file.
  if (auto cached = KyImageCache::sharedImageCache().imageFromCacheForFileItem(node, category)) return cached;
  CGImagePtr cover;
  if (std::dynamic_pointer_cast<KyFSImageItem>(node)) {
    cover = renderFileCover(node->fullPath(), kListCoverWidth, kListCoverHeight, coverScale());
  } else {
    // A movie: its first frame, at most 600 x 300 pixels.
    if (auto frame = platform::QuickLook::videoFrame(node->fullPath(), kListCoverWidth, 300))
      cover = CGImagePtr::make(std::move(*frame));
  }
  // Failures are not cached, so a file that could not be decoded is tried again on the next call.
  if (cover) KyImageCache::sharedImageCache().storeImage(cover, node, category);
  return cover;
}

// The small cover looks only at file nodes, so an album whose matching and first items have just a
// video node gets none. It has its own cache category, which keeps it apart from the larger list
// cover of the same file.
CGImagePtr KyPickedLittleThing::getCoverImage() const {
  std::shared_ptr<KyFileSystemItem> node;
  for (const auto& m : images_) {
    if (!m) continue;
    if (auto n = m->fileNode(); n && n->iNodeNumber() == iNodeNumber_) {
      node = n;
      break;
    }
  }
  if (!node && !images_.empty() && images_.front()) node = images_.front()->fileNode();
  if (!node) return {};
  if (auto cached = KyImageCache::sharedImageCache().imageFromCacheForFileItem(node, kSmallCoverCategory))
    return cached;
  auto cover = renderFileCover(node->fullPath(), kSmallCoverWidth, kSmallCoverHeight, coverScale());
  if (cover) KyImageCache::sharedImageCache().storeImage(cover, node, kSmallCoverCategory);
  return cover;
}

// An empty function removes the lookup, after which captions fall back on plain dates.
void KyPickedLittleThing::setSpecialDayName(SpecialDayName lookup) {
  std::lock_guard lock(gHooksMutex);
  gSpecialDayName = std::move(lookup);
}

// Unlike convertDateToFesstival, this returns an empty string when the date has no special name,
// so a caller can tell the two cases apart.
std::string KyPickedLittleThing::festivalCaption(platform::Date date) {
  SpecialDayName lookup;
  {
    std::lock_guard lock(gHooksMutex);
    // Copied under the lock and called after it is released, so the lookup may be slow, or call
    // setSpecialDayName itself, without a deadlock.
    lookup = gSpecialDayName;
  }
  auto name = lookup ? lookup(date) : std::nullopt;
  if (!name || name->empty()) return {};
  return std::to_string(localDay(date).tm_year + 1900) + "年" + *name;
}

std::string KyPickedLittleThing::convertDateToFesstival(platform::Date date) {
  SpecialDayName lookup;
  {
    std::lock_guard lock(gHooksMutex);
    lookup = gSpecialDayName;
  }
  const std::tm day = localDay(date);
  std::string text = std::to_string(day.tm_year + 1900) + "年";
  if (auto name = lookup ? lookup(date) : std::nullopt; name && !name->empty()) return text + *name;
  // tm_mon counts from zero and tm_year from 1900, so 124, 4 and 1 give "2024年5月1日".
  return text + std::to_string(day.tm_mon + 1) + "月" + std::to_string(day.tm_mday) + "日";
}

std::vector<std::shared_ptr<KyFileSystemItem>> KyPickedLittleThing::creatImageItemsWithFilePathArray(
    const std::vector<std::string>& paths, const std::vector<std::uint64_t>& types) {
  std::vector<std::shared_ptr<KyFileSystemItem>> nodes;
  nodes.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A type list shorter than the path list is allowed; paths beyond its end count as images.
    const std::uint64_t type = i < types.size() ? types[i] : KyImageItemModel::kNodeTypeImage;
    std::shared_ptr<KyFileSystemItem> node;
    if (type == KyImageItemModel::kNodeTypeVideo) node = KyFSVideoItem::createNewFileNodeWithURL(paths[i]);
    else if (type == KyImageItemModel::kNodeTypeImage) node = KyFSImageItem::createNewFileNodeWithURL(paths[i]);
    // A path with an unknown type, or one for which no node could be made, is dropped. The result
    // can be shorter than paths, so its indexes must not be used on them.
    if (!node) continue;
    if (paths[i].find(".photoslibrary") != std::string::npos) node->setIsPhotoLibraryFile(true);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

KyPickedLittleThing::Items KyPickedLittleThing::convertImageFileNodes2Models(
    const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes) {
  Items models;
  models.reserve(nodes.size());
  // Looked up in the order of their keys, so that each batch touches neighbouring keys of the store; the models
  // keep the nodes' order.
  std::vector<std::string> keys(nodes.size());
  std::vector<std::size_t> order(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    order[i] = i;
    if (nodes[i]) keys[i] = nodes[i]->iNodeIdentifier();
  }
  // order[k] is the original index of the k-th smallest key. Keys c, a, b give order 1, 2, 0; the
  // sorted batch then holds nodes 1, 2, 0, and the loop after the lookup puts found[0] back at
  // index 1.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::shared_ptr<KyFileSystemItem>> sorted(nodes.size());
  for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = nodes[order[k]];
  auto found = KyImageItemModel::recordsForNodes(sorted);
  std::vector<std::shared_ptr<KyImageItemModel>> records(nodes.size());
  // Relies on recordsForNodes answering with one entry per node, in the order given.
  for (std::size_t k = 0; k < order.size(); ++k) records[order[k]] = std::move(found[k]);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& node = nodes[i];
    auto& record = records[i];
    // A node without a record yields no model, so an album can hold fewer items than it has files.
    if (!record) continue;
    record->setNodeType(std::dynamic_pointer_cast<KyFSVideoItem>(node) ? KyImageItemModel::kNodeTypeVideo
                                                                        : KyImageItemModel::kNodeTypeImage);
    models.push_back(std::move(record));
  }
  return models;
}

KyPickedLittleThing::Items KyPickedLittleThing::convertImageFilePaths2Models(const std::vector<std::string>& paths,
                                                                             const std::vector<std::uint64_t>& types) {
  return convertImageFileNodes2Models(creatImageItemsWithFilePathArray(paths, types));
}

// --- KyModifiedLittleThingCache ---

KyModifiedLittleThingCache& KyModifiedLittleThingCache::sharedCache() {
  static KyModifiedLittleThingCache* cache = new KyModifiedLittleThingCache;  // lives for the process
  return *cache;
}

// This runs while sharedCache() is still initialising its static pointer. Nothing reached from
// here may call sharedCache(), as entering that initialisation again on the same thread is
// undefined.
KyModifiedLittleThingCache::KyModifiedLittleThingCache() { reloadForTesting(); }

// An empty result marks a type without a list. The conversion and saveLittleThing use that as
// their test for unknown types.
std::string KyModifiedLittleThingCache::keyForType(std::uint64_t type) {
  switch (type) {
    case KyPickedLittleThing::kTypePlace: return "kMemoryLocationPlacemarkKey_1";
    case KyPickedLittleThing::kTypeGroupPhotos: return "kModifiedLittleThingPeopleClusterKey_1";
    case KyPickedLittleThing::kTypePerson: return "kModifiedLittleThingPeopleKey_1";
    case KyPickedLittleThing::kTypeGoodImages: return "kModifiedLittleThingGoodImgsKey_1";
    default: return {};
  }
}

// load() must come first: addLittleThingID does nothing for a type whose list does not exist yet,
// and the conversion also reads the group-photo list.
void KyModifiedLittleThingCache::reloadForTesting() {
  load();
  convertEarlierAlbums();
}

void KyModifiedLittleThingCache::load() {
  std::lock_guard lock(lock_);
  littleThingIDSet_.clear();
  littleThingMap_.clear();
  for (std::uint64_t type : kTypes) {
    const auto key = keyForType(type);
    const auto stored = db().objectForKey(key);
    IDList ids;
    if (!stored.isNull() && !isStringArray(stored)) {
      // Kept aside, never overwritten: the readable identifiers go on, the stored value stays for recovery.
      KyLogError("album list %s is not a list of identifiers; kept as %s_unreadable", key.c_str(), key.c_str());
      db().syncSetObject(stored, key + "_unreadable");
    }
    // Repeated identifiers are dropped and the first place is kept, so A, B, A becomes A, B.
    for (auto& id : strings(stored))
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    const auto typeText = std::to_string(type);
    littleThingIDSet_[typeText] = std::move(ids);
    littleThingMap_[typeText] = key;
  }
}

// Must be called without lock_ held by the caller's own guard, since the list methods it uses take
// that lock themselves.
void KyModifiedLittleThingCache::convertEarlierAlbums() {
  // Identifiers of the earlier format: its album list (with adding times), its per-type lists, and the group-photo
  // list whose key did not change.
  std::map<std::string, double> addingTimes;
  std::vector<std::string> candidates;
  const auto earlierList = db().objectForKey(kEarlierListKey);
  if (const auto* entries = earlierList.asArray()) {
    for (const auto& e : *entries) {
      const auto uuid = e.valueForKey("uuid").stringValue();
      if (uuid.empty()) continue;
      candidates.push_back(uuid);
      if (auto t = e.valueForKey("userAddingTime").asDouble(); t && *t > 0) addingTimes[uuid] = *t;
    }
  }
  std::vector<std::string> earlierTypeKeys;
  // Covers the seven keys from 1 to 64, more than the four types that have a list today. An album
  // of another type cannot be converted and so keeps the earlier lists in place.
  for (std::uint64_t type = 1; type <= 64; type <<= 1) {
    const auto key = kEarlierTypeKeyPrefix + std::to_string(type);
    const auto ids = db().objectForKey(key);
    if (ids.isNull()) continue;
    earlierTypeKeys.push_back(key);
    for (auto& id : strings(ids)) candidates.push_back(std::move(id));
  }
  for (const auto& id : getLittleThingIDArray(KyPickedLittleThing::kTypeGroupPhotos).value_or(IDList{}))
    candidates.push_back(id);

  bool allConverted = true;
  for (const auto& uuid : candidates) {
    const auto record = db().objectForKey(uuid);
    const auto* d = record.asDictionary();
    // The same identifier can come from several lists. Once converted, its record has "models", so
    // a later occurrence is skipped here.
    if (!d || !d->contains("paths") || d->contains("models")) continue;  // not of the earlier format
    const auto type = record.valueForKey("type").uint64Value();
    const auto paths = record.valueForKey("paths");
    if (keyForType(type).empty() || !isStringArray(paths)) {
      KyLogError("album %s of the earlier format cannot be read (type %llu); left as it is", uuid.c_str(),
                 static_cast<unsigned long long>(type));
      allConverted = false;
      continue;
    }
    const auto info = record.valueForKey("info");
    platform::Value::Dictionary converted;
    converted["title"] = info.valueForKey("title").stringValue();
    converted["subTitle"] = info.valueForKey("subTitle").stringValue();
    if (!info.valueForKey("place").stringValue().empty()) converted["place"] = info.valueForKey("place").stringValue();
    const auto inodes = numbers(record.valueForKey("inodes"));
    // The first inode becomes the cover number. With none stored it is 0, and unless a file has
    // that number the cover falls back on the first item.
    converted["iNodeNumber"] = inodes.empty() ? std::uint64_t{0} : inodes.front();
    platform::Value::Array models, nodetypes;
    for (const auto& p : strings(paths)) {
      // The earlier format kept no node types: a video is told by its file name, as the folder scans do.
      models.emplace_back(p);
      nodetypes.emplace_back(static_cast<std::uint64_t>(LumarchPath::isSupportedVideoFile(p)
                                                            ? KyImageItemModel::kNodeTypeVideo
                                                            : KyImageItemModel::kNodeTypeImage));
    }
    converted["models"] = std::move(models);
    converted["nodetypes"] = std::move(nodetypes);
    converted["time"] = platform::Date::now().timeIntervalSince1970();
    if (auto t = addingTimes.find(uuid); t != addingTimes.end())
      converted["userAddingTime"] = platform::Date::fromTimeIntervalSince1970(t->second);
    // Written before anything of the earlier format goes, so that an interrupted conversion starts again.
    db().syncSetObject(platform::Value(std::move(converted)), uuid);
    addLittleThingID(uuid, type);
  }
  if (!allConverted) return;  // the earlier lists stay until every album in them could be converted
  if (!earlierList.isNull()) db().removeObjectForKey(kEarlierListKey);
  for (const auto& key : earlierTypeKeys) db().removeObjectForKey(key);
}

// Hands out a pointer into the map, so the caller must hold lock_ for as long as it uses it.
KyModifiedLittleThingCache::IDList* KyModifiedLittleThingCache::listFor(std::uint64_t type) {
  auto it = littleThingIDSet_.find(std::to_string(type));
  return it == littleThingIDSet_.end() ? nullptr : &it->second;
}

void KyModifiedLittleThingCache::writeList(std::uint64_t type, const IDList& ids) {
  platform::Value::Array copy(ids.begin(), ids.end());
  // Written at once: the list is the only copy of which albums exist, and a restart must find it.
  db().syncSetObject(platform::Value(std::move(copy)), littleThingMap_[std::to_string(type)]);
}

// Returns a copy, which callers can walk without the lock. No value means an unknown type; an
// empty list means a known type without albums.
std::optional<KyModifiedLittleThingCache::IDList> KyModifiedLittleThingCache::getLittleThingIDArray(
    std::uint64_t type) const {
  std::lock_guard lock(lock_);
  auto it = littleThingIDSet_.find(std::to_string(type));
  if (it == littleThingIDSet_.end()) return std::nullopt;
  return it->second;
}

bool KyModifiedLittleThingCache::isExistLittleThingID(const std::string& uuid, std::uint64_t type) const {
  std::lock_guard lock(lock_);
  auto it = littleThingIDSet_.find(std::to_string(type));
  return it != littleThingIDSet_.end() && std::find(it->second.begin(), it->second.end(), uuid) != it->second.end();
}

void KyModifiedLittleThingCache::addLittleThingID(const std::string& uuid, std::uint64_t type) {
  std::lock_guard lock(lock_);
  auto* ids = listFor(type);
  if (!ids || std::find(ids->begin(), ids->end(), uuid) != ids->end()) return;
  ids->push_back(uuid);
  writeList(type, *ids);
}

void KyModifiedLittleThingCache::deleteLittleThingID(const std::string& uuid, std::uint64_t type) {
  std::lock_guard lock(lock_);
  auto* ids = listFor(type);
  if (!ids) return;
  std::erase(*ids, uuid);
  // A deleted place stays listed, moved to the end, and its record shrinks to a marker. That way a
  // deleted place can still be told from one that was never stored.
  if (type == KyPickedLittleThing::kTypePlace) {
    ids->push_back(uuid);
    writeList(type, *ids);
    platform::Value::Dictionary hidden;
    hidden["hidden"] = std::int32_t{1};
    db().syncSetObject(platform::Value(std::move(hidden)), uuid);
  } else {
    // The list is written before the record goes. If the process stops in between, an unlisted
    // record is left over, which getLittleThing ignores, rather than a listed identifier without a
    // record.
    writeList(type, *ids);
    db().removeObjectForKey(uuid);
  }
}

std::optional<KyPickedLittleThing::Info> KyModifiedLittleThingCache::getLittleThingInfo(const std::string& uuid,
                                                                                     std::uint64_t type) const {
  if (!isExistLittleThingID(uuid, type)) return std::nullopt;
  const auto record = db().objectForKey(uuid);
  const auto* d = record.asDictionary();
  if (!d) return std::nullopt;
  return *d;
}

bool KyModifiedLittleThingCache::isHiddenRecord(const platform::Value& record) {
  const auto* d = record.asDictionary();
  // The marker must be the only key. A record with other content is not taken for a deleted album,
  // whatever its "hidden" says.
  return d && d->size() == 1 && record.valueForKey("hidden").int64Value() == 1;
}

// Returns the first reason a record cannot be used, or nothing when it can. "models" is required,
// though it may be empty; the other keys may be missing but must have the right type when present.
std::optional<std::string> KyModifiedLittleThingCache::recordProblem(const platform::Value& record) {
  const auto* d = record.asDictionary();
  if (!d) return "the record is not a dictionary";
  if (isHiddenRecord(record)) return "the album was deleted (hidden marker)";
  const auto models = record.valueForKey("models");
  if (!isStringArray(models)) return "\"models\" is not a list of paths";
  const auto nodetypes = record.valueForKey("nodetypes");
  if (!nodetypes.isNull() && !isNumberArray(nodetypes)) return "\"nodetypes\" is not a list of numbers";
  for (const char* key : {"title", "subTitle"}) {
    const auto v = record.valueForKey(key);
    if (!v.isNull() && !v.asString()) return std::string("\"") + key + "\" is not a text";
  }
  if (const auto v = record.valueForKey("iNodeNumber"); !v.isNull() && !v.asUInt64())
    return "\"iNodeNumber\" is not a number";
  if (const auto v = record.valueForKey("userAddingTime"); !v.isNull() && !v.asDate())
    return "\"userAddingTime\" is not a date";
  return std::nullopt;
}

void KyModifiedLittleThingCache::setMountPointsForTesting(MountPoints mountPoints) {
  std::lock_guard lock(gHooksMutex);
  gMountPoints = std::move(mountPoints);
}

// Tells whether a missing file is really gone or its disk is just not mounted. Only paths below
// the usual mount folders are tested; any other path counts as present.
bool KyModifiedLittleThingCache::isVolumePresent(const fs::path& path) {
  const auto p = path.lexically_normal();
  std::vector<fs::path> bases;
  if (const auto user = userName(); !user.empty()) {
    bases.push_back(fs::path("/media") / user);
    bases.push_back(fs::path("/run/media") / user);
  }
  bases.emplace_back("/mnt");
  for (const auto& base : bases) {
    // For /mnt/disk/a.jpg and the base /mnt this is disk/a.jpg, so the volume looked for is
    // /mnt/disk. A path outside the base starts with "..", and the base itself gives "."; neither
    // names a volume.
    const auto rel = p.lexically_relative(base);
    if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") continue;
    const fs::path volume = base / *rel.begin();
    MountPoints points;
    {
      std::lock_guard lock(gHooksMutex);
      points = gMountPoints;
    }
    const auto mounted = points ? points() : systemMountPoints();
    return std::find(mounted.begin(), mounted.end(), volume) != mounted.end();
  }
  return true;
}

void KyModifiedLittleThingCache::saveLittleThing(const KyPickedLittleThing& album, std::uint64_t type) {
  if (keyForType(type).empty()) {
    KyLogError("album %s not saved: type %llu has no list", album.uuid().c_str(),
               static_cast<unsigned long long>(type));
    return;
  }
  std::vector<StoredFile> files;
  // Place records are stored with empty file arrays, because their items are not restored from the
  // record.
  if (type != KyPickedLittleThing::kTypePlace) {
    for (const auto& m : album.imageModels()) {
      if (!m) continue;
      if (auto node = m->fileNode(); node && !node->fullPathText().empty())
        files.push_back({node->fullPathText(), m->nodeType()});
      if (auto node = m->videoNode(); node && !node->fullPathText().empty())
        files.push_back({node->fullPathText(), m->nodeType()});
    }
    // Files on a disk that is away are not among the shown items; they stay in the record until it returns.
    const auto stored = db().objectForKey(album.uuid());
    // An absent, damaged or hidden record has no paths worth carrying over, so only the album's
    // own files are written.
    if (!recordProblem(stored)) {
      const auto paths = strings(stored.valueForKey("models"));
      const auto types = numbers(stored.valueForKey("nodetypes"));
      for (std::size_t i = 0; i < paths.size(); ++i) {
        const bool listed = std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.path == paths[i]; });
        // Paths that are neither in the album nor on an absent disk are dropped, which is how
        // removed files leave the record. Paths that are kept go to the end, after the shown
        // files.
        if (!listed && !isVolumePresent(paths[i]))
          files.push_back({paths[i], i < types.size() ? types[i] : std::uint64_t{KyImageItemModel::kNodeTypeImage}});
      }
    }
  }
  // The record goes in before the identifier is listed, because getLittleThing deletes a listed
  // identifier that has no record.
  db().setObject(platform::Value(recordOf(album, files)), album.uuid());
  addLittleThingID(album.uuid(), type);
}

std::shared_ptr<KyPickedLittleThing> KyModifiedLittleThingCache::getLittleThing(const std::string& uuid,
                                                                                std::uint64_t type) {
  // A place memory's items come from the pipeline; its record only holds titles, cover and the hidden marker.
  if (type == KyPickedLittleThing::kTypePlace || !isExistLittleThingID(uuid, type)) return nullptr;
  const auto record = db().objectForKey(uuid);
  if (record.isNull()) {
    deleteLittleThingID(uuid, type);
    return nullptr;
  }
  // Unlike a missing record, an unusable one is not deleted. Only damaged records are logged, as a
  // hidden marker is an expected state.
  if (auto problem = recordProblem(record)) {
    if (!isHiddenRecord(record))
      KyLogError("album %s not shown: %s; the record is kept", uuid.c_str(), problem->c_str());
    return nullptr;
  }
  const auto paths = strings(record.valueForKey("models"));
  const auto types = numbers(record.valueForKey("nodetypes"));
  std::vector<std::string> shown;
  std::vector<std::uint64_t> shownTypes;
  std::size_t away = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::error_code ec;
    // The error_code form does not throw; a check that fails counts as a missing file.
    if (!fs::exists(paths[i], ec)) {
      if (!isVolumePresent(paths[i])) ++away;
      continue;
    }
    shown.push_back(paths[i]);
    // Types are missing only at the end of a short list, so the surviving typed paths stay a prefix.
    if (i < types.size()) shownTypes.push_back(types[i]);
  }
  if (shown.empty()) {
    // An album is deleted only if none of its files is on an absent disk. Otherwise it is merely
    // not shown now and can return with the disk.
    if (away == 0) deleteLittleThingID(uuid, type);
    return nullptr;
  }
  auto items = KyPickedLittleThing::convertImageFilePaths2Models(shown, shownTypes);
  auto album = std::make_shared<KyPickedLittleThing>(std::move(items), uuid, type, *record.asDictionary());
  // True when some file is missing although its volume is present. With five paths, three found
  // and one away, 3 + 1 < 5, so the record is rewritten; saveLittleThing takes the away path from
  // the stored record, and only the lost one disappears.
  if (shown.size() + away < paths.size()) saveLittleThing(*album, type);
  return album;
}
