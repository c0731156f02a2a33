#include "Lumarch/Components/Story/OvraStoryDataItem.h"

#include <algorithm>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

// --- Groups ---

void OvraStoryDataTemplate::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::CodingRegistry::registerClass<OvraStoryDataTemplate>(kClassName);
    KyExifLocation::registerClass();
  });
}

std::optional<std::vector<std::string>>& OvraStoryDataTemplate::result() {
  if (!result_ && filePaths) result_ = *filePaths;
  return result_;
}

void OvraStoryDataTemplate::encodeWithCoder(platform::KeyedArchiver& coder) const {
  if (ID) coder.encodeString(*ID, "ID");
  if (title) coder.encodeString(*title, "title");
  if (startDate) coder.encodeDate(*startDate, "startDate");
  if (endDate) coder.encodeDate(*endDate, "endDate");
  if (collectionID) coder.encodeString(*collectionID, "collectionID");
  // A group made from media alone stores its media as its file paths.
  std::vector<std::string> paths = filePaths.value_or(std::vector<std::string>());
  if (paths.empty() && result_) paths = *result_;
  if (filePaths || !paths.empty()) {
    platform::Value::Array array;
    for (const std::string& p : paths) array.emplace_back(p);
    coder.encodeObject(platform::Value(std::move(array)), "filePaths");
  }
  coder.encodeInt64(static_cast<std::int64_t>(type), "type");
  if (location) {
    coder.encodeObject(platform::Value(std::shared_ptr<platform::Coding>(
                           std::make_shared<KyExifLocation>(location->latitude, location->longitude))),
                       "location");
  }
}

bool OvraStoryDataTemplate::initWithCoder(platform::KeyedUnarchiver& coder) {
  ID = coder.decodeString("ID");
  title = coder.decodeString("title");
  startDate = coder.decodeDate("startDate");
  endDate = coder.decodeDate("endDate");
  collectionID = coder.decodeString("collectionID");
  const platform::Value paths = coder.decodeObjectOfClasses(
      "filePaths", platform::ClassSet{platform::ArchiveClass::kArray, platform::ArchiveClass::kString});
  if (const auto* array = paths.asArray()) {
    std::vector<std::string> list;
    for (const platform::Value& v : *array) {
      if (const std::string* s = v.asString()) list.push_back(*s);
    }
    filePaths = std::move(list);
  }
  type = static_cast<std::uint64_t>(coder.decodeInt64("type"));
  if (auto place = coder.decodeObjectOfClass<KyExifLocation>("location", KyExifLocation::kClassName)) {
    location = OvraCoordinate{place->latitude(), place->longitude()};
  }
  result_.reset();
  return true;
}

// --- Stories ---

std::shared_ptr<OvraStoryDataItem> OvraStoryDataItem::create() { return std::make_shared<OvraStoryDataItem>(); }

std::shared_ptr<OvraStoryDataItem> OvraStoryDataItem::createWithTemplate(
    const std::shared_ptr<OvraStoryDataTemplate>& group) {
  auto story = create();
  if (group) {
    story->ID = group->collectionID.value_or("(null)") + "_" + group->ID.value_or("(null)");
  }
  story->appendTemplate(group);
  return story;
}

std::shared_ptr<OvraStoryDataItem> OvraStoryDataItem::createWithTemplates(
    const std::vector<std::shared_ptr<OvraStoryDataTemplate>>& groups) {
  if (groups.empty()) return nullptr;
  auto story = createWithTemplate(groups[0]);
  for (std::size_t i = 1; i < groups.size(); ++i) story->insertTemplate(groups[i]);
  return story;
}

std::shared_ptr<OvraStoryDataTemplateList> OvraStoryDataItem::templates() const {
  std::lock_guard lock(mu_);
  return templates_;
}

void OvraStoryDataItem::setTemplates(std::shared_ptr<OvraStoryDataTemplateList> templates) {
  std::lock_guard lock(mu_);
  templates_ = std::move(templates);
}

std::optional<std::string> OvraStoryDataItem::containerID() const {
  std::lock_guard lock(mu_);
  return containerID_;
}

void OvraStoryDataItem::setContainerID(std::optional<std::string> id) {
  std::lock_guard lock(mu_);
  containerID_ = std::move(id);
}

void OvraStoryDataItem::insertTemplate(const std::shared_ptr<OvraStoryDataTemplate>& group) {
  if (!group) return;
  auto list = templates();
  if (!list) return;
  {
    std::lock_guard lock(list->mu);
    list->items.insert(list->items.begin(), group);
  }
  group->item = weak_from_this();
}

