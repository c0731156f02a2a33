#pragma once
// Making a memory album in one step: a person album (type 4: the person's images of at least 500 × 500 pixels
// without near-duplicates) or a good-images album (type 8: the chosen images of at least 500 × 500 pixels and the
// chosen videos). The finished album goes to the memory-album manager and the store of user-made albums; the
// status, the progress and the counts are read by the sheet that shows them while the work runs elsewhere.
//
// Status: 0 not started, 1 creating, 2 created, 3 no items of a suitable size, 4 not enough items.
// Cancelling is final: a task cancelled before it hands the album over hands over and saves nothing.
//
// Threads: `run` on one worker thread; everything else from any thread (atomics).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/People/KyPersonAlbumPass.h"

class KyPickedLittleThing;

class KyCreateAlbumTask {
 public:
  enum Status : std::int64_t { kNotStarted = 0, kCreating = 1, kCreated = 2, kNoSuitableSize = 3, kNotEnough = 4 };
  static constexpr std::int64_t kMinSide = 500;

  struct Person {
    KyPersonImages images;
    std::optional<std::string> displayName;
    std::uint64_t resultVersion = 0;  // the face result's version: a re-analysis gives new identifiers
    std::int64_t label = 0;           // the person label of the avatar image
  };

  void setPerson(Person person);              // type 4
  void setImageModels(KyPersonImages items);  // type 8
  std::uint64_t littlethingType() const { return type_; }

  // The worker. `similar` replaces the SIFT test (tests); `now` is the instant the good-images identifier is made of.
  void run(const KyPersonAlbumPass::Similar& similar = {}, std::optional<double> nowSince1970 = std::nullopt);
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

  Status status() const { return static_cast<Status>(status_.load()); }
  void markCreating() { status_ = kCreating; }
  double progress() const { return progress_.load(); }
  std::int64_t imageModelCount() const { return images_.load(); }
  std::int64_t videoModelCount() const { return videos_.load(); }
  // "共精选" + "照片%ld张" + "视频%ld个" + "，请前往精选集查看"; empty when both counts are 0.
  std::string summaryText() const;
  // The error line for status 3, else the one for too few items.
  std::string errorText() const;
  // The album handed over (after status 2), else null.
  std::shared_ptr<KyPickedLittleThing> album() const { return album_; }

  static std::string personAlbumUUID(std::uint64_t resultVersion, std::int64_t label);
  static std::string goodImagesAlbumUUID(double secondsSince1970);

 private:
  bool savePersonAlbum(const KyPersonAlbumPass::Similar& similar);
  bool saveGoodImgsAlbum(double now);
  bool handOver(KyPersonImages kept, std::string uuid, std::uint64_t type, std::optional<std::string> title,
                const char* const* defaults, std::size_t defaultCount);

  std::uint64_t type_ = 0;
  Person person_;
  KyPersonImages items_;
  std::atomic<std::int64_t> status_{kNotStarted};
  std::atomic<double> progress_{0};
  std::atomic<std::int64_t> images_{0}, videos_{0};
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<KyPickedLittleThing> album_;
};
