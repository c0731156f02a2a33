#include "Lumarch/Components/Database/KyExifInfoModel.h"

#include <mutex>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

void KyExifInfoModel::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { platform::CodingRegistry::registerClass<KyExifInfoModel>(kClassName); });
}

std::string KyExifInfoModel::databaseKeyByINode(std::uint64_t iNode) { return "exif_info_" + std::to_string(iNode); }

void KyExifInfoModel::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeUInt64(iNode, "iNode");
  coder.encodeInt64(resolvedState, "resolvedState");
  if (shotDate) coder.encodeDate(*shotDate, "shotDate");
}

bool KyExifInfoModel::initWithCoder(platform::KeyedUnarchiver& coder) {
  iNode = coder.decodeUInt64("iNode");
  resolvedState = coder.decodeInt64("resolvedState");
  shotDate = coder.decodeDate("shotDate");
  return true;
}
