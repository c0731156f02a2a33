#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"

#include <mutex>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemMoreItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyRecordPlacemark.h"

void KyFileSystemRegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    using platform::CodingRegistry;
    CodingRegistry::registerClass<KyFileSystemItem>(KyFileSystemItem::kClassName);
    CodingRegistry::registerClass<KyFSImageItem>(KyFSImageItem::kClassName, KyFileSystemItem::kClassName);
    CodingRegistry::registerClass<KyFSVideoItem>(KyFSVideoItem::kClassName, KyFileSystemItem::kClassName);
    CodingRegistry::registerClass<KyFSDirectoryItem>(KyFSDirectoryItem::kClassName, KyFileSystemItem::kClassName);
    CodingRegistry::registerClass<KyFSLibraryItem>(KyFSLibraryItem::kClassName, KyFSDirectoryItem::kClassName);
    CodingRegistry::registerClass<KyFSExtDiskDirectoryItem>(KyFSExtDiskDirectoryItem::kClassName,
                                                            KyFSDirectoryItem::kClassName);
    CodingRegistry::registerClass<KyFileSystemMoreItem>(KyFileSystemMoreItem::kClassName, KyFileSystemItem::kClassName);
    CodingRegistry::registerClass<KyImageItemModel>(KyImageItemModel::kClassName);
    KyExifInfoModel::registerClass();
    KyRecordPlacemark::registerClass();
  });
}
