#include "Lumarch/UserInterface/GridPages/KyGridPages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QObject>
#include <QWidget>
#include <memory>

#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/DayPage/KyDayPageHooks.h"
#include "Lumarch/UserInterface/Favourites/KyFavouriteController.h"
#include "Lumarch/UserInterface/MainGrid/KyImageBottomInfo.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"
#include "Lumarch/UserInterface/RecentlyDeleted/KyDeviceTrashController.h"
#include "Lumarch/UserInterface/Videos/KyVideoViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using Models = std::vector<std::shared_ptr<KyImageItemModel>>;

class VideosPage : public KyPageSwitch::Page {
 public:
  explicit VideosPage(QWidget* parent) : page_(parent, nullptr) {}
  QWidget* view() override { return page_.view(); }
  bool canSelectAll() const override { return true; }
  bool selectAllImages() override {
    page_.grid().selectAllImages();
    return true;
  }
  bool deleteSelectedImages() override {
    page_.grid().deleteSelectedImages();
    return true;
  }
  bool showQuickLookView() override {
    page_.grid().showQuickLookView();
    return true;
  }

 private:
  KyVideoViewController page_;
};

class TrashPage : public KyPageSwitch::Page {
 public:
  explicit TrashPage(QWidget* parent) : page_(KyDeviceTrashController::create(parent, nullptr)) {
    if (parent) page_->pageView()->setGeometry(parent->rect());
  }
  QWidget* view() override { return page_->pageView(); }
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
  std::shared_ptr<KyDeviceTrashController> page_;
};

class FavouritesPage : public KyPageSwitch::Page, public KyFavouriteControllerDelegate {
 public:
  explicit FavouritesPage(QWidget* parent) : page_(parent, this) {}
  QWidget* view() override { return page_.view(); }
  void viewDidAppear() override { page_.updateFavouriteImages(); }
  void showFavouriteImage(const std::shared_ptr<KyImageItemModel>& model, const Models& models) override {
    model->openFileWithModels(models);
  }

 private:
  KyFavouriteController page_;
};

// The folder grid's requests to the window.
class FolderGridHost : public KyImagesControllerDelegate {
 public:
  explicit FolderGridHost(KyWindowController& window) : window_(window) {}
  void showManagerViewWithType(int type, const std::map<std::string, std::any>&) override {
    window_.showManagerViewWithType(type);
  }
  void showFolderView() override { window_.showFolderView(); }
  bool isGridCovered() override { return window_.coversFolderGrid(); }
  // A folder that loads shows the window's loading view over the grid until its records are in.
  void startLoadImages() override { window_.startLoadImages(); }
  void startLoadImagesWithoutAnimation() override { window_.startLoadImagesWithoutAnimation(); }
  void endLoadImages() override { window_.endLoadImages(); }

 private:
  KyWindowController& window_;
};

struct Installed {
  std::string standInFolder;  // the folder the stand-in selected, while the grid still shows it
  std::unique_ptr<FolderGridHost> host;
  std::shared_ptr<KyImagesController> grid;
  QPointer<KyImageBottomInfo> bar;  // the window's
};

Installed& installed() {
  static Installed i;
  return i;
}

// Stands in for the sidebar tree's first selection: the first favourite folder the model loaded.
// Selected again with its current files whenever the model's folders changed, as the sidebar does.
void selectFirstFavouriteFolder() {
  auto& i = installed();
  if (!i.grid || !i.grid->view() || !i.grid->view()->isVisible()) return;
  if (i.grid->currentDirPath() && *i.grid->currentDirPath() != i.standInFolder) return;
  auto commons = KyFSManager::sharedManager().commons();
  if (!commons || commons->empty()) return;
  const auto& folder = commons->front();
  const bool again = i.standInFolder == folder->fullPathText();
  i.standInFolder = folder->fullPathText();
  KyImagesController::FileItems items;
  if (auto images = folder->loadedImages()) items.insert(items.end(), images->begin(), images->end());
  if (auto videos = folder->loadedVideos()) items.insert(items.end(), videos->begin(), videos->end());
  std::map<std::string, std::any> info;
  info["type"] = static_cast<int>(KyTreeNodeTypes::kCommonFolder);
  info["path"] = folder->fullPathText();
  info["node_title"] = folder->fullPath().filename().string();
  info["image_models"] = items;
  if (again) info["reposted"] = true;  // its files changed: the window stays on what it shows
  platform::NotificationCenter::defaultCenter().post("Ky_TreeSelectedChangedNotification", nullptr, std::move(info));
}

class ShowWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show) QMetaObject::invokeMethod(this, [] { selectFirstFavouriteFolder(); }, Qt::QueuedConnection);
    return QObject::eventFilter(o, e);
  }
};

}  // namespace

std::string KySelectionTypeWord(const std::map<std::string, std::any>& userInfo) {
  Models models;
  if (auto it = userInfo.find("seleced_itemArray"); it != userInfo.end())
    if (auto* list = std::any_cast<Models>(&it->second)) models = *list;
  if (!models.empty()) {
    bool allVideos = true, allImages = true;
    for (const auto& m : models) {
      allVideos &= m && m->nodeType() == KyImageItemModel::kNodeTypeVideo;
      allImages &= m && m->nodeType() == KyImageItemModel::kNodeTypeImage;
    }
    return allVideos ? "个视频" : allImages ? "张图片" : "个文件";
  }
  std::string type;
  if (auto it = userInfo.find("selected_type"); it != userInfo.end())
    if (auto* s = std::any_cast<std::string>(&it->second)) type = *s;
  return type == "video" ? "个视频" : type == "image" ? "张图片" : "个文件";
}

