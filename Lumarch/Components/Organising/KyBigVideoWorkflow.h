#pragma once
// The video gatherings of the organising pages: KyBigVideoOperation collects the records of the long videos (the
// file-system model's videos above 100,000,000 bytes, largest file first) for the long-videos page, inside
// KyBigVideoWorkflow; KyVideoOperation collects every video (largest stored size first) for the videos page's
// KyVideoWorkflow. Both wait while the model loads, skip files that have gone, reuse the records kept in the
// key-value database (a record left by an earlier file under a reused inode is not reused) and store new ones.
//
// A cancelled operation never calls its block. The workflow's completion runs on the main queue and may see
// isCanceled() when the cancel came after the operation had finished.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyWorkOperation.h"
#include "Lumarch/Components/Organising/KyOneOperationWorkflow.h"

class KyFSVideoItem;
class KyImageItemModel;

// Where the video operations read the file-system model; the shared model unless a test gives another.
class KyVideoSource {
 public:
  using Videos = std::vector<std::shared_ptr<KyFSVideoItem>>;
  virtual ~KyVideoSource() = default;
  virtual bool isLoading() const = 0;
  virtual Videos totalVideos() const = 0;
  virtual Videos totalBigVideos() const = 0;
  static std::shared_ptr<const KyVideoSource> shared();
};

class KyVideoGatherOperation : public KyImageModelsOperation {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  static constexpr int kMaxInFlight = 3;
  static constexpr double kLoadingPollSeconds = 0.2;

  KyVideoGatherOperation();
  void setSource(std::shared_ptr<const KyVideoSource> source) { source_ = std::move(source); }
  void setSleep(std::function<void(double seconds)> sleep) { sleep_ = std::move(sleep); }
  Records imageModels() const override;
  void main() override;

 protected:
  virtual KyVideoSource::Videos videos(const KyVideoSource& source) const = 0;
  virtual Records sortByFileSize(Records records) const = 0;

 private:
  std::shared_ptr<const KyVideoSource> source_;
  std::function<void(double)> sleep_;
  mutable std::mutex mu_;  // guards imageModels_
  Records imageModels_;
};

// Long videos, sorted by the current size of each record's video file.
class KyBigVideoOperation : public KyVideoGatherOperation {
 public:
  static constexpr double kLongVideoBytes = 1e8;
  Records sortByFileSize(Records records) const override;

 protected:
  KyVideoSource::Videos videos(const KyVideoSource& source) const override;
};

// Every video, sorted by the size each record had when it was first made.
class KyVideoOperation : public KyVideoGatherOperation {
 public:
  Records sortByFileSize(Records records) const override;

 protected:
  KyVideoSource::Videos videos(const KyVideoSource& source) const override;
};

class KyBigVideoWorkflow : public KyOneOperationWorkflow<KyBigVideoWorkflow, KyBigVideoOperation, KyVideoSource> {};
