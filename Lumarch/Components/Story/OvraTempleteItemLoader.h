#pragma once
// The story's template items: each asset with the picture or movie loaded for it and the key under which the
// render core asks for it ("kTempleteItemImagePrefix_" or "kTempleteItemVideoPrefix_" and the asset's identifier).
// The shared loader builds the items of a data source in the background, loads their pictures ahead of use,
// frees them behind the story as it advances, and answers the render core, the media decoder and the movie reader
// by key.
//
// Threads: loading runs on the default-priority global queue, preloading on the high-priority one; both hold the
// loader's recursive lock, which the look-ups take too. An item's resources are guarded by its own lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Story/OvraStoryAsset.h"
#include "Lumarch/Components/Story/OvraStoryCommon.h"

class OvraStoryItem {
 public:
  std::int32_t type() const;
  void setType(std::int32_t type);
  std::string itemid() const;
  void setItemid(std::string id);
  OvraImage image() const;
  void setImage(OvraImage image);
  std::vector<OvraImage> images() const;
  void setImages(std::vector<OvraImage> images);
  std::shared_ptr<const OvraMovieAsset> video() const;
  void setVideo(std::shared_ptr<const OvraMovieAsset> video);
  OvraSize size() const;
  void setSize(OvraSize size);
  double captureStartTime() const;
  void setCaptureStartTime(double seconds);
  // The stored length when above 0; else 60 s (stored) for a movie longer than that; else 0, the whole movie.
  double captureDuration();
  void setCaptureDuration(double seconds);
  std::shared_ptr<OvraStoryAsset> ovraStoryAsset() const;
  void setOvraStoryAsset(std::shared_ptr<OvraStoryAsset> asset);
  bool isLoadingResource() const;
  void setIsLoadingResource(bool loading);

  double totalDuration() const;
  bool resourceIsEmpty() const;
  void clearResource();
  // The still at `progress` (0 to 1) of `images`, else `image`.
  OvraImage curImageAtProgress(double progress) const;

 private:
  mutable std::mutex mu_;  // guards every field below
  std::int32_t type_ = 0;
  std::string itemid_;
  OvraImage image_;
  std::vector<OvraImage> images_;
  std::shared_ptr<const OvraMovieAsset> video_;
  OvraSize size_;
  double captureStartTime_ = 0;
  double captureDuration_ = 0;
  std::shared_ptr<OvraStoryAsset> asset_;
  bool isLoadingResource_ = false;
};

// Whatever hands the loader the story's assets in order.
class OvraStoryDataSource {
 public:
  virtual ~OvraStoryDataSource() = default;
  virtual std::vector<std::shared_ptr<OvraStoryAsset>> storyDataSource_storyAssets() = 0;
};

class OvraTempleteItemLoader {
 public:
  using Items = std::vector<std::shared_ptr<OvraStoryItem>>;

  static OvraTempleteItemLoader& sharedInstance();
  // Fills the render core's item, canvas-size and thumbnail hooks and the media decoder's item video resolver with
  // this loader, the shared story frame and the image layer (the other hooks are kept).
  static void installHooks();

  // Rebuilds every item from the data source on the default-priority global queue; `completion` (may be empty)
  // then runs there with the items in order.
  void loadData(std::shared_ptr<OvraStoryDataSource> dataSource, std::function<void(Items)> completion);
  // The same, on the calling thread.
  Items loadDataSync(OvraStoryDataSource& dataSource);
  std::shared_ptr<OvraStoryItem> loadItemWithAsset(const std::shared_ptr<OvraStoryAsset>& asset);
  // The item kind of an asset (0 picture, 1 live photo, 2 video) and the key its item is loaded under.
  static std::int32_t itemTypeOf(const OvraStoryAsset& asset);
  static std::string itemKeyOf(const OvraStoryAsset& asset);
  // The album records of loaded items, in order (the off-line renderer's album; the loader installs it).
  static std::vector<anim::StoryMediaRecord> albumRecordsOf(const std::vector<std::shared_ptr<OvraStoryItem>>& items);
  // Loads the item's picture (pictures) or movie facts (movies); nothing while it is already loading.
  void loadResourceWithItem(const std::shared_ptr<OvraStoryItem>& item);
  // On the high-priority global queue: loads the two items after the key's and frees those before it.
  void preloadNextItemAfterItem(const std::string& key);
  void preloadNextItemAfterItemSync(const std::string& key);
  // The key's picture, loaded first when its resource is empty; null for an unknown key.
  OvraImage imageWithIdentifier(const std::string& key);
  std::shared_ptr<OvraStoryItem> itemWithIdentifier(const std::string& key);
  std::shared_ptr<OvraStoryItem> itemWithAsset(const std::shared_ptr<OvraStoryAsset>& asset);
  void forceLoadImageWithItem(const std::shared_ptr<OvraStoryItem>& item);
  void clearResourceWithIdentifier(const std::string& key);
  void destroy();
  // "<resources>/res/filter/<name>".
  static std::string colorLookUpFilterPathFromName(const std::string& name);

  std::map<std::string, std::shared_ptr<OvraStoryItem>> storyItems() const;
  Items dataItems() const;

  // The longest side pictures are decoded at when the story has no canvas yet.
  static constexpr double kDefaultPictureSide = 1920;

 private:
  OvraImage readPicture(const std::string& path) const;

  mutable std::recursive_mutex mu_;  // guards storyItems_ and dataItems_; held while items load
  std::map<std::string, std::shared_ptr<OvraStoryItem>> storyItems_;
  Items dataItems_;
};