void OvraStoryDataItem::appendTemplate(const std::shared_ptr<OvraStoryDataTemplate>& group) {
  if (!group) return;
  auto list = templates();
  if (!list) return;
  {
    std::lock_guard lock(list->mu);
    list->items.push_back(group);
  }
  group->item = weak_from_this();
}

bool OvraStoryDataItem::isNeedUpdated() const {
  auto list = templates();
  const std::size_t count = list ? list->snapshot().size() : 0;
  return templateCount != static_cast<std::int64_t>(count);
}

std::uint64_t OvraStoryDataItem::totalAssetsCount() const {
  std::uint64_t total = 0;
  if (auto list = templates()) {
    for (const auto& group : list->snapshot()) {
      if (const auto& media = group->result()) total += media->size();
    }
  }
  return total;
}

std::optional<std::string> OvraStoryDataItem::poi() const {
  auto list = templates();
  const auto groups = list ? list->snapshot() : std::vector<std::shared_ptr<OvraStoryDataTemplate>>();
  if (groups.empty()) return std::nullopt;
  return OvraStoryDataPOI::sharedInstance().kyPOI(groups[0]->location, true);
}

std::optional<std::string> OvraStoryDataItem::city() const {
  auto list = templates();
  const auto groups = list ? list->snapshot() : std::vector<std::shared_ptr<OvraStoryDataTemplate>>();
  if (groups.empty()) return std::nullopt;
  return OvraStoryDataKyLocation::sharedInstance().kyLoaction(groups[0]->location, true);
}

std::shared_ptr<OvraStoryAsset> OvraStoryDataItem::coverAsset() {
  if (coverAssetId && !coverAssetId->empty() && (!coverAsset_ || coverAsset_->localIdentifier() != *coverAssetId)) {
    if (results) {
      for (const auto& asset : *results) {
        if (asset && asset->localIdentifier() == *coverAssetId) {
          coverAsset_ = asset;
          return coverAsset_;
        }
      }
    }
  }
  if (!coverAsset_ && results && !results->empty()) coverAsset_ = results->front();
  return coverAsset_;
}

std::shared_ptr<OvraStoryDataItem> OvraStoryDataItem::copy() {
  auto story = create();
  story->copyValue(*this);
  return story;
}

void OvraStoryDataItem::copyValue(OvraStoryDataItem& s) {
  ID = s.ID;
  title = s.title;
  hasChangedTitle = s.hasChangedTitle;
  startDate = s.startDate;
  endDate = s.endDate;
  if (s.results && !s.results->empty()) results = s.results;
  if (s.assetIDs && !s.assetIDs->empty()) assetIDs = s.assetIDs;
  coverAssetId = s.coverAssetId;
  templateCount = s.templateCount;
  storyType = s.storyType;
  tagString = s.tagString;
  isNewStory = s.isNewStory;
  musicStartTime = s.musicStartTime;
  hasEditMusic = s.hasEditMusic;
  filterId = s.filterId;
  priority = s.priority;
  setTemplates(s.templates());
  setContainerID(s.containerID());
  isUserCreated = s.isUserCreated;
  isUserEdited = s.isUserEdited;
  isUserChangeTemplate = s.isUserChangeTemplate;
  assetLoadFinished = s.assetLoadFinished;
  userCreateType = s.userCreateType;
  originAssets = s.originAssets;
  originAssetIDs = s.originAssetIDs;
  specificDate = s.specificDate;
  coverAsset_ = s.coverAsset();
  if (s.assetPlayTime && !s.assetPlayTime->empty()) assetPlayTime = s.assetPlayTime;
  createdTpye = s.createdTpye;
  specificTopicID = s.specificTopicID;
  originVolume = s.originVolume;
  musicVolume = s.musicVolume;
  hasSetVolume = s.hasSetVolume;
  themeID = s.themeID;
  musicID = s.musicID;
  shareTitle = s.shareTitle;
  lastEditDate = s.lastEditDate;
  pid = s.pid;
}

// --- Factories ---

std::optional<OvraStoryDataTemplateFactory::Templates> OvraStoryDataTemplateFactory::templatesForItem(
    const std::shared_ptr<OvraStoryDataTemplateFactoryItem>& /*item*/) {
  return std::nullopt;
}

std::optional<OvraStoryDataTemplateFactory::Templates> OvraStoryDataTemplateFactory::templatesForItems(
    const std::vector<std::shared_ptr<OvraStoryDataTemplateFactoryItem>>& items) {
  Templates all;
  for (const auto& item : items) {
    if (auto made = templatesForItem(item)) all.insert(all.end(), made->begin(), made->end());
  }
  if (all.empty()) return std::nullopt;
  return all;
}
