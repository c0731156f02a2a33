/*
 * Reads the play-style property list into a map of styles, an order of ids and a default id, and
 * turns a style id into file paths. The paths it hands out, and that of the list itself, go
 * through pathForCMSResource, which prefers an existing file in the downloaded folder and
 * otherwise names the one in the resource folder. allDatasInit rebuilds map, order and default
 * together. The pack callbacks only queue that rebuild on the main queue, with a notification
 * after it.
 */
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"

#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "platform/data/PropertyList.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Bundle.h"

namespace fs = std::filesystem;

namespace {

// True when `path` (which exists) stays inside `root` once its links are followed.
bool resolvesInside(const fs::path& path, const fs::path& root) {
  // Both sides are made canonical first, so a link on the way to the root does not count against
  // the file. Components are compared whole, not as text: /a/pack2/x is not taken to lie inside
  // /a/pack. An error on either side counts as outside.
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path realRoot = fs::weakly_canonical(root, ec);
  if (ec) return false;
  auto r = realRoot.begin();
  auto p = real.begin();
  for (; r != realRoot.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == real.end() || *p != *r) return false;
  }
  return true;
}

// A value of another type, a number for instance, is not converted but gives nullopt, so callers
// treat it like an absent one.
std::optional<std::string> stringForKey(const platform::Value& dictionary, std::string_view key) {
  const platform::Value& v = dictionary.valueForKey(key);
  if (!v.isString()) return std::nullopt;
  return v.stringValue();
}

}  // namespace

// Asks the shared list, whichever list this style was read from. The result is empty when the
// shared list has no style of that id.
std::string KySlideShowEffectData::coverImageFilePath() const {
  return KySlideShowEffectDefaultDatas::sharedInstance().imageFilePathWithAnimateType(playStyle());
}

KySlideShowEffectDefaultDatas& KySlideShowEffectDefaultDatas::sharedInstance() {
  // Made once, kept for the process: the resource service may call the host until the end.
  static KySlideShowEffectDefaultDatas* shared = [] {
    const auto pull = KySetting::pullResourcesPath();
    // Without a pull path the folder stays empty, which pathForCMSResource takes to mean that
    // there is no pack.
    fs::path downloaded = pull ? fs::path(*pull) / kDownloadFolderName : fs::path();
    return new KySlideShowEffectDefaultDatas(std::move(downloaded), platform::Bundle::main().resourcePath());
  }();
  return *shared;
}

void KySlideShowEffectDefaultDatas::registerAsResourceHost() {
  HoxResourceHostFactory::registerHost(HoxResourceHostFactory::kSlideStoryStyleType,
                                       HoxResourceHostFactory::kSlideStoryStyleName,
                                       [] { return static_cast<HoxResourceHost*>(&sharedInstance()); });
}

KySlideShowEffectDefaultDatas::KySlideShowEffectDefaultDatas(fs::path downloadedFolder, fs::path resourceFolder)
    : downloadedFolder_(std::move(downloadedFolder)), resourceFolder_(std::move(resourceFolder)) {
  allDatasInit();
}

void KySlideShowEffectDefaultDatas::setFoldersForTesting(fs::path downloadedFolder, fs::path resourceFolder) {
  downloadedFolder_ = std::move(downloadedFolder);
  resourceFolder_ = std::move(resourceFolder);
  allDatasInit();
}

