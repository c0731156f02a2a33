#pragma once
// EXIF resolving of image files, as far as the file-system model asks for it: the day sets hand over the images
// whose properties were not loaded yet, and the summaries land in the key-value store under "exif_info_<inode>",
// where file nodes and records read the shot date. The image subsystem owns the full service (its other fields,
// places and caches) and keeps this entry point. Safe from any thread.
#include <memory>
#include <vector>

class KyFileSystemItem;

namespace platform {
class OperationQueue;
}

class KyImageExifDataResolveService {
 public:
  // The operation queue's name; a quarter of the processors work at once (at least one).
  static constexpr const char* kQueueName = "KyExifOperationQueue";

  // The shared service, created once.
  static KyImageExifDataResolveService& defaultService();

  // Queues one resolve operation per node and returns at once. Each reads the file's image properties and stores
  // its summary: state 2 with the EXIF original date-time when an EXIF or GPS dictionary was read, state 1 when the
  // file was read but had neither. A file that cannot be read, or a node without an inode, stores nothing.
  void resolveImagesExif(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes);

  // Returns once every queued operation has finished. For tests.
  void waitUntilIdleForTesting();

 private:
  KyImageExifDataResolveService();

  const std::unique_ptr<platform::OperationQueue> queue_;
};
