#pragma once
// Whether one image file of the library is a screenshot, and its record when it is. Only PNG files are examined:
// a file is a screenshot when its XMP user comment says "Screenshot" or its displayed pixel size is one of twelve
// phone and tablet screen sizes (orientation as listed, never exchanged). The verdict is kept per inode in the
// key-value database ("screenShot_<inode>", a raw 32-bit 1 or 3), so a file is examined at most once.
//
// A verdict of 1 is used through the record stored under the same inode: when that record describes an earlier
// file (the inode was reused), everything kept for the inode is dropped, the verdict with it, and the new file is
// examined afresh.
//
// A file still being written (a screenshot saved while the library is watched) is not judged: its verdict would be
// kept for good. A file counts as settled when it is not empty, its size and modification time are still those its
// node read, and, when it was modified just now, they stay so across a short wait. A node made while the file was
// still being written gives way to the file as it is now once that has settled; a file still being written is left
// out and judged on a later pass (the collector comes back to files modified a moment ago). A picture that cannot be read yet
// (no pixel size) gets no verdict either while its file was modified within the last minute.
//
// Class operations only, no state; runs on the caller's thread (the collector's queue), which a just-modified file
// holds for the short wait.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class KyFSImageItem;
class KyImageItemModel;
class KyMetadataModel;

class KyRecognizeScreenShot {
 public:
  KyRecognizeScreenShot() = delete;

  static constexpr std::int32_t kVerdictScreenShot = 1;
  static constexpr std::int32_t kVerdictExamineAgain = 2;
  static constexpr std::int32_t kVerdictNotScreenShot = 3;

  // "screenShot_<inode>".
  static std::string verdictKey(std::uint64_t iNode);
  // The record of a screenshot, else null. Non-PNG files cost no database access.
  static std::shared_ptr<KyImageItemModel> recognizeScreenShotwWith(const std::shared_ptr<KyFSImageItem>& node);
  // Whether the node's file has settled (see above).
  static bool isSettled(const KyFSImageItem& node);
  // The test itself, without the verdicts.
  static bool isScreenShotImage(const std::shared_ptr<KyFSImageItem>& node);
  // The screen-size test alone, through the record's pixel size (orientations 5 to 8 exchange the sides).
  static bool accordingToImageModelSizeFitScreen(const std::shared_ptr<KyFSImageItem>& node);
  // Whether a displayed size is one of the twelve screen sizes.
  static bool isScreenSize(std::int64_t width, std::int64_t height);
  // The file's record: the stored one with the node attached, else a new one, stored.
  static std::shared_ptr<KyImageItemModel> addDateToScreenShotItems(const std::shared_ptr<KyFSImageItem>& node);

 private:
  enum class Finding { kYes, kNo, kUnreadable };  // kUnreadable: no mark and no pixel size
  static Finding examine(const std::shared_ptr<KyFSImageItem>& node);
  // The record's displayed pixel size (0 x 0 when unreadable).
  static std::pair<std::int64_t, std::int64_t> displayedSize(const std::shared_ptr<KyFSImageItem>& node);
};
