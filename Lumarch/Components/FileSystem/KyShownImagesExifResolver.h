#pragma once
// Reads the EXIF summaries of the images a grid shows, so that the shot-date grouping follows the files and not
// only their copies' creation dates. A folder opened for the first time has no summaries: the grid groups by the
// creation date at once, this resolver sends the unread files to an EXIF resolve service of its own (the
// summaries are stored under "exif_info_<inode>" as usual, so the next visit and the next run find them), hands
// each resolved shot date to the shown records and, once the pass ends, tells its owner to regroup.
//
// Safe from any thread; `changed` runs on the main queue, never inside a call. Dropping the resolver drops the
// files not read yet (the running reads end first).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageExifDataResolveService.h"

class KyImageItemModel;

class KyShownImagesExifResolver : public KyExifResolveServiceDelegate,
                                  public std::enable_shared_from_this<KyShownImagesExifResolver> {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;

  // `changed` runs on the main queue after a pass that gave at least one shown record a new shot date.
  static std::shared_ptr<KyShownImagesExifResolver> create(std::function<void()> changed);
  KyShownImagesExifResolver(const KyShownImagesExifResolver&) = delete;
  KyShownImagesExifResolver& operator=(const KyShownImagesExifResolver&) = delete;
  ~KyShownImagesExifResolver() override;

  // The records now shown (they replace the former ones). Their stored summaries are looked up on a background
  // queue: a record whose summary was stored after it first answered shotDate() takes it at once; image files
  // without a summary go to the resolver. Videos and records without a file are passed over.
  void resolveRecords(const Records& records);
  // Returns once the lookup and every queued read have finished and `changed` has been posted. For tests.
  void waitUntilIdleForTesting();

  void imageItemExifInfomationResolved(const std::shared_ptr<KyFileSystemItem>& item,
                                       const std::shared_ptr<KyExifInfoModel>& exifInfo, bool moreOnGoing) override;

 private:
  explicit KyShownImagesExifResolver(std::function<void()> changed);
  // Holds the resolver only while it looks at a record: once its page lets it go, the lookup stops and lets the
  // records go too.
  static void lookUp(const std::weak_ptr<KyShownImagesExifResolver>& weak, std::uint64_t generation,
                     const Records& records);
  void postChanged();

  const std::function<void()> changed_;
  std::shared_ptr<KyImageExifDataResolveService> service_;  // set once in create()
  std::mutex mu_;                                            // guards the members below
  std::uint64_t generation_ = 0;                             // bumped by resolveRecords(); older lookups stop
  // The shown records waiting for their file's summary, sorted by inode number (a record answered is reset). A
  // sorted list, not a map: a large folder waits for a hundred thousand files.
  using Waiting = std::vector<std::pair<std::uint64_t, std::weak_ptr<KyImageItemModel>>>;
  Waiting waiting_;
  bool changedInPass_ = false;
  int lookups_ = 0;  // lookups under way, for waitUntilIdleForTesting()
};
