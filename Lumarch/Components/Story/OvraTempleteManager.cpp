#include "Lumarch/Components/Story/OvraTempleteManager.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Story/OvraMusicItem.h"
#include "Lumarch/Components/Story/OvraStoryMission.h"
#include "Lumarch/Components/Story/OvraStoryPlayer.h"
#include "platform/data/PropertyList.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/system/Bundle.h"
#include "platform/system/SearchPaths.h"
#include "platform/system/ZipReader.h"

namespace fs = std::filesystem;

namespace {

struct InnerTemplate {
  const char* id;
  const char* name;
  const char* musicId;
  std::int64_t version;
  std::int64_t width;
  std::int64_t height;
  const char* folder;
};

constexpr InnerTemplate kInnerTemplates[] = {
    {"1", "原片", "108986287", 1, 1080, 1440, "original"},
    {"1401", "光阴故事", "102295896", 3, 1280, 720, "guangyingushi"},
    {"1408", "记忆扉页", "95488", 1, 1080, 1440, "zhaopiansizhi"},
    {"1405", "浪花朵朵", "662438", 5, 1280, 720, "langhuaduoduo"},
    {"1404", "彩色旋涡", "1322862", 7, 1080, 1440, "caisexuanwo"},
};

std::optional<std::string> optionalString(const platform::Value& dictionary, std::string_view key) {
  const platform::Value& value = dictionary.valueForKey(key);
  if (const std::string* s = value.asString()) return *s;
  return std::nullopt;
}

// The id as text: a stored string, or a stored number written out.
std::optional<std::string> idText(const platform::Value& value) {
  if (const std::string* s = value.asString()) return *s;
  if (value.isUnsignedInteger()) return std::to_string(value.uint64Value());
  if (value.isInteger()) return std::to_string(value.int64Value());
  if (value.isReal()) {
    const double d = value.doubleValue();
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return std::to_string(static_cast<std::int64_t>(d));
    return std::to_string(d);
  }
  return std::nullopt;
}

// Moves everything in `source` into `target`: folders merge with folders of the same name, anything else replaces
// what has its name. A failed move is logged and does not stop the others.
void mergeInto(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(source, ec)) {
    const fs::path to = target / item.path().filename();
    std::error_code statusEc;
    const auto from = item.symlink_status(statusEc);
    const auto there = fs::symlink_status(to, statusEc);  // not_found (with an error code) when nothing is there
    if (fs::is_directory(from) && fs::is_directory(there)) {
      mergeInto(item.path(), to);
      continue;
    }
    std::error_code moveEc;
    if (there.type() != fs::file_type::not_found) fs::remove_all(to, moveEc);
    if (!moveEc) fs::rename(item.path(), to, moveEc);
    if (moveEc) KyLogWarn("Cannot move %s to %s: %s", item.path().c_str(), to.c_str(), moveEc.message().c_str());
  }
}

}  // namespace

OvraTempleteManager& OvraTempleteManager::sharedInstance() {
  static OvraTempleteManager* const manager =
      new OvraTempleteManager(platform::Bundle::main().resourcePath(), defaultTemplateFolder());
  return *manager;
}

void OvraTempleteManager::installHooks() {
  OvraStoryBridge::setCaptionTextsProvider([] { return sharedInstance().captionTexts(); });
  OvraMusicItem::setTemplateLookup([](const std::string& id) -> std::optional<OvraMusicItem::TemplateInfo> {
    const OvraTemplateDataPtr entry = sharedInstance().templeteWithId(id);
    if (!entry) return std::nullopt;
    return OvraMusicItem::TemplateInfo{entry->name, entry->path};
  });
  OvraStoryMission::setStoryFactsReader(&OvraStoryMission::storyFactsOf);
}

fs::path OvraTempleteManager::defaultTemplateFolder() {
  return platform::SearchPaths::cacheHome().value_or(fs::temp_directory_path()) / "halcyra" / "template";
}

OvraTempleteManager::OvraTempleteManager(fs::path bundlePath, fs::path templateFolder)
    : bundlePath_(std::move(bundlePath)), templateFolder_(std::move(templateFolder)) {
  innerTemplates_ = getInnerTemplates();
  for (const auto& entry : innerTemplates_) cacheTemplates_.push_back(std::make_shared<OvraTemplateData>(*entry));
  loadFromPlist();
}

#define OVRA_CAPTION(Type, getter, setter, member)   \
  Type OvraTempleteManager::getter() const {        \
    std::lock_guard lock(mu_);                      \
    return member;                                  \
  }                                                 \
  void OvraTempleteManager::setter(Type value) {    \
    std::lock_guard lock(mu_);                      \
    member = std::move(value);                      \
  }
