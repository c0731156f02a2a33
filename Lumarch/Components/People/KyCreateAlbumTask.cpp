#include "Lumarch/Components/People/KyCreateAlbumTask.h"

#include <cstdio>
#include <map>
#include <random>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "platform/foundation/Date.h"

namespace {

constexpr const char* kPersonTitles[] = {"身影留念", "人像专辑", "熟悉的人物", "精选人物相册"};
constexpr const char* kGoodTitles[] = {"收集美好", "美图留念", "我的美图", "好图收藏"};

bool largeEnough(KyImageItemModel& m) {
  const auto [w, h] = m.imageSize();
  return w >= KyCreateAlbumTask::kMinSide && h >= KyCreateAlbumTask::kMinSide;
}

std::string pick(const char* const* titles, std::size_t n) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  return titles[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)];
}

}  // namespace

void KyCreateAlbumTask::setPerson(Person person) {
  type_ = 4;
  person_ = std::move(person);
}

void KyCreateAlbumTask::setImageModels(KyPersonImages items) {
  type_ = 8;
  items_ = std::move(items);
}

std::string KyCreateAlbumTask::personAlbumUUID(std::uint64_t resultVersion, std::int64_t label) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "KyFacekey_People_%ld_%ld", static_cast<long>(resultVersion), static_cast<long>(label));
  return buf;
}

std::string KyCreateAlbumTask::goodImagesAlbumUUID(double secondsSince1970) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "KyGoodImgs_%ld", static_cast<long>(secondsSince1970));
  return buf;
}

void KyCreateAlbumTask::run(const KyPersonAlbumPass::Similar& similar, std::optional<double> nowSince1970) {
  status_ = kCreating;
  Status final = kNotEnough;
  if (type_ == 4) {
    if (person_.images.size() < 2) progress_ = 100;
    else final = savePersonAlbum(similar) ? kCreated : kNoSuitableSize;
  } else if (type_ == 8) {
    if (items_.size() < 2) progress_ = 100;
    else final = saveGoodImgsAlbum(nowSince1970.value_or(platform::Date::now().timeIntervalSince1970()))
                     ? kCreated
                     : kNoSuitableSize;
  }
  status_ = final;  // last: the counts and the album are final before the sheet reads them
}

bool KyCreateAlbumTask::savePersonAlbum(const KyPersonAlbumPass::Similar& similar) {
  KyPersonImages candidates;
  for (const auto& m : person_.images)
    if (m && largeEnough(*m)) candidates.push_back(m);
  std::vector<std::string> paths;
  for (const auto& m : candidates) paths.push_back(m->filePath().string());
  auto progress = [this](double p) { progress_ = std::min(100.0, p); };
  const auto kept = similar ? KyPersonAlbumPass::dropNearDuplicates(paths, similar, cancelled_, progress)
                            : KyPersonAlbumPass::dropNearDuplicates(paths, cancelled_, progress);
  progress_ = 100;
  KyPersonImages records;
  if (kept) {
    std::map<std::string, int> wanted;
    for (const auto& p : *kept) ++wanted[p];
    for (const auto& m : candidates)
      if (auto it = wanted.find(m->filePath().string()); it != wanted.end() && it->second > 0) {
        --it->second;
        records.push_back(m);
      }
  }
  images_ = static_cast<std::int64_t>(records.size());
  videos_ = 0;
  if (records.size() < 2) return false;
  std::optional<std::string> name = person_.displayName;
  if (name && name->empty()) name.reset();
  return handOver(std::move(records), personAlbumUUID(person_.resultVersion, person_.label), 4, name, kPersonTitles,
                  std::size(kPersonTitles));
}

bool KyCreateAlbumTask::saveGoodImgsAlbum(double now) {
  images_ = 0;
  videos_ = 0;
  KyPersonImages kept;
  const double step = items_.empty() ? 100.0 : static_cast<double>(100.0f / static_cast<float>(items_.size()));
  for (const auto& m : items_) {
    if (m && largeEnough(*m)) {
      kept.push_back(m);
      ++images_;
    } else if (m && m->nodeType() == KyImageItemModel::kNodeTypeVideo) {
      kept.push_back(m);
      ++videos_;
    }
    progress_ = std::min(100.0, progress_.load() + step);
  }
  progress_ = 100;
  if (kept.size() < 2) return false;
  // A good-images album always gets a new random title.
  return handOver(std::move(kept), goodImagesAlbumUUID(now), 8, pick(kGoodTitles, std::size(kGoodTitles)), kGoodTitles,
                  std::size(kGoodTitles));
}

bool KyCreateAlbumTask::handOver(KyPersonImages kept, std::string uuid, std::uint64_t type,
                                 std::optional<std::string> title, const char* const* defaults,
                                 std::size_t defaultCount) {
  auto& cache = KyModifiedLittleThingCache::sharedCache();
  auto info = cache.getLittleThingInfo(uuid, type).value_or(KyPickedLittleThing::Info{});
  if (!title) {
    auto stored = info.find("title");
    const auto* text = stored != info.end() ? stored->second.asString() : nullptr;
    if (text && !text->empty()) title = *text;
    else title = pick(defaults, defaultCount);
  }
  info["title"] = *title;
  // A cancelled sheet hands nothing over: the user asked for no album.
  if (cancelled_) return false;
  auto album = std::make_shared<KyPickedLittleThing>(std::move(kept), uuid, type, std::move(info));
  KyPickedCollectMemoryDataManager::sharedManager().addLittleThing(album);
  album->save();
  cache.addLittleThingID(uuid, type);
  album_ = album;  // the manager announced the change (adding and saving)
  return true;
}

std::string KyCreateAlbumTask::summaryText() const {
  const auto images = imageModelCount(), videos = videoModelCount();
  if (images == 0 && videos == 0) return {};
  std::string s = "共精选";
  char buf[48];
  if (images > 0) {
    std::snprintf(buf, sizeof buf, "照片%ld张", static_cast<long>(images));
    s += buf;
  }
  if (videos > 0) {
    std::snprintf(buf, sizeof buf, "视频%ld个", static_cast<long>(videos));
    s += buf;
  }
  return s + "，请前往精选集查看";
}

std::string KyCreateAlbumTask::errorText() const {
  return status() == kNoSuitableSize ? "找不到合适尺寸的照片，请重新选择" : "没有足够数量的照片，请重新选择";
}
