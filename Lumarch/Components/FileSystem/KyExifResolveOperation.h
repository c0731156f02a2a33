#pragma once
// One file's EXIF summary, read in the background: the stored summary when it still describes the file, else the
// file's image properties (images) or its container tags (videos), handed to the delegate. The EXIF resolve
// service queues one per file on "KyExifOperationQueue".
//
// Inode reuse: a stored summary whose size or birth time differs from the file now under its inode (or one that
// kept neither) belongs to another file and is read again; the fresh summary replaces it.
// Threads: runs on its queue; the delegate is called on the operation's thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Operation.h"

class KyExifInfoModel;
class KyExifResolveOperation;
class KyFileSystemItem;
class KyImageItemModel;

class KyExifResolveOperationDelegate {
 public:
  virtual ~KyExifResolveOperationDelegate() = default;
  // `exifInfo` is null when the file could not be read.
  virtual void exifResolved(KyExifResolveOperation& operation, std::shared_ptr<KyExifInfoModel> exifInfo) = 0;
};

class KyExifResolveOperation : public platform::Operation {
 public:
  // The delegate is held weakly.
  KyExifResolveOperation(std::shared_ptr<KyFileSystemItem> item, std::weak_ptr<KyExifResolveOperationDelegate> delegate);
  KyExifResolveOperation(std::shared_ptr<KyImageItemModel> imageModel,
                         std::weak_ptr<KyExifResolveOperationDelegate> delegate);

  const std::shared_ptr<KyFileSystemItem>& item() const { return item_; }
  const std::shared_ptr<KyImageItemModel>& imageModel() const { return imageModel_; }

  // The summary of an image file: state 2 when an EXIF or GPS dictionary was read (a date, position or pixel size
  // found), else 1; null when the file holds no readable image. `recordPath` is the image record's file, asked for
  // the metadata model's shot date when the properties have none (the item's own file wins).
  static std::shared_ptr<KyExifInfoModel> readImage(const KyFileSystemItem* item, const KyImageItemModel* record);
  // The summary of a video: its creation date and ISO 6709 place from the container's tags (state 2 when either
  // is found, else 1); null when the file cannot be opened as media.
  static std::shared_ptr<KyExifInfoModel> readVideo(const KyFileSystemItem& item);

  // Same record's node (the item, else the image record's file node).
  bool isEqualTo(const KyExifResolveOperation& other) const;
  std::size_t hash() const;

  void main() override;

 private:
  // The node the operation reads: its item, else its record's file node.
  std::shared_ptr<KyFileSystemItem> node() const;

  const std::shared_ptr<KyFileSystemItem> item_;
  const std::shared_ptr<KyImageItemModel> imageModel_;
  const std::weak_ptr<KyExifResolveOperationDelegate> delegate_;
};
