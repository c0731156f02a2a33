#include "Lumarch/UserInterface/Littlething/KyLittleThingAlbumLink.h"

#include <QImageReader>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumModel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The albums the user made, as the store lists them. An album removed from the page is unlisted by the store at
// once, so it leaves this list with it.
class UserAlbumSource : public KyLittleThingAlbumSource {
 public:
  Albums pickedCollectDataForType(std::uint64_t mask) const override {
    Albums out;
    auto& store = KyModifiedLittleThingCache::sharedCache();
    for (auto& album : KyPickedLittleThingList::sharedManager().littleThings())
      if (album && (album->type() & mask) && store.isExistLittleThingID(album->uuid(), album->type()))
        out.push_back(album);
    return out;
  }
  bool isPickedAlbumCalculating() const override { return false; }
  void removeLittleThing(const Album& album) override {
    if (!album) return;
    // The page deletes the stored record right after this call; announce the change once that is done.
    platform::DispatchQueue::main().async([] {
      platform::NotificationCenter::defaultCenter().post(KyLittleThingsAlbumModel::kDataChangedNotification);
    });
  }
};

}  // namespace

std::shared_ptr<KyLittleThingAlbumSource> KyLittleThingDefaultAlbumSource() {
  static auto source = std::make_shared<UserAlbumSource>();
  return source;
}

// A person is noted as {"faceLabel": int, "iNodeNumber": the inode of the album image the face is cut from}.
std::vector<KyLittlethingAlbumItem::Face> KyLittleThingAlbumFaces(const KyPickedLittleThing& album) {
  std::vector<KyLittlethingAlbumItem::Face> faces;
  const auto& info = album.faceInfo();
  if (!info) return faces;
  for (const auto& entry : *info) {
    const auto* d = entry.asDictionary();
    if (!d) continue;
    KyLittlethingAlbumItem::Face face;
    if (auto it = d->find("faceLabel"); it != d->end())
      face.faceLabel = static_cast<std::int32_t>(it->second.int64Value());
    if (auto it = d->find("iNodeNumber"); it != d->end()) {
      const auto inode = static_cast<std::uint64_t>(it->second.int64Value());
      for (const auto& m : album.imageModels())
        if (m && m->iNodeNumber() == inode) {
          face.imageModel = m;
          break;
        }
    }
    faces.push_back(std::move(face));
  }
  return faces;
}

void KyLittleThingSetAlbumFaces(KyPickedLittleThing& album, const std::vector<KyLittlethingAlbumItem::Face>& faces) {
  platform::Value::Array info;
  for (const auto& f : faces)
    info.emplace_back(platform::Value::Dictionary{
        {"faceLabel", platform::Value(f.faceLabel)},
        {"iNodeNumber", platform::Value(f.imageModel ? f.imageModel->iNodeNumber() : std::uint64_t{0})}});
  album.setFaceInfo(std::move(info));
}

QImage KyLittleThingCachedListCover(const KyPickedLittleThing&, qreal) { return {}; }

QImage KyLittleThingListCover(const KyPickedLittleThing& album, qreal scale) {
  const auto cover = album.coverItemModel();
  const auto node = album.coverFileItem();
  if (!cover || !node || cover->nodeType() != KyImageItemModel::kNodeTypeImage) return {};
  QImageReader reader(QString::fromStdString(node->fullPath().string()));
  reader.setAutoTransform(true);
  return KyLittlethingAlbumItem::renderListCover(reader.read(), scale);
}