void KyFeedBottomBar(KyImageBottomInfo& bar, const std::map<std::string, std::any>& userInfo) {
  auto countIt = userInfo.find("selected_images_count");
  auto memoryIt = userInfo.find("images_memory");
  if (countIt == userInfo.end() || memoryIt == userInfo.end()) return;
  const auto* count = std::any_cast<std::int64_t>(&countIt->second);
  const auto* memory = std::any_cast<std::string>(&memoryIt->second);
  if (!count || !memory) return;
  if (*count == 1) {
    if (auto it = userInfo.find("selected_image_model"); it != userInfo.end())
      if (auto* m = std::any_cast<std::shared_ptr<KyImageItemModel>>(&it->second); m && *m) {
        bar.updateImageInfo(*m);
        return;
      }
    // One item without a record (a device's file not copied yet): its count and size, as for several.
  }
  bar.updateMediasInfo(*count, *memory, KySelectionTypeWord(userInfo));
}

KyImagesController* KyInstallGridPages(KyWindowController& window) {
  auto& i = installed();
  if (i.grid) return i.grid.get();
  KyPageSwitch::registerPage(KyTreeNodeTypes::kVideos, [](int, const KyPageSwitch::PageContext& c) {
    return std::unique_ptr<KyPageSwitch::Page>(new VideosPage(c.parent));
  });
  KyPageSwitch::registerPage(KyTreeNodeTypes::kRecentlyDeleted, [](int, const KyPageSwitch::PageContext& c) {
    return std::unique_ptr<KyPageSwitch::Page>(new TrashPage(c.parent));
  });
  KyPageSwitch::registerPage(KyTreeNodeTypes::kFavourites, [](int, const KyPageSwitch::PageContext& c) {
    return std::unique_ptr<KyPageSwitch::Page>(new FavouritesPage(c.parent));
  });
  i.host = std::make_unique<FolderGridHost>(window);
  i.grid = KyImagesController::create(window.pageArea(), i.host.get());
  i.grid->updatePathService(window.treeController());
  window.setFolderGrid(i.grid->view());
  std::weak_ptr<KyImagesController> grid = i.grid;
  auto on = [grid](void (KyImagesController::*command)()) {
    return [grid, command] {
      if (auto g = grid.lock()) (g.get()->*command)();
    };
  };
  window.setFolderGridActions({on(&KyImagesController::selectAllImages), on(&KyImagesController::deleteSelectedImages),
                               on(&KyImagesController::showQuickLookView), [grid] {
                                 if (auto g = grid.lock()) g->selectGoodImagesWithCopyToPasted(true);
                               },
                               [grid] {
                                 if (auto g = grid.lock()) g->setCycleShowImage(!g->cycleShowImage());
                               },
                               [grid] {
                                 auto g = grid.lock();
                                 if (!g || !g->view() || !g->view()->isVisible()) return;
                                 g->updateToolbarStateForPage(!g->selectedRecords().empty());
                                 g->updateSelectedInfo();
                               }});
  i.bar = new KyImageBottomInfo;
  window.setBottomBar(i.bar, [] {
    if (KyImageBottomInfo* bar = installed().bar.data()) bar->clearAllInfo();
  });
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver("Ky_UpdateImagesSelectedNotification", nullptr, [](const platform::Notification& n) {
    if (KyImageBottomInfo* bar = installed().bar.data()) KyFeedBottomBar(*bar, n.userInfo);
  });
  for (const char* name : {"Ky_FileSystemFinishLoadingNotification", "Ky_NeedUpdateSelectedNodeNotification"})
    center.addObserver(name, nullptr, [](const platform::Notification&) { selectFirstFavouriteFolder(); });
  // The find page gone, the grid's title comes back as the grid now is (its files may have changed meanwhile):
  // after the window has put back the title from before the search.
  center.addObserver("KySearchComeOut", nullptr, [grid](const platform::Notification&) {
    platform::DispatchQueue::main().async([grid] {
      auto g = grid.lock();
      if (g && g->view() && g->view()->isVisible() && !g->dayInfoController() && g->imageManager()) {
        g->imageManager()->updateToolbarTitle();
        // The toolbar's delete and the bottom bar follow the grid's own selection again.
        g->updateToolbarStateForPage(!g->selectedRecords().empty());
        g->updateSelectedInfo();
      }
    });
  });
  i.grid->view()->installEventFilter(new ShowWatcher(i.grid->view()));
  // The grid goes with the window, once the window's widgets are gone (not while they are being destroyed).
  QObject::connect(i.grid->view(), &QObject::destroyed, [] {
    QMetaObject::invokeMethod(
        qApp,
        [] {
          auto& s = installed();
          s.grid.reset();
          s.host.reset();
          s.standInFolder.clear();
        },
        Qt::QueuedConnection);
  });
  return i.grid.get();
}

KyDayPageHooks KyFolderGridDayPageHooks() {
  KyDayPageHooks hooks;
  hooks.install = [](const std::shared_ptr<KyImageDayInfoController>& page) {
    if (auto grid = installed().grid) grid->installDayPageHooks(page);
  };
  hooks.release = [](const std::vector<std::shared_ptr<KyImageItemModel>>& records) {
    if (auto grid = installed().grid) grid->takeBackRecords(records);
  };
  hooks.trash = [](const KyDayPageHooks::Records& records, std::function<void(KyDayPageHooks::Records)> done) {
    auto grid = installed().grid;
    if (!grid) return false;
    grid->trashForPage(records, std::move(done));
    return true;
  };
  hooks.toolbarState = [](bool anySelected) {
    if (auto grid = installed().grid) grid->updateToolbarStateForPage(anySelected);
  };
  return hooks;
}
