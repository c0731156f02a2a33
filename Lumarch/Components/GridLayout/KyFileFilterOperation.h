#pragma once
// Lists every file of the file-system model that matches a rule, as image records, for the clean-up pages (the
// large-images page and the good, medium and poor pages). It waits until the model has finished loading, filters
// the model's images (and, for the grade pages, its videos), reuses the records stored in the key-value database
// and hands the list to its block on the operation's own thread. It reads no file contents.
//
// Type 1 (large images): images only; a file without a stored record gets a new one, stored; largest first.
// Type 2 (grades): images and videos that already have a stored record describing that very file; in the order
// they were done. A cancelled operation never calls its block.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyWorkOperation.h"

class KyFileSystemItem;

class KyFileFilterOperation : public KyImageModelsOperation {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  // Evaluated on the file items held in memory.
  using Rule = std::function<bool(const KyFileSystemItem& item)>;
  static constexpr std::uint64_t kLargeImages = 1;
  static constexpr std::uint64_t kGradedMedia = 2;
  static constexpr int kMaxInFlight = 3;
  static constexpr double kLoadingPollSeconds = 0.2;

  // Where the files come from; the shared file-system model unless a test gives another.
  class Source {
   public:
    virtual ~Source() = default;
    virtual bool isLoading() const = 0;
    virtual Files totalImages() const = 0;
    virtual Files totalVideos() const = 0;
  };

  // The two rules the pages use: more than `bytes` bytes; the file tag of a grade.
  static Rule fileSizeAbove(std::int64_t bytes);
  static Rule fileTagEquals(std::int32_t tag);

  KyFileFilterOperation();
  // Both borrowed for the operation's life. `sleep` waits the given seconds (tests count instead of waiting).
  void setSource(std::shared_ptr<const Source> source) { source_ = std::move(source); }
  void setSleep(std::function<void(double seconds)> sleep) { sleep_ = std::move(sleep); }

  std::uint64_t filterType() const { return filterType_; }
  void setFilterType(std::uint64_t type) { filterType_ = type; }
  const Rule& filterRules() const { return filterRules_; }
  void setFilterRules(Rule rule) { filterRules_ = std::move(rule); }
  // Set just before the block is called.
  Records imageModels() const override;

  // Largest first, by the records' sizes (a record without a size counts as 0).
  static Records sortByFileSize(Records records);

  void main() override;

 private:
  // The record for one item, or null when it is skipped.
  std::shared_ptr<KyImageItemModel> recordFor(const std::shared_ptr<KyFileSystemItem>& item) const;
  void collect(const Files& items, Records& out, std::mutex& outMu) const;

  std::shared_ptr<const Source> source_;
  std::function<void(double)> sleep_;
  std::uint64_t filterType_ = 0;
  Rule filterRules_;
  mutable std::mutex mu_;  // guards imageModels_
  Records imageModels_;
};
