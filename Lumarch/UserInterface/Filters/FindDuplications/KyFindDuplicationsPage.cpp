#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsPage.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"

#include <QWidget>
#include <memory>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsViewController.h"
#include "Lumarch/UserInterface/Shared/KyMainWindowHost.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

class DuplicatesPage : public KyPageSwitch::Page {
 public:
  explicit DuplicatesPage(const KyPageSwitch::PageContext& context) {
    KyFindDuplicationsViewController::Hooks hooks;
    hooks.setSizeControlHidden = context.setSizeControlHidden;
    page_ = KyFindDuplicationsViewController::initWithParentView(context.parent, std::move(hooks));
  }
  QWidget* view() override { return page_->view(); }
  bool canSelectAll() const override { return page_->mode() == 1; }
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
  std::shared_ptr<KyFindDuplicationsViewController> page_;
};

// The folder page laid over the page area, while it shows.
std::shared_ptr<KyFindDuplicationsViewController>& folderPage() {
  static std::shared_ptr<KyFindDuplicationsViewController> page;
  return page;
}

}  // namespace

void KyFindDuplicationsInstall() {
  KyPageSwitch::registerPage(KyTreeNodeTypes::kDuplicates, [](int, const KyPageSwitch::PageContext& context) {
    return std::unique_ptr<KyPageSwitch::Page>(new DuplicatesPage(context));
  });
  KyMainWindowHost::setFolderDuplicatesOpener([](KyMainWindowHost& window, const std::string& folderPath) {
    KyMainWindowHost* w = &window;
    // One folder page at a time: a new command replaces the page shown.
    KyLogInfo("find duplicates in %s", folderPath.c_str());
    folderPage().reset();
    QWidget* overlay = w->showCustomPageOverlay([] {
      // Closed by its back button, a page switch or the folder grid: its view goes at once, the page itself once
      // the call that closed it (perhaps the page's own) has returned.
      auto gone = std::move(folderPage());
      if (gone && gone->view()) gone->view()->hide();
      platform::DispatchQueue::main().async([gone] {});
    });
    auto page = KyFindDuplicationsViewController::initWithParentView(overlay, folderPath);
    page->setBackBlock([w] { w->closeCustomPageOverlay(); });
    page->view()->show();
    folderPage() = page;
    w->layoutCustomPageOverlay();
  });
}
