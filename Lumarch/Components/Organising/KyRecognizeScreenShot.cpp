#include "Lumarch/Components/Organising/KyRecognizeScreenShot.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>
#include <tuple>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Image/KyMetadataModel.h"
#include "platform/system/FileInfo.h"

namespace {

constexpr std::array<std::pair<std::int64_t, std::int64_t>, 12> kScreenSizes{{{1125, 2436},
                                                                              {1080, 1920},
                                                                              {750, 1334},
                                                                              {640, 1136},
                                                                              {640, 960},
                                                                              {2732, 2048},
                                                                              {2048, 1536},
                                                                              {1024, 768},
                                                                              {1440, 2560},
                                                                              {1080, 2040},
                                                                              {1440, 1960},
                                                                              {720, 1280}}};

// The file name's extension as std::filesystem reads it ("a.b.png" ".png"; ".png" and ".." none), from the path's
// text: every image of the library passes here, and a path object would split the whole path each time.
bool isPng(const KyFSImageItem& node) {
  const std::string& path = node.fullPathText();
  const std::size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  const std::string_view ext = name.substr(dot);
  return ext.size() == 4 && std::equal(ext.begin(), ext.end(), ".png", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// A file modified this recently may still be in the writer's hands; the wait that tells.
constexpr double kRecentSeconds = 2.0;
constexpr auto kSettleWait = std::chrono::milliseconds(300);
// How long an unreadable picture is taken for one still being written.
constexpr double kYoungSeconds = 60.0;

}  // namespace

bool KyRecognizeScreenShot::isSettled(const KyFSImageItem& node) {
  const auto facts = platform::fileSizeAndModificationTime(node.fullPathText());
  if (!facts || facts->sizeBytes <= 0 || facts->sizeBytes != node.fileSize()) return false;
  const auto& modified = node.lastModifyTime();
  if (!modified || std::floor(facts->modificationTime.timeIntervalSince1970()) != modified->timeIntervalSince1970())
    return false;
  const double age = platform::Date::now().timeIntervalSince1970() - facts->modificationTime.timeIntervalSince1970();
  if (std::fabs(age) >= kRecentSeconds) return true;
  std::this_thread::sleep_for(kSettleWait);
  const auto again = platform::fileSizeAndModificationTime(node.fullPathText());
  return again && again->sizeBytes == facts->sizeBytes && again->modificationTime == facts->modificationTime;
}

std::string KyRecognizeScreenShot::verdictKey(std::uint64_t iNode) { return "screenShot_" + std::to_string(iNode); }

bool KyRecognizeScreenShot::isScreenSize(std::int64_t width, std::int64_t height) {
  return std::any_of(kScreenSizes.begin(), kScreenSizes.end(),
                     [&](const auto& s) { return s.first == width && s.second == height; });
}

std::shared_ptr<KyImageItemModel> KyRecognizeScreenShot::recognizeScreenShotwWith(
    const std::shared_ptr<KyFSImageItem>& node) {
  if (!node || !isPng(*node)) return nullptr;
  auto& db = KyDatabaseManager::sharedDB();
  const std::string key = verdictKey(node->iNodeNumber());
  std::int32_t verdict = db.int32ForKey(key);
  auto current = node;
  if (verdict == kVerdictScreenShot) {
    // A screenshot whose writer paused was judged at its partial size, and the library's node may still be that
    // of the partial file: once the write has gone on, the file as it is now is what counts (one look at its size
    // and time, for screenshots only).
    const auto facts = platform::fileSizeAndModificationTime(node->fullPathText());
    const auto& modified = node->lastModifyTime();
    if (facts && (facts->sizeBytes != node->fileSize() || !modified ||
                  std::floor(facts->modificationTime.timeIntervalSince1970()) != modified->timeIntervalSince1970())) {
      auto fresh = KyFSImageItem::createNewFileNodeWithURL(node->fullPath());
      if (fresh && fresh->iNodeNumber() == node->iNodeNumber()) current = std::move(fresh);
    }
    // The verdict belongs to the file whose record is kept under the inode. A record of an earlier file (or of
    // the file before its write ended) drops everything kept for the inode, this verdict included, and the file
    // in hand is examined as new.
    auto stored = KyImageItemModel::storedRecordForKey(current->iNodeIdentifier());
    // No record: still on its way to the store, unless the file changed (its stale record may have gone with
    // the verdict just now): that one is judged again.
    if (!stored && current == node) return addDateToScreenShotItems(current);
    if (stored && KyImageItemModel::isStoredRecordCurrent(*stored, *current)) {
      stored->setFileNode(current);
      return stored;
    }
    if (stored) KyImageItemModel::forgetFileData(current->iNodeNumber());
    verdict = 0;
  }
  if (verdict != 0 && verdict != kVerdictExamineAgain) return nullptr;
  auto file = current;
  if (!isSettled(*file)) {
    // The node may have been made while the file was being written, and the file may be done by now: the file as
    // it is now is judged, or nothing while its writer is still at it.
    file = KyFSImageItem::createNewFileNodeWithURL(node->fullPath());
    if (!file || file->iNodeNumber() != node->iNodeNumber() || !isSettled(*file)) return nullptr;
  }
  const Finding finding = examine(file);
  // A file written a moment ago whose picture cannot be read yet may be one whose writer paused: no verdict yet.
  if (finding == Finding::kUnreadable && file->lastModifyTime() &&
      platform::Date::now().timeIntervalSince1970() - file->lastModifyTime()->timeIntervalSince1970() < kYoungSeconds)
    return nullptr;
  if (finding != Finding::kYes) {
    db.setInt32(kVerdictNotScreenShot, key);
    return nullptr;
  }
  auto record = addDateToScreenShotItems(file);
  db.setInt32(kVerdictScreenShot, key);
  return record;
}

KyRecognizeScreenShot::Finding KyRecognizeScreenShot::examine(const std::shared_ptr<KyFSImageItem>& node) {
  if (!node) return Finding::kNo;
  const auto meta = KyMetadataModel::metadataWithImagePath(node->fullPathText());
  std::int64_t w = 0, h = 0;
  if (meta) {
    if (meta->isHaveScreenShotMeta()) return Finding::kYes;
    // The metadata read already holds the pixel size: no second read of the file.
    w = static_cast<std::int64_t>(meta->imageWidth());
    h = static_cast<std::int64_t>(meta->imageHeight());
    const auto orientation =
        meta->objectForKey("Exif.Image.Orientation").valueForKey(KyMetadataModel::kLong).int64Value(1);
    if (orientation >= 5 && orientation <= 8) std::swap(w, h);
  } else {
    std::tie(w, h) = displayedSize(node);
  }
  if (w <= 0 || h <= 0) return Finding::kUnreadable;
  return isScreenSize(w, h) ? Finding::kYes : Finding::kNo;
}

bool KyRecognizeScreenShot::isScreenShotImage(const std::shared_ptr<KyFSImageItem>& node) {
  return examine(node) == Finding::kYes;
}

std::pair<std::int64_t, std::int64_t> KyRecognizeScreenShot::displayedSize(const std::shared_ptr<KyFSImageItem>& node) {
  auto record = std::make_shared<KyImageItemModel>(node);
  record->setNodeType(KyImageItemModel::kNodeTypeImage);
  const auto [w, h] = record->imageSize();
  return {w, h};
}

bool KyRecognizeScreenShot::accordingToImageModelSizeFitScreen(const std::shared_ptr<KyFSImageItem>& node) {
  if (!node) return false;
  const auto [w, h] = displayedSize(node);
  return isScreenSize(w, h);
}

std::shared_ptr<KyImageItemModel> KyRecognizeScreenShot::addDateToScreenShotItems(
    const std::shared_ptr<KyFSImageItem>& node) {
  auto record = KyImageItemModel::recordForNode(node);
  if (record) record->setNodeType(KyImageItemModel::kNodeTypeImage);
  return record;
}
