#pragma once
// The navigation list of one viewer window and the viewer's wrapper of each image in it.
//
// `KyImagePreviewModelProxy` wraps one image record: it knows its neighbours in the ring, preloads and holds a
// screen-sized preview of its file, and starts the loads the scroll view asks for. `KyImagePreviewModelSet` holds
// one proxy per file URL and links them into a ring in list order (after the last comes the first). The set owns
// its proxies; neighbours and the set are held weakly, so a proxy lives while its set (or the viewer showing it)
// keeps it, and a proxy that goes away links its neighbours to each other first.
//
// Main thread only. Previews arrive on the main queue; the decoded copy of a preview (`previewImageRef`) is made
// on the serial queue "KyimagePreviewQueue" and assigned on the main queue, only while the proxy still holds the
// preview it was made from.
//
// Memory: preloaded previews of every viewer count against the viewers' one picture budget (KyViewerPictureBudget,
// shared with the full decodes of zoomed pictures). When a new picture takes the total past it, the pictures shown
// longest ago are dropped first, the previews around a viewer's picture counting as shown in order of nearness (the
// farthest go first), and a preview some view is showing is kept (dropping it would free nothing); a memory warning
// drops every preloaded preview not on screen. A dropped preview is loaded again when its viewer comes near it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Lumarch/Components/Image/CGImagePtr.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewLoadingTask.h"

class KyImage;
class KyImageItemModel;
class KyImagePreviewModelSet;

class KyImagePreviewModelProxy : public std::enable_shared_from_this<KyImagePreviewModelProxy> {
 public:
  using Completion = KyImagePreviewLoadingTask::Completion;

  // A proxy in no set, without neighbours.
  static std::shared_ptr<KyImagePreviewModelProxy> create(std::shared_ptr<KyImageItemModel> model);
  ~KyImagePreviewModelProxy();

  const std::shared_ptr<KyImageItemModel>& originalModel() const { return originalModel_; }
  std::filesystem::path filePath() const;
  // The record's pixel size (width, height), read from the record as it stands.
  KySize imageSize() const;
  std::shared_ptr<KyImagePreviewModelProxy> previous() const { return previous_.lock(); }
  std::shared_ptr<KyImagePreviewModelProxy> next() const { return next_.lock(); }
  void setPrevious(const std::shared_ptr<KyImagePreviewModelProxy>& p) { previous_ = p; }
  void setNext(const std::shared_ptr<KyImagePreviewModelProxy>& p) { next_ = p; }
  std::shared_ptr<KyImagePreviewModelSet> models() const { return models_.lock(); }
  // Same file URL.
  bool isEqualTo(const KyImagePreviewModelProxy& other) const { return filePath() == other.filePath(); }
  bool isEqualTo(const KyImageItemModel& model) const;

  // Preloads the previews of up to n neighbours on each side of this (new current) proxy, nearest first,
  // alternating next and previous, and drops those around `previousCurrent` that fall out of that window.
  void loadPreviewImages(const std::shared_ptr<KyImagePreviewModelProxy>& previousCurrent, int n);
  // Starts the background preload unless one exists (finished or not) or a preview is held.
  void loadPreviewImage();
  // When a preload exists, or the preview is the picture a viewer showed: cancels and drops the preload with the
  // preview and its decoded copy.
  void cleanPreviewImage();
  // Lets the held preview go whether or not a preload made it (its viewer let the picture it shows go).
  void releasePreviewImage();
  // The held preview; with `make`, made at once on the calling thread when there is none.
  std::shared_ptr<KyImage> previewImage(bool make);
  CGImagePtr previewImageRef() const { return previewImageRef_; }
  // The picture a viewer showed for this proxy, left as its preview when it has none (a queued preload is
  // dropped): paging back to it then decodes nothing. It goes like a preloaded preview.
  void keepShownPicture(const std::shared_ptr<KyImage>& picture);
  bool hasPreloadTask() const { return preloadTask_ != nullptr; }

  std::shared_ptr<KyImagePreviewLoadingTask> loadImageWithImmediately(bool immediately, Completion original,
                                                                      Completion thumbnail);
  std::shared_ptr<KyImagePreviewLoadingTask> loadImageWithImmediatelyCompletion(bool immediately,
                                                                                Completion completion);
  void removeFromModelSet();
  // The file manager's name order of the two full paths.
  int compareLikeFinder(const KyImagePreviewModelProxy& other) const;

