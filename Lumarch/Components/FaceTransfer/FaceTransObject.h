#pragma once
// The program's view of its image files, sent to the face service with the calls that start or adopt an
// analysis: every file the service must track, the analysed images with faces (each with its stored face
// record), the files still to analyse, the files whose stored labels and features disagree, and the number of
// analysed images without faces that the list leaves out. Plain data; each side owns the copy it decoded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Coding.h"

class KyFSImageItem;
class KyImageItemModel;

class FaceTransObject : public platform::Coding {
 public:
  static constexpr const char* kClassName = "FaceTransObject";

  std::vector<std::shared_ptr<KyFSImageItem>> fsImages;
  std::vector<std::shared_ptr<KyImageItemModel>> infaceModels;
  std::vector<std::shared_ptr<KyFSImageItem>> inUntreatedFiles;
  std::vector<std::shared_ptr<KyFSImageItem>> inDataErrorFiles;
  std::int64_t excludeFileCount = 0;

  std::string className() const override { return kClassName; }
  // Archive: the four lists under their field names, the count under "excludeFileCount". Each list is read with
  // the classes list, KyImageItemModel, KyFSImageItem and KyFaceRect; an element of another kind than its list
  // holds is left out. A damaged element fails the whole archive (the service channel then closes the
  // connection), so a half-read list is never taken for the whole one.
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }
};

// Makes every class the face calls carry known to the unarchiver: the face records, the program's image records
// and file items, and FaceTransObject. Idempotent; what both processes call before talking to each other.
void KyFaceTransferRegisterClasses();
