#include "Lumarch/UserInterface/Littlething/KyLittleThingPages.h"

#include <QWidget>

#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumViewController.h"
#include "Lumarch/UserInterface/MainWindow/KyPageSwitch.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The albums the user made, as the store lists them. An album removed from the page is unlisted by the store at
// once, so it leaves this list with it; the place memories join when the memory-album manager answers here.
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
    // The page deletes the stored record right after; announce once that is done, on a later turn.
    platform::DispatchQueue::main().async([] {
      platform::NotificationCenter::defaultCenter().post(KyLittleThingsAlbumModel::kDataChangedNotification);
    });
  }
};

class LittleThingPage : public KyPageSwitch::Page {
 public:
  explicit LittleThingPage(std::shared_ptr<KyLittleThingsAlbumViewController> page) : page_(std::move(page)) {}
  ~LittleThingPage() override { page_->viewWillDisappear(); }
  QWidget* view() override { return page_->view(); }
  bool canSelectAll() const override { return page_->model().type() == 1; }
  bool selectAllImages() override {
    page_->selectAllImages();
    return true;
  }
  bool deleteSelectedImages() override {
    page_->deleteSelectedImages();
    return true;
  }
  bool showQuickLookView() override {
    page_->showQuickLookView();
    return true;
  }
  void viewDidAppear() override { page_->viewDidAppear(); }

 private:
  std::shared_ptr<KyLittleThingsAlbumViewController> page_;
};

}  // namespace

std::shared_ptr<KyLittleThingAlbumSource> KyLittleThingDefaultAlbumSource() {
  static auto source = std::make_shared<UserAlbumSource>();
  return source;
}

void KyLittleThingPagesRegister() {
  static bool done = false;
  if (done) return;
  done = true;
  KyPageSwitch::registerPage(118, [](int, const KyPageSwitch::PageContext& c) {
    auto page = KyLittleThingsAlbumViewController::initWithParentView(c.parent, KyLittleThingDefaultAlbumSource());
    page->setSizeControlHidden(c.setSizeControlHidden);
    page->viewWillAppear();
    return std::unique_ptr<KyPageSwitch::Page>(std::make_unique<LittleThingPage>(std::move(page)));
  });
}
