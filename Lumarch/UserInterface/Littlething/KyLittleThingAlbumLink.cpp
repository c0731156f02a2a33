#include "Lumarch/UserInterface/Littlething/KyLittleThingAlbumLink.h"

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumModel.h"

namespace {

// The album manager's list, as the page asks for it. The manager posts its own change notifications.
class ManagerAlbumSource : public KyLittleThingAlbumSource {
 public:
  Albums pickedCollectDataForType(std::uint64_t mask) const override {
    return KyPickedCollectMemoryDataManager::sharedManager().pickedCollectDataForType(mask);
  }
  bool isPickedAlbumCalculating() const override {
    return KyPickedCollectMemoryDataManager::sharedManager().isPickedAlbumCalculating();
  }
  void removeLittleThing(const Album& album) override {
    if (album) KyPickedCollectMemoryDataManager::sharedManager().removeLittleThing(album);
  }
};

// A cover at the covers' scale.
QImage coverPicture(const CGImagePtr& cover) {
  QImage picture = KyLittlethingAlbumItem::pictureOf(cover);
  if (!picture.isNull()) picture.setDevicePixelRatio(KyPickedLittleThing::coverScale());
  return picture;
}

}  // namespace

std::shared_ptr<KyLittleThingAlbumSource> KyLittleThingDefaultAlbumSource() {
  static auto source = std::make_shared<ManagerAlbumSource>();
  return source;
}

std::vector<KyLittlethingAlbumItem::Face> KyLittleThingAlbumFaces(const KyPickedLittleThing& album) {
  std::vector<KyLittlethingAlbumItem::Face> faces;
  const auto& info = album.faceInfo();
  if (!info) return faces;
  for (const auto& person : *info) faces.push_back({person.imageModel, person.faceLabel});
  return faces;
}

void KyLittleThingSetAlbumFaces(KyPickedLittleThing& album, const std::vector<KyLittlethingAlbumItem::Face>& faces) {
  std::vector<KyFaceLabelItem> persons;
  for (const auto& f : faces) persons.push_back({f.imageModel, f.faceLabel, 0});
  album.setFaceInfo(std::make_shared<const std::vector<KyFaceLabelItem>>(std::move(persons)));
}

QImage KyLittleThingCachedListCover(const KyPickedLittleThing& album, qreal) {
  return coverPicture(album.cacheCoverImageForList());
}

QImage KyLittleThingListCover(const KyPickedLittleThing& album, qreal) { return coverPicture(album.coverImageForList()); }