  // Test hook: observes every preload started (the file of each, in order).
  static void setPreloadObserverForTesting(std::function<void(const std::filesystem::path&)> observer);

  // Bytes of the pictures the viewers' budget counts now (preloaded previews and full decodes), across every viewer.
  static std::uint64_t heldPreviewBytes();
  // Drops every picture of the budget that is not on screen in front (the memory-warning handler).
  static void trimPreviews();
  // Drops the least recently shown pictures nobody else holds until the total is within the budget (the newest
  // stays).
  static void trimToBudget();
  // Test hook: the viewers' picture budget in bytes (0 restores KyViewerPictureBudget::kBudgetBytes).
  static void setPreviewBudgetForTesting(std::uint64_t bytes);
  // Proxies alive in the process: tests check that closed viewers leave none behind.
  static std::int64_t liveCount();

 private:
  friend class KyImagePreviewModelSet;
  explicit KyImagePreviewModelProxy(std::shared_ptr<KyImageItemModel> model);
  void drawPreviewBitmap(const std::shared_ptr<KyImage>& image);
  // Accounts a preview that just arrived and trims the budget.
  void notePreview();
  // Orders the previews around the set's current proxy in the budget: the nearest count as shown most recently,
  // so past the budget the farthest go first (they were preloaded last, the nearest first).
  void rankPreviewsByDistance() const;
  void forgetPreview();

  const std::shared_ptr<KyImageItemModel> originalModel_;
  std::weak_ptr<KyImagePreviewModelProxy> previous_;
  std::weak_ptr<KyImagePreviewModelProxy> next_;
  std::weak_ptr<KyImagePreviewModelSet> models_;
  std::shared_ptr<KyImage> previewImage_;
  CGImagePtr previewImageRef_;
  std::shared_ptr<KyImagePreviewLoadingTask> preloadTask_;
  bool budgeted_ = false;  // listed in the viewers' picture budget
  bool previewFromLoad_ = false;  // previewImage_ is the picture a viewer showed, not a preload's
};

class KyImagePreviewModelSet : public std::enable_shared_from_this<KyImagePreviewModelSet> {
 public:
  using Proxy = KyImagePreviewModelProxy;

  // The ring of `models` with `current` in it (appended when the list does not hold its file).
  static std::shared_ptr<KyImagePreviewModelSet> create(const std::vector<std::shared_ptr<KyImageItemModel>>& models,
                                                        const std::shared_ptr<KyImageItemModel>& current);
  // The same with the current record already wrapped (it keeps its identity and joins this set).
  static std::shared_ptr<KyImagePreviewModelSet> create(const std::vector<std::shared_ptr<KyImageItemModel>>& models,
                                                        const std::shared_ptr<Proxy>& current);

  // Links `proxies` in order into a ring; a later proxy of an URL already seen takes its place.
  void setModels(const std::vector<std::shared_ptr<Proxy>>& proxies);
  std::shared_ptr<Proxy> createModelWithImageModel(const std::shared_ptr<KyImageItemModel>& model);
  std::shared_ptr<Proxy> modelWithImageModel(const KyImageItemModel& model) const;
  std::shared_ptr<Proxy> modelWithURL(const std::filesystem::path& url) const;
  // Unlinks the proxy of q's URL; answers q, or null when no proxy of its URL is held.
  std::shared_ptr<Proxy> removeImageModel(const std::shared_ptr<Proxy>& q);
  // Sorts all proxies with `less` and links them again.
  void sortModels(const std::function<bool(const Proxy&, const Proxy&)>& less);
  std::size_t count() const { return models_.size(); }
  // Every proxy, in no particular order.
  std::vector<std::shared_ptr<Proxy>> allModels() const;

 private:
  friend class KyImagePreviewModelProxy;
  KyImagePreviewModelSet() = default;
  void build(const std::vector<std::shared_ptr<KyImageItemModel>>& models, std::shared_ptr<Proxy> current);
  std::map<std::filesystem::path, std::shared_ptr<Proxy>> models_;
  std::weak_ptr<Proxy> current_;  // the proxy shown last, with the reach of its preload window
  int preloadReach_ = 0;
};
