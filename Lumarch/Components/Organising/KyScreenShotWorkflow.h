#pragma once
// The operation-based screenshot scan: KyScreenShotOperation walks the library's images (or the screenshots the
// file-system model already knows) and keeps the records of the files whose metadata marks them as screenshots;
// a full walk hands the found files to the model's screenshot list. KyScreenShotWorkflow runs it on an operation
// queue. Unlike the collector (KyScreenShotDataManager) it applies only the metadata mark, not the screen sizes or
// the stored verdicts. The screenshots page holds one and cancels it; nothing in the program starts it yet.
//
// The operation calls its block every tenth record found (the list so far) and once at the end unless cancelled.
// The workflow's completion runs on the main queue.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyWorkOperation.h"
#include "Lumarch/Components/Organising/KyOneOperationWorkflow.h"

class KyFSImageItem;
class KyImageItemModel;

// Where the scan reads the file-system model; the shared model unless a test gives another.
class KyScreenShotSource {
 public:
  using Images = std::vector<std::shared_ptr<KyFSImageItem>>;
  virtual ~KyScreenShotSource() = default;
  virtual bool isLoading() const = 0;
  virtual Images totalImages() const = 0;
  // The known screenshots, or nothing when the model has no such list yet.
  virtual std::shared_ptr<const Images> screenShotImages() const = 0;
  virtual void setScreenShotImages(Images images) const = 0;
  static std::shared_ptr<const KyScreenShotSource> shared();
};

class KyScreenShotOperation : public KyImageModelsOperation {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  static constexpr int kMaxInFlight = 3;
  static constexpr double kLoadingPollSeconds = 0.2;
  static constexpr std::size_t kProgressEvery = 10;

  KyScreenShotOperation();
  void setSource(std::shared_ptr<const KyScreenShotSource> source) { source_ = std::move(source); }
  void setSleep(std::function<void(double seconds)> sleep) { sleep_ = std::move(sleep); }
  Records imageModels() const override;
  void main() override;

  // Largest file first (records by their file node, nodes by their size).
  static Records sortByFileSize(Records records);
  static KyScreenShotSource::Images sortFileNodeByFileSize(KyScreenShotSource::Images nodes);

 private:
  std::shared_ptr<const KyScreenShotSource> source_;
  std::function<void(double)> sleep_;
  mutable std::mutex mu_;  // guards imageModels_
  Records imageModels_;
};

class KyScreenShotWorkflow
    : public KyOneOperationWorkflow<KyScreenShotWorkflow, KyScreenShotOperation, KyScreenShotSource> {};