OVRA_CAPTION(std::optional<platform::Date>, currentDate, setCurrentDate, currentDate_)
OVRA_CAPTION(std::int64_t, batchEdition, setBatchEdition, batchEdition_)
OVRA_CAPTION(std::optional<std::string>, currentUserSign, setCurrentUserSign, currentUserSign_)
OVRA_CAPTION(std::optional<std::string>, currentHeadUserSign, setCurrentHeadUserSign, currentHeadUserSign_)
OVRA_CAPTION(std::optional<std::string>, currentTitle, setCurrentTitle, currentTitle_)
OVRA_CAPTION(std::optional<std::string>, currentSubtitle, setCurrentSubtitle, currentSubtitle_)
OVRA_CAPTION(std::optional<std::string>, currentWords, setCurrentWords, currentWords_)
#undef OVRA_CAPTION

anim::CaptionTexts OvraTempleteManager::captionTexts() const {
  std::lock_guard lock(mu_);
  anim::CaptionTexts texts;
  texts.headUser = currentHeadUserSign_.value_or(std::string());
  texts.user = currentUserSign_.value_or(std::string());
  texts.title = currentTitle_.value_or(std::string());
  texts.subtitle = currentSubtitle_.value_or(std::string());
  texts.words = currentWords_.value_or(std::string());
  if (currentDate_) texts.date = static_cast<std::int64_t>(std::floor(currentDate_->timeIntervalSince1970()));
  return texts;
}

std::vector<OvraTemplateDataPtr> OvraTempleteManager::getInnerTemplates() const {
  std::vector<OvraTemplateDataPtr> list;
  const fs::path root = bundlePath_ / "res" / "template";
  for (const auto& inner : kInnerTemplates) {
    auto entry = std::make_shared<OvraTemplateData>();
    entry->templeteid = inner.id;
    entry->name = inner.name;
    entry->musicId = inner.musicId;
    entry->version = inner.version;
    entry->width = inner.width;
    entry->height = inner.height;
    entry->path = (root / "templates" / inner.folder / "template.json").string();
    if (auto icon = platform::decodeImageAtPath(root / "icons" / (std::string(inner.folder) + ".png"))) {
      entry->coverImage = std::make_shared<const platform::Bitmap>(std::move(*icon));
    }
    list.push_back(std::move(entry));
  }
  return list;
}

std::vector<OvraTemplateDataPtr> OvraTempleteManager::innerTemplates() const {
  std::lock_guard lock(mu_);
  return innerTemplates_;
}

std::vector<OvraTemplateDataPtr> OvraTempleteManager::templetes() const {
  std::lock_guard lock(mu_);
  return cacheTemplates_;
}

OvraTemplateDataPtr OvraTempleteManager::templeteWithId(const std::string& templeteid) const {
  std::lock_guard lock(mu_);
  for (const auto& entry : cacheTemplates_) {
    if (entry->templeteid == templeteid) return entry;
  }
  return nullptr;
}

OvraTemplateDataPtr OvraTempleteManager::defaultTemplete() const {
  std::lock_guard lock(mu_);
  return cacheTemplates_.empty() ? nullptr : cacheTemplates_.front();
}

OvraTemplateDataPtr OvraTempleteManager::randomTemplete() const {
  std::vector<OvraTemplateDataPtr> downloaded;
  {
    std::lock_guard lock(mu_);
    for (const auto& entry : cacheTemplates_) {
      if (entry->isDownloaded()) downloaded.push_back(entry);
    }
  }
  if (downloaded.empty()) return nullptr;
  static thread_local std::mt19937 random{std::random_device{}()};
  return downloaded[static_cast<std::uint32_t>(random()) % downloaded.size()];
}

std::string OvraTempleteManager::templatePath() const {
  std::error_code ec;
  if (!platform::createPrivateDirectories(templateFolder_, ec)) {
    KyLogWarn("Cannot make the template folder %s: %s", templateFolder_.c_str(), ec.message().c_str());
  }
  return templateFolder_.string();
}

std::string OvraTempleteManager::downloadPathForTemplete(const OvraTemplateData& entry) const {
  return templatePath() + "/" + entry.templeteid + ".zip";
}

std::string OvraTempleteManager::folderForTemplete(const OvraTemplateData& entry) const {
  return templatePath() + "/" + entry.templeteid + "_" + std::to_string(entry.version);
}

std::string OvraTempleteManager::pathForTemplete(const OvraTemplateData& entry) const {
  return folderForTemplete(entry) + "/template.json";
}