bool KySlideShowEffectDefaultDatas::isContainedRelativePath(const std::string& relativePath) {
  // Judges the text alone, without touching the disk. A ".." step is refused even where the path
  // would stay inside, as in s/../a, while a name such as a..b passes because steps are compared
  // whole.
  if (relativePath.empty()) return false;
  const fs::path p(relativePath);
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

std::string KySlideShowEffectDefaultDatas::pathForCMSResource(const std::string& relativePath) const {
  if (!isContainedRelativePath(relativePath)) return {};
  if (!downloadedFolder_.empty()) {
    const fs::path candidate = downloadedFolder_ / relativePath;
    // exists follows links and reports a dangling one as absent. It has to come before
    // resolvesInside, because weakly_canonical also accepts paths that do not exist.
    std::error_code ec;
    // A downloaded file that links out of the pack is not taken: the program's own file stands in for it.
    if (fs::exists(candidate, ec) && resolvesInside(candidate, downloadedFolder_)) return candidate.string();
  }
  return (resourceFolder_ / relativePath).string();
}

void KySlideShowEffectDefaultDatas::allDatasInit() {
  // Cleared before the read, so a reload that fails leaves an empty list and not the previous one.
  cache_.clear();
  dataOrder_.clear();
  defaultSelectedId_.reset();

  platform::Value root;
  // The list is looked up like the other files, so a pack's list replaces the program's list
  // whole; the two are not merged.
  const std::string plistPath = pathForCMSResource(kPlistName);
  platform::Error error;
  if (auto read = platform::PropertyList::readFile(plistPath, &error)) {
    root = std::move(*read);
  } else {
    KyLogWarn("slide show: no play styles from %s", plistPath.c_str());
  }

  std::vector<std::int64_t> order;
  const platform::Value& content = root.valueForKey("content");
  for (std::size_t i = 0; i < content.size(); ++i) {
    const platform::Value& entry = content.at(i);
    const auto id = entry.valueForKey("id").asInt64();
    // An entry without an id cannot be keyed; one whose folder or music leaves the roots cannot be used.
    if (!id) {
      KyLogWarn("slide show: play style entry %zu has no id; skipped", i);
      continue;
    }
    const auto folder = stringForKey(entry, "template_path");
    const auto music = stringForKey(entry, "music_path");
    // The folder is required, and an empty one fails the containment check. Music may be missing
    // or empty, which gives a style without music.
    if (!folder || !isContainedRelativePath(*folder) || (music && !music->empty() && !isContainedRelativePath(*music))) {
      KyLogWarn("slide show: play style %lld names a file outside its folder; skipped", static_cast<long long>(*id));
      continue;
    }
    KySlideShowEffectData style;
    style.setIdentifier(*id);
    style.setTitle(stringForKey(entry, "title").value_or(""));
    style.setTemplatePath(*folder);
    style.setMusicPath(music.value_or(""));
    // The order takes the id at each occurrence while the map keeps one style per id: entries 5,
    // 6, 5 give three positions but two styles, and both 5s show the later entry.
    order.push_back(*id);
    cache_[*id] = std::move(style);
  }

  // The named default counts only if its entry survived the loop. With styles 7 and 8 and a
  // default of 99 the first, 7, is taken; with no styles the default stays unset.
  const auto wanted = root.valueForKey("defaultSelected").asInt64();
  if (wanted && cache_.count(*wanted)) {
    defaultSelectedId_ = *wanted;
  } else if (!order.empty()) {
    defaultSelectedId_ = order.front();
  }
  dataOrder_ = std::move(order);
}

std::vector<KySlideShowEffectData> KySlideShowEffectDefaultDatas::allEffectDatas() const {
  std::vector<KySlideShowEffectData> out;
  for (const auto id : dataOrder_)
    if (const auto* style = effectData(id)) out.push_back(*style);
  return out;
}

const KySlideShowEffectData* KySlideShowEffectDefaultDatas::defaultSelectedData() const {
  return defaultSelectedId_ ? effectData(*defaultSelectedId_) : nullptr;
}

// The pointer leads into cache_ and is valid only until the next allDatasInit, which clears the
// map. Copy the style to keep it longer.
const KySlideShowEffectData* KySlideShowEffectDefaultDatas::effectData(std::int64_t identifier) const {
  const auto it = cache_.find(identifier);
  return it == cache_.end() ? nullptr : &it->second;
}

std::int64_t KySlideShowEffectDefaultDatas::effectiveAnimateTypeForType(std::int64_t type) const {
  // With styles 1 and 1401 and default 1401, type 1 stays 1 and 9999 becomes 1401. The 0 given for
  // an empty list names no style, so path lookups with it return an empty string.
  if (cache_.count(type)) return type;
  return defaultSelectedId_.value_or(0);
}

std::string KySlideShowEffectDefaultDatas::styleFilePath(std::int64_t type, const std::string& fileName) const {
  const auto* style = effectData(type);
  // An empty file name is stopped here because joining it would yield the folder's own path; a
  // style without music ends up at this check.
  if (!style || fileName.empty()) return {};
  // Folder and file are joined before the lookup, so s/b/m.m4a and s/b/template.json may be found
  // in different roots.
  return pathForCMSResource(style->templatePath() + "/" + fileName);
}

std::string KySlideShowEffectDefaultDatas::templateFilePathWithAnimateType(std::int64_t type) const {
  return styleFilePath(type, "template.json");
}

std::string KySlideShowEffectDefaultDatas::filterFilePathWithAnimateType(std::int64_t type) const {
  const auto* style = effectData(type);
  return style ? styleFilePath(type, style->filterPath()) : std::string();
}

std::string KySlideShowEffectDefaultDatas::musicFilePathWithAnimateType(std::int64_t type) const {
  const auto* style = effectData(type);
  return style ? styleFilePath(type, style->musicPath()) : std::string();
}

std::string KySlideShowEffectDefaultDatas::imageFilePathWithAnimateType(std::int64_t type) const {
  const auto* style = effectData(type);
  return style ? styleFilePath(type, style->imagePath()) : std::string();
}

void KySlideShowEffectDefaultDatas::updateDataFromCMSResource() {
  // The host calls may come from any thread and the members have no lock, so the rebuild is moved
  // to the main queue. The post follows the reload so that observers find the new styles. The
  // block does not own the list, which must outlive it; the shared one is never deleted.
  platform::DispatchQueue::main().async([this] {
    allDatasInit();
    platform::NotificationCenter::defaultCenter().post(KySlideStoryStyleCMSDataDidChanged);
  });
}

void KySlideShowEffectDefaultDatas::enableResourceItem(const std::shared_ptr<HoxResourceItem>& /*item*/) {
  // The item is ignored because the roots are fixed: the reload takes whatever the downloaded
  // folder holds when the main queue gets to it.
  updateDataFromCMSResource();
}

void KySlideShowEffectDefaultDatas::replaceOldResourceItem(const std::shared_ptr<HoxResourceItem>& /*oldItem*/,
                                                          const std::shared_ptr<HoxResourceItem>& /*newItem*/) {
  updateDataFromCMSResource();
}
