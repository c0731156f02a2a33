#pragma once
// The colour filters a story can be tinted with: a fixed list shipped with the program ("res/data/OvraFilter.plist"
// in the resource folder), each naming a colour table under "res/filter". An entry renders a small cover of a
// picture with its filter applied. The colour table is the render core's layout: a square of 8 x 8 tiles, the
// blue level picking the tile (64 levels) and red and green the place inside it; the look-up runs on the CPU,
// blending the two nearest tiles and the four nearest cells as the GPU's linear filtering does.
//
// The manager's list is guarded by its lock; an entry and its filter are used on one thread at a time.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Story/OvraStoryCommon.h"
#include "platform/data/Value.h"

class OvraLookUpColorFilter {
 public:
  // A filter over `lookUpImage`; one that is not a square of 8 x 8 whole tiles filters nothing (see isValid).
  explicit OvraLookUpColorFilter(OvraImage lookUpImage);
  bool isValid() const { return valid_; }
  // The picture filtered through the table as a new picture; the picture itself when the table is not valid.
  OvraImage processImage(const OvraImage& image) const;

 private:
  OvraImage table_;
  bool valid_ = false;
};

class OvraFilterItem {
 public:
  // "filterId", "name", "fileName"; the tables are looked for in `resourceFolder`/res/filter.
  OvraFilterItem(const platform::Value::Dictionary& dic, std::filesystem::path resourceFolder);

  std::string filterId;
  std::string name;
  std::string fileName;
  OvraImage filterCoverImage;
  std::shared_ptr<OvraLookUpColorFilter> lookUpFilter;

  std::string filePath() const;
  // The picture fitted into 200 x 200 and filtered (unfiltered for the "-1" entry), kept as the cover.
  OvraImage processImage(const OvraImage& image);

 private:
  std::filesystem::path resourceFolder_;
};

class OvraFilterManager {
 public:
  static constexpr const char* kNoFilterId = "-1";
  // The list from the program's resource folder.
  static OvraFilterManager& sharedInstance();
  explicit OvraFilterManager(std::filesystem::path resourceFolder);

  // Reads the list again; a missing or unreadable file leaves it empty.
  void loadLocalData();
  std::vector<std::shared_ptr<OvraFilterItem>> allFilterItems() const;
  std::shared_ptr<OvraFilterItem> filterItemWithFilterId(const std::string& filterId) const;
  void clearFilterCovers();

  std::shared_ptr<OvraFilterItem> selectedFilterItem() const;
  void setSelectedFilterItem(std::shared_ptr<OvraFilterItem> item);

 private:
  const std::filesystem::path resourceFolder_;
  mutable std::mutex mu_;  // guards the fields below
  std::vector<std::shared_ptr<OvraFilterItem>> filterItems_;
  std::shared_ptr<OvraFilterItem> selectedFilterItem_;
};
