#include "Lumarch/UserInterface/Littlething/KyLittleThingPages.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"

#include <QWidget>

#include "Lumarch/UserInterface/Littlething/KyLittleThingAlbumLink.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumViewController.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"

namespace {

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

void KyLittleThingPagesRegister() {
  static bool done = false;
  if (done) return;
  done = true;
  KyPageSwitch::registerPage(KyTreeNodeTypes::kPicks, [](int, const KyPageSwitch::PageContext& c) {
    auto page = KyLittleThingsAlbumViewController::initWithParentView(c.parent, KyLittleThingDefaultAlbumSource());
    page->setSizeControlHidden(c.setSizeControlHidden);
    page->viewWillAppear();
    return std::unique_ptr<KyPageSwitch::Page>(std::make_unique<LittleThingPage>(std::move(page)));
  });
}
