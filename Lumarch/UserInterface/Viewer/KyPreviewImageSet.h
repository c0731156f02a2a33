#pragma once
// The images of one folder as the viewer's navigation list, for a file opened without a list (handed over by the
// desktop, dropped onto a viewer, a device file opened alone): one record per image file, stored records reused,
// newest shot date first. A file inside a Photos library lists the "Masters" tree of the library that holds it.
//
// Runs on a background queue; touches no widget. Reads the folder one entry at a time.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

class KyFSImageItem;
class KyImageItemModel;

class KyPreviewImageSet {
 public:
  // The folder's records, possibly none.
  static KyPreviewImageSet imageSetWithPath(const std::string& folder);
  // The image files of `folder` (and of its subfolders with `includeSubPath`), newest modification first; empty
  // when the folder holds no image or cannot be opened (`error` filled then).
  static std::vector<std::shared_ptr<KyFSImageItem>> readImagesIn(const std::string& folder, bool includeSubPath,
                                                                   platform::Error* error = nullptr);
  // One record per node whose file still exists, at most three files read at a time, newest shot date first.
  static std::vector<std::shared_ptr<KyImageItemModel>> createImageModelsWithFiles(
      const std::vector<std::shared_ptr<KyFSImageItem>>& nodes);
  // The "Masters" folder of the Photos library that holds `path`; empty when none does.
  static std::string photosLibraryMastersFor(const std::string& path);

  const std::vector<std::shared_ptr<KyImageItemModel>>& imageModelsArray() const { return models_; }

 private:
  std::vector<std::shared_ptr<KyImageItemModel>> models_;
};