bool OvraTempleteManager::insideTemplateFolder(const std::string& path) const {
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(templateFolder_, ec);
  if (ec) return false;
  const fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return false;
  const auto rel = resolved.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

void OvraTempleteManager::loadFromPlist() {
  const fs::path index = fs::path(templatePath()) / kIndexFileName;
  std::error_code ec;
  if (!fs::exists(index, ec)) return;
  platform::Error error;
  const auto document = platform::PropertyList::readFile(index, &error);
  if (!document) {
    KyLogWarn("Cannot read the template index %s: %s", index.c_str(), error.message.c_str());
    return;
  }
  const auto* array = document->asArray();
  if (array == nullptr || array->empty()) return;
  std::vector<OvraTemplateDataPtr> list;
  for (const auto& element : *array) {
    auto entry = templateFromDictionary(element);
    if (!entry) {
      KyLogWarn("Skipping a template index entry without an id or a name");
      continue;
    }
    // Only what lies in our own folder counts: the index is a file anyone with our cache could have edited.
    if (!entry->path.empty() && (!insideTemplateFolder(entry->path) || !fs::is_regular_file(entry->path, ec))) {
      entry->path.clear();
    }
    list.push_back(std::move(entry));
  }
  if (list.empty()) return;
  updateCache(list);
}

void OvraTempleteManager::updateCache(const std::vector<OvraTemplateDataPtr>& list) {
  platform::Value::Array documents;
  {
    std::lock_guard lock(mu_);
    cacheTemplates_ = list;
    for (const auto& entry : cacheTemplates_) {
      for (const auto& inner : innerTemplates_) {
        if (inner->templeteid != entry->templeteid) continue;
        if (inner->version >= entry->version) copyTo(*entry, *inner);
        break;
      }
      documents.emplace_back(dictionaryFromTemplate(*entry));
    }
  }
  const fs::path index = fs::path(templatePath()) / kIndexFileName;
  platform::Error error;
  if (!platform::PropertyList::writeFile(index, platform::Value(std::move(documents)), platform::PlistFormat::Xml,
                                         &error)) {
    KyLogWarn("Cannot write the template index %s: %s", index.c_str(), error.message.c_str());
  }
  platform::NotificationCenter::defaultCenter().post(kDataChangedNotification);
}

void OvraTempleteManager::copyTo(OvraTemplateData& target, const OvraTemplateData& source) {
  target.name = source.name;
  target.coverImage = source.coverImage;
  target.musicId = source.musicId;
  target.downloadUrl = source.downloadUrl;
  target.iconUrl = source.iconUrl;
  target.version = source.version;
  target.path = source.path;
  target.width = source.width;
  target.height = source.height;
}

platform::Value::Dictionary OvraTempleteManager::dictionaryFromTemplate(const OvraTemplateData& entry) {
  platform::Value::Dictionary d;
  d["id"] = entry.templeteid;
  d["name"] = entry.name;
  if (entry.downloadUrl) d["downloadUrl"] = *entry.downloadUrl;
  if (entry.iconUrl) d["iconUrl"] = *entry.iconUrl;
  if (entry.musicId) d["musicId"] = *entry.musicId;
  d["path"] = entry.path;
  d["version"] = entry.version;
  d["width"] = entry.width;
  d["height"] = entry.height;
  return d;
}

OvraTemplateDataPtr OvraTempleteManager::templateFromDictionary(const platform::Value& dictionary) {
  if (!dictionary.isDictionary()) return nullptr;
  const auto id = idText(dictionary.valueForKey("id"));
  const auto name = optionalString(dictionary, "name");
  if (!id || !name) return nullptr;
  auto entry = std::make_shared<OvraTemplateData>();
  entry->templeteid = *id;
  entry->name = *name;
  entry->downloadUrl = optionalString(dictionary, "downloadUrl");
  entry->iconUrl = optionalString(dictionary, "iconUrl");
  entry->musicId = optionalString(dictionary, "musicId");
  entry->path = optionalString(dictionary, "path").value_or(std::string());
  entry->version = dictionary.valueForKey("version").int64Value();
  entry->width = dictionary.valueForKey("width").int64Value();
  entry->height = dictionary.valueForKey("height").int64Value();
  return entry;
}

std::optional<std::vector<std::string>> OvraTempleteManager::unZipFile(const std::string& archive,
                                                                      const std::string& destination) const {
  platform::Error error;
  auto reader = platform::ZipReader::open(archive, &error);
  if (!reader) {
    KyLogWarn("Cannot open the template archive %s: %s", archive.c_str(), error.message.c_str());
    return std::nullopt;
  }
  const fs::path dest(destination);
  std::error_code ec;
  if (!platform::createPrivateDirectories(dest, ec)) {
    KyLogWarn("Cannot make %s: %s", destination.c_str(), ec.message().c_str());
    return std::nullopt;
  }
  // Unpack beside the destination first, so that a refused or broken archive leaves the destination as it was.
  std::string pattern = (dest.parent_path() / ("." + dest.filename().string() + ".unzip-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    KyLogWarn("Cannot make a folder to unpack %s beside %s", archive.c_str(), destination.c_str());
    return std::nullopt;
  }
  const fs::path fresh(pattern);
  if (!reader->extractAll(fresh, &error)) {
    KyLogWarn("Refused to unpack %s: %s", archive.c_str(), error.message.c_str());
    fs::remove_all(fresh, ec);
    return std::nullopt;
  }
  std::vector<std::string> names = reader->entryNames();
  reader.reset();

  mergeInto(fresh, dest);
  fs::remove_all(fresh, ec);
  if (names.size() == 1 && names.front().back() == '/') {
    // One folder: what it holds comes up into the destination, and the folder goes.
    const fs::path inner = dest / names.front().substr(0, names.front().size() - 1);
    mergeInto(inner, dest);
    fs::remove_all(inner, ec);
    names.clear();
    for (const auto& item : fs::directory_iterator(dest, ec)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
  }
  std::vector<std::string> paths;
  for (const auto& name : names) paths.push_back((dest / name).string());
  return paths;
}
