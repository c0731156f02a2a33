#pragma once
// A story as a collection before it is rendered (`OvraStoryDataItem`): its groups of media (`OvraStoryDataTemplate`,
// archived with keyed coding), title and dates, cover, music, filter, volumes and the flags of what the user
// edited; and the abstract producer of such groups from source items (`OvraStoryDataTemplateFactory`), with a link
// to the next producer of a chain.
//
// A story is filled on one thread; only its template list (its own lock) and container id are safe to share.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Story/OvraStoryAsset.h"
#include "Lumarch/Components/Story/OvraStoryDataPOI.h"
#include "platform/data/Coding.h"
#include "platform/data/Value.h"
#include "platform/foundation/Date.h"

class OvraStoryDataItem;

class OvraStoryDataTemplate : public platform::Coding, public std::enable_shared_from_this<OvraStoryDataTemplate> {
 public:
  static constexpr const char* kClassName = "OvraStoryDataTemplate";
  // Makes the class (and its place's class) known to the unarchiver; idempotent and thread-safe.
  static void registerClass();

  std::optional<std::string> ID;
  std::optional<std::string> title;
  std::optional<platform::Date> startDate;
  std::optional<platform::Date> endDate;
  std::optional<std::string> collectionID;
  std::weak_ptr<OvraStoryDataItem> item;  // the story that holds this group
  std::optional<std::vector<std::string>> filePaths;
  std::uint64_t type = 0;
  std::optional<OvraCoordinate> location;

  // The group's media: rebuilt from `filePaths` on first read when unset.
  std::optional<std::vector<std::string>>& result();
  void setResult(std::optional<std::vector<std::string>> result) { result_ = std::move(result); }
  void refreshWithItem(const std::shared_ptr<void>& /*item*/) {}

  std::string className() const override { return kClassName; }
  // Writes "filePaths" from the media when none were stored.
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  std::optional<std::vector<std::string>> result_;
};

// A story's template list, shared by a story and its copies and changed under its own lock.
struct OvraStoryDataTemplateList {
  std::vector<std::shared_ptr<OvraStoryDataTemplate>> snapshot() const {
    std::lock_guard lock(mu);
    return items;
  }
  mutable std::mutex mu;  // guards items
  std::vector<std::shared_ptr<OvraStoryDataTemplate>> items;
};

class OvraStoryDataItem : public std::enable_shared_from_this<OvraStoryDataItem> {
 public:
  using Assets = std::vector<std::shared_ptr<OvraStoryAsset>>;

  static std::shared_ptr<OvraStoryDataItem> create();
  // A story of one group: its id is "<collectionID>_<ID>" of the group; a null group is skipped.
  static std::shared_ptr<OvraStoryDataItem> createWithTemplate(const std::shared_ptr<OvraStoryDataTemplate>& group);
  // The first group, then each further one inserted at the front; null for an empty list.
  static std::shared_ptr<OvraStoryDataItem> createWithTemplates(
      const std::vector<std::shared_ptr<OvraStoryDataTemplate>>& groups);

  bool isNewStory = false, isUserCreated = false, isUserEdited = false, isUserChangeTemplate = false,
       isUserChangeOrder = false, isUserChangeFilter = false, isUserAddItem = false, isUserDelItem = false,
       hasChangedTitle = false, hasEditMusic = false, hasSetVolume = false, assetLoadFinished = false;
  float originVolume = 0.0f;
  float musicVolume = 0.0f;
  std::optional<std::string> title;
  std::optional<platform::Date> startDate, endDate;
  std::shared_ptr<Assets> results = std::make_shared<Assets>();
  std::shared_ptr<std::vector<std::string>> assetIDs;
  std::optional<std::string> coverAssetId;
  std::int64_t templateCount = 0;
  std::int64_t storyType = 0;
  std::optional<std::string> tagString;
  double musicStartTime = -1.0;
  std::optional<std::string> filterId;
  std::optional<std::string> ID;
  std::int64_t priority = 0;
  std::int64_t userCreateType = 0;
  std::shared_ptr<Assets> originAssets;
  std::shared_ptr<std::vector<std::string>> originAssetIDs;
  std::optional<platform::Date> specificDate;
  std::shared_ptr<std::map<std::string, platform::Value>> assetPlayTime =
      std::make_shared<std::map<std::string, platform::Value>>();
  std::int64_t createdTpye = 0;
  std::optional<std::string> specificTopicID = std::string();
  std::optional<std::string> themeID, musicID, shareTitle;
  std::optional<platform::Date> lastEditDate;
  std::optional<std::string> pid;

  std::shared_ptr<OvraStoryDataTemplateList> templates() const;
  void setTemplates(std::shared_ptr<OvraStoryDataTemplateList> templates);
  std::optional<std::string> containerID() const;
  void setContainerID(std::optional<std::string> id);

  void insertTemplate(const std::shared_ptr<OvraStoryDataTemplate>& group);
  void appendTemplate(const std::shared_ptr<OvraStoryDataTemplate>& group);
  bool isNeedUpdated() const;
  std::uint64_t totalAssetsCount() const;
  // The cached names of the first group's place (cache only).
  std::optional<std::string> poi() const;
  std::optional<std::string> city() const;
  // The cover: the result whose identifier is `coverAssetId`, else the one already chosen, else the first result.
  std::shared_ptr<OvraStoryAsset> coverAsset();
  void setCoverAsset(std::shared_ptr<OvraStoryAsset> asset) { coverAsset_ = std::move(asset); }
  // A new story with this one's values; object fields are shared, and the four change flags stay clear.
  std::shared_ptr<OvraStoryDataItem> copy();
  void copyValue(OvraStoryDataItem& source);
  void loadDataAfterInitialize() {}
  void loadAssetIfNeedCompletion(const std::function<void()>& block) {
    if (block) block();
  }

 private:
  mutable std::mutex mu_;  // guards templates_ and containerID_ (the atomic fields)
  std::shared_ptr<OvraStoryDataTemplateList> templates_ = std::make_shared<OvraStoryDataTemplateList>();
  std::optional<std::string> containerID_;
  std::shared_ptr<OvraStoryAsset> coverAsset_;
};

// The interface of a source item of the factories; this base answers nothing.
class OvraStoryDataTemplateFactoryItem {
 public:
  virtual ~OvraStoryDataTemplateFactoryItem() = default;
  virtual std::optional<OvraCoordinate> location() const { return std::nullopt; }
  virtual std::optional<std::string> localizedTitle() const { return std::nullopt; }
  virtual std::optional<platform::Date> startDate() const { return std::nullopt; }
  virtual std::optional<platform::Date> endDate() const { return std::nullopt; }
  virtual std::optional<std::string> identifier() const { return std::nullopt; }
  virtual std::optional<std::vector<std::string>> results() const { return std::nullopt; }
};

class OvraStoryDataTemplateFactory {
 public:
  using Templates = std::vector<std::shared_ptr<OvraStoryDataTemplate>>;
  virtual ~OvraStoryDataTemplateFactory() = default;
  // The groups made for the item; nothing in this base.
  virtual std::optional<Templates> templatesForItem(const std::shared_ptr<OvraStoryDataTemplateFactoryItem>& item);
  // Every item's groups in order; nothing when there are none.
  std::optional<Templates> templatesForItems(const std::vector<std::shared_ptr<OvraStoryDataTemplateFactoryItem>>& items);
  std::shared_ptr<OvraStoryDataTemplateFactory> nextFactory;
};
