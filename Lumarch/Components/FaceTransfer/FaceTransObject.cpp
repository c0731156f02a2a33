/*
 * Turns a FaceTransObject into a keyed archive and back, and registers the classes such an archive
 * may hold. Writing and reading use the same key constants, and each of the four lists is read by
 * readList, which first applies one common class list and then keeps the elements of the type
 * wanted. Registration must come before decoding, as the unarchiver finds classes by their
 * registered names.
 */
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"

#include <mutex>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

using platform::ArchiveClass;
using platform::ClassSet;
using platform::Value;

namespace {

// These strings are the archive's format. Both processes have to agree on them, so a changed key
// needs both sides rebuilt.
constexpr const char* kFsImages = "fsImages";
constexpr const char* kInfaceModels = "infaceModels";
constexpr const char* kUntreated = "inUntreatedFiles";
constexpr const char* kDataError = "inDataErrorFiles";
constexpr const char* kExclude = "excludeFileCount";

// One set serves all four lists and is wider than any single one needs; readList narrows it by
// element type.
ClassSet listClasses() {
  return ClassSet{ArchiveClass::kArray, KyImageItemModel::kClassName, KyFSImageItem::kClassName,
                  KyFaceRect::kClassName};
}

// A value that isn't an array gives an empty list. An element of a listed class but the wrong
// type, such as a KyImageItemModel under "fsImages", decodes and is then dropped, so the result
// can be shorter than what was written.
template <class T>
std::vector<std::shared_ptr<T>> readList(platform::KeyedUnarchiver& coder, const char* key) {
  std::vector<std::shared_ptr<T>> out;
  const Value v = coder.decodeObjectOfClasses(key, listClasses());
  if (const auto* a = v.asArray()) {
    out.reserve(a->size());
    for (const auto& e : *a)
      if (auto p = e.object<T>()) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

void FaceTransObject::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeObjects(fsImages, kFsImages);
  coder.encodeObjects(infaceModels, kInfaceModels);
  coder.encodeObjects(inUntreatedFiles, kUntreated);
  coder.encodeObjects(inDataErrorFiles, kDataError);
  coder.encodeInt64(excludeFileCount, kExclude);
}

// Returns true whatever the lists contain, so a refused archive is reported by the unarchiver and
// not by this result.
bool FaceTransObject::initWithCoder(platform::KeyedUnarchiver& coder) {
  fsImages = readList<KyFSImageItem>(coder, kFsImages);
  infaceModels = readList<KyImageItemModel>(coder, kInfaceModels);
  inUntreatedFiles = readList<KyFSImageItem>(coder, kUntreated);
  inDataErrorFiles = readList<KyFSImageItem>(coder, kDataError);
  excludeFileCount = coder.decodeInt64(kExclude);
  return true;
}

void KyFaceTransferRegisterClasses() {
  // Callers that arrive while the first registration is running wait for it, so the classes are
  // known to each of them on return.
  static std::once_flag once;
  std::call_once(once, [] {
    KyFileSystemRegisterClasses();
    KyFaceRecordsRegisterClasses();
    platform::CodingRegistry::registerClass<FaceTransObject>(FaceTransObject::kClassName);
  });
}
