#include "Lumarch/UserInterface/Organising/KyOrganisingPages.h"

#include <QWidget>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/Operations/KyVideoWorkflow.h"
#include "Lumarch/Components/Organising/KyBigVideoWorkflow.h"
#include "Lumarch/Components/Organising/KyRecognizeScreenShot.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/UserInterface/Organising/KyImageLabelController.h"
#include "Lumarch/UserInterface/Organising/KyTidyPages.h"

namespace {

// A page of the main window over one organising page; leaving it cancels the page's load.
template <class Controller>
class OrganisingPage : public KyPageSwitch::Page {
 public:
  explicit OrganisingPage(std::shared_ptr<Controller> page) : page_(std::move(page)) {}
  ~OrganisingPage() override {
    page_->viewWillDisappear();
    page_->viewDidDisappear();
    // The page owns its view: it goes with the page (later, as an event of it may be under way).
    if (QWidget* v = page_->view()) {
      v->hide();
      v->deleteLater();
    }
  }
  QWidget* view() override { return page_->view(); }
  bool canSelectAll() const override { return true; }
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

 private:
  std::shared_ptr<Controller> page_;
};

template <class Controller>
std::unique_ptr<KyPageSwitch::Page> wrap(std::shared_ptr<Controller> page) {
  return std::make_unique<OrganisingPage<Controller>>(std::move(page));
}

}  // namespace

void KyOrganisingPagesRegister() {
  static bool done = false;
  if (done) return;
  done = true;
  for (KyTreeNodeType type : {KyTreeNodeTypes::kGood, KyTreeNodeTypes::kMedium, KyTreeNodeTypes::kPoor}) {
    KyPageSwitch::registerPage(type, [](int pageType, const KyPageSwitch::PageContext& c) {
      auto page = KyImageLabelController::create(c.parent);
      page->showLabelType(pageType);
      return wrap(page);
    });
  }
  KyPageSwitch::registerPage(KyTreeNodeTypes::kLargeImages, [](int, const KyPageSwitch::PageContext& c) {
    return wrap(KyImageTidyViewController::create(c.parent));
  });
  KyPageSwitch::registerPage(KyTreeNodeTypes::kLongVideos, [](int, const KyPageSwitch::PageContext& c) {
    return wrap(KyBigVideoViewController::create(c.parent));
  });
  KyPageSwitch::registerPage(KyTreeNodeTypes::kScreenshots, [](int, const KyPageSwitch::PageContext& c) {
    return wrap(KyScreenShotViewController::create(c.parent));
  });
  KyVideoWorkflow::setVideoOperationMaker([] { return std::make_shared<KyVideoOperation>(); });
}

void KyStartOrganisingServices() {
  KyScreenShotDataManager::sharedManager().prepareWork(
      [](const std::shared_ptr<KyFSImageItem>& node) { return KyRecognizeScreenShot::recognizeScreenShotwWith(node); });
}

void KySetGoodImagesAlbumMaker(
    std::function<void(QWidget* host, const std::vector<std::shared_ptr<KyImageItemModel>>& records)> maker) {
  KyImageLabelController::setAlbumMaker(std::move(maker));
}
