#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

std::string KyFSItemUtitlity::fileTagKey(std::uint64_t iNode) { return "tag" + std::to_string(iNode); }

std::int32_t KyFSItemUtitlity::getFileTagWithINode(std::uint64_t iNode) {
  return KyDatabaseManager::sharedDB().int32ForKey(fileTagKey(iNode));
}

std::optional<std::int32_t> KyFSItemUtitlity::storedFileTagWithINode(std::uint64_t iNode) {
  return KyDatabaseManager::sharedDB().storedInt32ForKey(fileTagKey(iNode));
}

bool KyFSItemUtitlity::setFileTag(std::int32_t tag, std::uint64_t iNode) {
  return KyDatabaseManager::sharedDB().setInt32(tag, fileTagKey(iNode));
}

std::int32_t KyFSItemUtitlity::getFileItemTagWithINode(const std::string& identifier) {
  const auto record = KyImageItemModel::storedRecordForKey(identifier);
  return record ? getFileItemTagWithImageGrade(record->grade()) : 0;
}

std::int64_t KyFSItemUtitlity::imageGradeFromFileTag(std::int32_t tag) {
  if (tag & 1) return 1000;
  if (tag & 2) return 2000;
  if (tag & 4) return 3000;
  return 0;
}

std::int32_t KyFSItemUtitlity::getFileItemTagWithImageGrade(std::int64_t grade) {
  switch (grade) {
    case 1000: return 1;
    case 2000: return 2;
    case 3000: return 4;
    default: return 0;
  }
}
