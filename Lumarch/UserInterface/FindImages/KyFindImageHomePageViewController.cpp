/*
 * Builds a scrolling home page of six image sections and manages the pages that open over it:
 * suggestions, results, image details, a person's images and a map. Toolbar notifications, tile
 * clicks and the calendar pop-up lead to one of the open or show methods, which put a child page
 * over the home view. stack_ decides the order of those pages and which one back removes, while
 * pages_ holds the controllers under the same ids, so the two must change together. The map is
 * kept outside both, in map_. Answers that arrive later carry a weak copy of alive_ and are
 * dropped once the page has gone.
 */
#include "Lumarch/UserInterface/FindImages/KyFindImageHomePageViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoModel.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesDetailsViewController.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesHomeSectionsView.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesSearchPages.h"
#include "Lumarch/UserInterface/Shared/KyMainWindowHost.h"
#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"
#include "Lumarch/UserInterface/Menu/KyBubbleWindow.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterNotifications.h"

namespace {

// The toolbar's back button (posted by KyImageToolbarController; its header clashes with the grid's here).
constexpr const char* kToolBarGoBack = "Ky_FindImagesToolBarGoBackNotification";
// Carries the text as a shared std::string. This page both observes it and posts it, the latter
// for a clicked history tile.
constexpr const char* kToolBarShowResult = "Ky_FindImagesToolBarShowSearchFieldResultNotification";
constexpr const char* kToolBarShowSuggestions = "Ky_FindImagesToolBarShowSearchFieldAssociateNotification";

// The moments header's calendar icon, drawn at twice the resolution for the appearance.
QIcon calendarIcon(bool dark) {
  return QIcon(QPixmap::fromImage(KyImages::imageNamed("datepickerIcon", QSize(18, 18), 2, dark)));
}

// A child page leaves its parent: its view hides at once and both go once the current event is handled (the
// page's own back button may be the caller). The view leaves the parent's view tree meanwhile, so that a parent
// going first cannot take it from under the page (whose late answers still reach it).
void dropChildPage(std::shared_ptr<platform::ViewController> page) {
  page->removeFromParentViewController();
  // A page whose view was not loaded gives null here, leaving nothing to hide or delete. The
  // QPointer also turns null if something else deletes the widget before the queued block runs,
  // and deleting null does nothing.
  QPointer<QWidget> view = page->isViewLoaded() ? page->view() : nullptr;
  if (view) {
    view->hide();
    view->setParent(nullptr);
  }
  // The block is mutable so that it can let go of its reference to the controller first and delete
  // the view afterwards.
  platform::DispatchQueue::main().async([page, view]() mutable {
    page = nullptr;
    delete view.data();
  });
}

}  // namespace

// build() comes last because the observers and callbacks it sets up use windowController_ and
// delegate_.
std::shared_ptr<KyFindImageHomePageViewController> KyFindImageHomePageViewController::initWithParentView(
    QWidget* parent, KyMainWindowHost* windowController, KyFindImagesGoBackDelegate* delegate) {
  std::shared_ptr<KyFindImageHomePageViewController> page(new KyFindImageHomePageViewController());
  page->windowController_ = windowController;
  page->delegate_ = delegate;
  page->build(parent);
  return page;
}

// The hooks are copied into the maker, so each page it makes gets the same set. They arrive after
// build() has run, which is early enough because they are read only when child pages open or
// close, on a delete, or at destruction.
void KyFindImageHomePageViewController::registerWithMainWindow(KyDayPageHooks detailsHooks) {
  KyMainWindowHost::setFindImagesPageMaker(
      [detailsHooks](QWidget* overlay, KyMainWindowHost& window, KyFindImagesGoBackDelegate* delegate) {
        auto page = initWithParentView(overlay, &window, delegate);
        page->setDetailsPageHooks(detailsHooks);
        return std::static_pointer_cast<platform::ViewController>(page);
      });
}

namespace {
// One opener shared by all pages, empty until setMapOpener() is called; an empty opener means that
// no map is offered.
KyFindImagesMapOpener& mapOpener() {
  static KyFindImagesMapOpener opener;
  return opener;
}
}  // namespace

// Has to be called before a page is built for that page to show its map button, since build()
// decides the visibility once.
void KyFindImageHomePageViewController::setMapOpener(KyFindImagesMapOpener opener) { mapOpener() = std::move(opener); }

namespace {
KyFindImagesHomeSource& homeSource() {
  static KyFindImagesHomeSource source;
  return source;
}

// Images without a node are left out, so the result can be shorter than the input: three images,
// one of them without a node, give two nodes.
std::vector<std::shared_ptr<KyFSImageItem>> nodesOf(const KyFindImagesImages& images) {
  std::vector<std::shared_ptr<KyFSImageItem>> nodes;
  for (const auto& image : images)
    if (image.node) nodes.push_back(image.node);
  return nodes;
}
}  // namespace

// Reaches only pages built afterwards: build() copies the source into the page, and later changes
// here do not touch that copy.
void KyFindImageHomePageViewController::setHomeSource(KyFindImagesHomeSource source) {
  homeSource() = std::move(source);
}

// The copy in source_ stays in use after the filling, for history, label images, face analysis and
// the search pages. The sections get the life token as a weak pointer, so holding it does not
// prolong the page's life.
void KyFindImageHomePageViewController::fillSections(const KyFindImagesHomeSource& source) {
  source_ = source;
  sections_.fill(source_, std::weak_ptr<void>(alive_));
}

// The section number picks the path: 0 searches again, 1 opens a person, 2, 3 and 5 open the
// images their tile already holds, and 4 asks the source for the label's images. Other numbers do
// nothing.
void KyFindImageHomePageViewController::jumpToSearchResult(int section, std::size_t item) {
  switch (section) {
    case 0: {  // a history text: searched again, as if typed and sent
      auto text = std::make_shared<std::string>(sections_.tileText(section, item));
      if (windowController_) windowController_->refreshSearchFieldText(*text);
      // This comes back through the page's own observer set in build(), so a history tile takes
      // the same way as a text sent from the toolbar. The observer reads the object as a
      // std::string, hence the shared string.
      platform::NotificationCenter::defaultCenter().post(kToolBarShowResult, std::static_pointer_cast<void>(text));
      return;
    }
    case 1: {  // a person: the person page with the images whose files are still there
      KyFindImagesImages images;
      // With an error code, exists() does not throw on a path it cannot check; such an image
      // counts as missing and is left out.
      std::error_code error;
      for (const auto& image : sections_.tileImages(section, item))
        if (std::filesystem::exists(image.path, error)) images.push_back(image);
      openPersonPage(images);
      return;
    }
    case 2:
    case 3:
    case 5:
      openDetailsPage(nodesOf(sections_.tileImages(section, item)), sections_.tileText(section, item),
                      section == 3 ? KyFindImagesDetailsModel::kStylePlaces : KyFindImagesDetailsModel::kStyleDefault);
      return;
    case 4:
      // Without a labelImages function in the source a click on a label tile does nothing.
      if (source_.labelImages) {
        const std::string label = sections_.tileText(section, item);
        openDetailsPage(nodesOf(source_.labelImages(label)), label, KyFindImagesDetailsModel::kStyleScenes);
      }
      return;
    default: return;
  }
}

void KyFindImageHomePageViewController::onMorePeople() {
  // The people page has them all: the find page and the current page go, the sidebar selects the people node.
  if (windowController_) windowController_->cleanCurrentScene();
  // From here on only locals and constants are used, because the call above may already have let
  // this page go.
  platform::NotificationCenter::UserInfo info;
  info["type"] = KyTreeNodeTypes::kPeople;
  platform::NotificationCenter::defaultCenter().post(Ky_GotoTreeNodeNotification, nullptr, std::move(info));
}

void KyFindImageHomePageViewController::fileSystemChanged() {
  // The filtering reads a copy; the result is swapped in on the main thread while the page still exists.
  auto snapshot = std::make_shared<KyFindImagesHomeSections>(sections_);
  // The copy would otherwise carry the callback that reloads the sections view, which must not run
  // from the background queue.
  snapshot->setOnChange({});
  std::weak_ptr<bool> live = alive_;
  // The worker block touches only the snapshot. It passes `this` along unused, and the inner block
  // uses it after checking the token on the main queue.
  platform::DispatchQueue::global().async([this, snapshot, live] {
    auto pruned = std::make_shared<KyFindImagesHomeSections::Pruned>(snapshot->pruned([](const std::string& path) {
      std::error_code error;
      return std::filesystem::exists(path, error);
    }));
    platform::DispatchQueue::main().async([this, pruned, live] {
      if (live.lock()) sections_.applyPruned(std::move(*pruned));
    });
  });
}

// The order matters: the views come first, then the callbacks that reload them, then the
// observers, and only then the content and the theme. KySearchComeIn is posted at the very end,
// when the page is complete.
void KyFindImageHomePageViewController::build(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName("KyFindImageHomePageViewController");
  view->setAutoFillBackground(true);
  setView(view);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The six sections, scrolling together. The moments header keeps its calendar button and the places header its
  // map button even while their sections have no tiles.
  auto* scroll = new QScrollArea(view);
  scroll->setObjectName("homeScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // The sections view follows the viewport's width; with the horizontal bar off, the page scrolls
  // only vertically.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sectionsView_ = new KyFindImagesHomeSectionsView(sections_, scroll);
  scroll->setWidget(sectionsView_);
  column->addWidget(scroll);
  header_ = sectionsView_->header(2);
  sectionTitle_ = sectionsView_->header(2)->titleLabel();
  sectionButton_ = sectionsView_->header(2)->sectionButton();
  // The view is the connection's context object, so Qt ends the connection when the view is
  // destroyed.
  QObject::connect(sectionButton_, &QToolButton::clicked, view, [this] { onMomentsHeaderButtonClicked(); });
  mapButton_ = sectionsView_->header(3)->sectionButton();
  mapButton_->setObjectName("placesMapButton");
  mapButton_->setToolTip(QStringLiteral("地图视图"));
  mapButton_->setVisible(static_cast<bool>(mapOpener()));
  QObject::connect(mapButton_, &QToolButton::clicked, view, [this] { openMap(); });
  sectionsView_->setHeaderAlwaysShown(2, true);
  // Unlike the moments header, this one stays without tiles only if there is a map to open;
  // otherwise it would be an empty header with a hidden button.
  sectionsView_->setHeaderAlwaysShown(3, static_cast<bool>(mapOpener()));
  QObject::connect(sectionsView_->header(0)->clearButton(), &QToolButton::clicked, view, [this] {
    // The history is read again after the clearing, so the section shows what the source really
    // holds now, even if it has no clearHistory function.
    if (source_.clearHistory) source_.clearHistory();
    sections_.refreshHistory(source_);
  });
  sectionsView_->onTileClicked = [this](int section, std::size_t item) { jumpToSearchResult(section, item); };
  sectionsView_->onMorePeople = [this] { onMorePeople(); };
  sections_.setOnChange([this] {
    if (sectionsView_) sectionsView_->reload();
  });

  // The pop-up lives as long as the page; each showing puts its view into a new bubble.
  popUp_ = std::make_shared<JNPopViewController>();
  popUp_->setDelegate(this);

  auto& center = platform::NotificationCenter::defaultCenter();
  // All observers here are registered under `this`, which lets the destructor remove them with a
  // single call.
  center.addTargetObserver(this, kToolBarGoBack, nullptr,
                           [this](const platform::Notification&) { onToolBarGoBackButtonClicked(); });
  center.addTargetObserver(this, kToolBarShowSuggestions, nullptr, [this](const platform::Notification& n) {
    // A notification whose object is not a string is ignored; an empty string is still passed on.
    if (auto text = n.objectAs<std::string>()) showSearchFieldAssociateController(*text);
  });
  center.addTargetObserver(this, kToolBarShowResult, nullptr, [this](const platform::Notification& n) {
    if (auto text = n.objectAs<std::string>()) showSearchFieldResultController(*text);
  });
  center.addTargetObserver(this, Ky_FileSystemFinishLoadingNotification, nullptr,
                           [this](const platform::Notification&) { fileSystemChanged(); });
  center.addTargetObserver(this, Ky_FindImagesDataClusterNotification, nullptr,
                           [this](const platform::Notification&) { sections_.refreshHistory(source_); });
  // The face analysis moving on: an empty people section asks again once it is done. Posted on any thread.
  std::weak_ptr<bool> live = alive_;
  center.addTargetObserver(this, KyNFaceClusterProgressUpdated, nullptr, [this, live](const platform::Notification&) {
    // The token is checked inside the block, not before queueing it, because the page may go
    // between the post and the run.
    auto onMain = [this, live] {
      if (!live.lock()) return;
      // A source without faceAnalysisDone counts as not done.
      const bool done = source_.faceAnalysisDone && source_.faceAnalysisDone();
      // The sections must hear of each progress step, so they are asked first; their answer
      // decides whether the people are requested again.
      if (sections_.onFaceClusterProgress(done) && source_.people) {
        // The people may be delivered later still, so this answer needs its own check of the
        // token.
        std::weak_ptr<bool> still = alive_;
        source_.people([this, still](auto people) {
          if (still.lock()) sections_.setPeople(std::move(people));
        });
      }
    };
    if (platform::DispatchQueue::isMainQueueCurrent())
      onMain();
    else
      platform::DispatchQueue::main().async(onMain);
  });
  // Filled after setOnChange(), so that content arriving now or later reloads the view.
  fillSections(homeSource());
  // Sets the first colours and the calendar icon; the delegate registered next handles only later
  // changes.
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
  // Without a parent the view is neither sized nor shown here.
  if (parent) {
    view->setGeometry(parent->rect());
    view->show();
  }
  center.post(KySearchComeIn);
}

KyFindImageHomePageViewController::~KyFindImageHomePageViewController() {
  *alive_ = false;
  // Observers go first, so that nothing posted during the rest of the teardown calls back into
  // this page.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  // Pages still open at this point never pass through dropPage(), so the records of the details
  // pages are handed back here.
  for (const auto& [id, page] : pages_)
    if (auto* details = dynamic_cast<KyFindImagesDetailsViewController*>(page.get()); details && detailsHooks_.release)
      detailsHooks_.release(details->dataArray());
  KyThemeManager::sharedInstance().removeDelegate(this);
  // Must run while popUp_ still exists, because it takes the pop-up's view out of the bubble's
  // window.
  releaseBubble();
  // The pop-up is shared and could be held elsewhere, so it must not keep a pointer to this page.
  popUp_->setDelegate(nullptr);
  platform::NotificationCenter::defaultCenter().post(KySearchComeOut);
}

// Called by build() and on each theme change. The palette's window colour shows because build()
// turned on the view's background filling.
void KyFindImageHomePageViewController::themeChanged(bool dark) {
  if (QWidget* v = isViewLoaded() ? view() : nullptr) {
    QPalette palette = v->palette();
    palette.setColor(QPalette::Window, dark ? QColor(17, 17, 17) : QColor(Qt::white));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xdd, 0xdd, 0xdd) : QColor(0x33, 0x33, 0x33));
    v->setPalette(palette);
  }
  if (sectionsView_) sectionsView_->themeChanged(dark);
  if (sectionButton_) sectionButton_->setIcon(calendarIcon(dark));
}

// No layout manages the child pages or the map, so each is stretched to the page's full area here,
// whether visible on top or covered.
void KyFindImageHomePageViewController::viewDidLayout() {
  QWidget* v = view();
  if (!v) return;
  for (const auto& child : childViewControllers())
    if (child->isViewLoaded() && child->view()) child->view()->setGeometry(v->rect());
  if (map_) map_->setGeometry(v->rect());
}

// A bubble that is already closing counts as not shown, so a click on the button during the
// closing opens a new one instead of closing again.
bool KyFindImageHomePageViewController::isPopoverShown() const {
  if (!bubble_) return false;
  const KyBubbleWindow* window = bubble_->bubbleWindow();
  return window && window->isVisible() && !window->isClosing();
}

// Does nothing without a bubble. The content is taken out only if it still sits in this very
// bubble; a view that has moved elsewhere is left alone.
void KyFindImageHomePageViewController::releaseBubble() {
  if (!bubble_) return;
  // The pop-up's view outlives the bubble: it leaves the bubble's window before the window goes.
  if (QWidget* content = popUp_->isViewLoaded() ? popUp_->view() : nullptr; content && bubble_->bubble() &&
                                                                            content->parentWidget() == bubble_->bubble()) {
    content->hide();
    content->setParent(nullptr);
  }
  bubble_.reset();
}

// Only starts the closing. bubble_ stays set until releaseBubble() runs, at the next showing or in
// the destructor.
void KyFindImageHomePageViewController::closePopover() {
  if (isPopoverShown()) bubble_->close();
}

// Works as a toggle: a shown bubble is closed and nothing else happens; otherwise the old bubble
// is released before its replacement is made, as both use the same pop-up view.
void KyFindImageHomePageViewController::onMomentsHeaderButtonClicked() {
  if (isPopoverShown()) {
    closePopover();
    return;
  }
  releaseBubble();
  // Shown under the button (its maximum-Y edge); presentInBubble asks the engine for the days with images.
  // The button sits near the page's left edge: the bubble opens to its right.
  bubble_ = popUp_->presentInBubble(sectionButton_, true);
}

void KyFindImageHomePageViewController::onClickedWithDateStr(JNPopViewController& popUp, const std::string& dateStr) {
  popUp.refreshData();
  // An engine set on the page takes precedence over the shared one.
  KyFindImageSearchEngine& engine = engine_ ? *engine_ : KyFindImageSearchEngine::sharedSearchEngine();
  std::weak_ptr<bool> live = alive_;
  // The bubble stays open until the answer comes; the details page is then already in place when
  // it closes.
  engine.searchDateDataBySingleDayStr(dateStr, [this, live](std::vector<std::shared_ptr<KyFSImageItem>> nodes) {
    if (!live.lock()) return;  // the page went before the answer came
    // A day without images opens too: its page says that nothing was found.
    openDetailsPage(nodes);
    closePopover();
  });
}

// A vector of shared pointers to the derived type does not convert to one of the base type, so the
// elements are copied over one by one.
void KyFindImageHomePageViewController::openDetailsPage(const std::vector<std::shared_ptr<KyFSImageItem>>& nodes,
                                                       const std::string& title, int style) {
  openDetailsPage(std::vector<std::shared_ptr<KyFileSystemItem>>(nodes.begin(), nodes.end()), title, style);
}

// Gives 0 when the page belongs to no search page. With a result page of id 3 on top, a details
// page opened now gets parent 3; another one opened while those details are on top gets 0.
int KyFindImageHomePageViewController::parentForOpenedPage() const {
  // Opened from a suggestion or result page, the page belongs to it: a new text closes it.
  const KyFindImagesPageStack::Page* top = stack_.top();
  return top && (top->kind == KyFindImagesPageStack::Kind::Suggestions ||
                 top->kind == KyFindImagesPageStack::Kind::Results)
             ? top->id
             : 0;
}

// The parent is worked out before addPage(), because pushing the new page changes the top of the
// stack that parentForOpenedPage() looks at.
void KyFindImageHomePageViewController::openDetailsPage(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes,
                                                       const std::string& title, int style) {
  // A later day (or suggestion) opens over the earlier one; back takes them off one at a time.
  const int parent = parentForOpenedPage();
  auto page = KyFindImagesDetailsViewController::initWithParentView(view(), nodes, windowController_);
  // The folder grid lends its trash (what moved leaves its list too) and its toolbar state.
  if (auto trash = detailsHooks_.trash) {
    // The page stores the trasher, so a strong pointer in it would make the page keep itself
    // alive.
    std::weak_ptr<KyFindImagesDetailsViewController> weak = page;
    page->setTrasher([trash, weak](const KyFindImagesDetailsViewController::Records& records,
                                   std::function<void(KyFindImagesDetailsViewController::Records)> done) {
      // A true result means that the hook has taken on the records; only on false does the page's
      // own trash run, and both paths report through done.
      if (trash(records, done)) return;
      if (auto self = weak.lock())  // no grid: the page's own trash
        self->trashImageModels(records, [done](const KyBaseImageViewController::Models& moved) { done(moved); });
    });
  }
  if (detailsHooks_.toolbarState) page->setToolbarState(detailsHooks_.toolbarState);
  page->setTitleString(title);
  addPage(page, KyFindImagesPageStack::Kind::Details, parent);
  page->changeCollectionStyle(style);
}

// Images without a node or without a record for it are left out. If no opener is registered, or it
// returns no page, nothing is put on the stack.
void KyFindImageHomePageViewController::openPersonPage(const KyFindImagesImages& images) {
  KyPersonImages records;
  for (const auto& image : images)
    if (image.node)
      if (auto record = KyImageItemModel::recordForNode(image.node)) {
        record->setNodeType(KyImageItemModel::kNodeTypeImage);
        records.push_back(std::move(record));
      }
  // The person page belongs to the people pages: made through their registered opener.
  const auto& makePersonPage = KyWindowOpeners::shared().makePersonPage;
  if (!makePersonPage) return;
  const int parent = parentForOpenedPage();
  // The person page's own back (and its last image leaving) takes it off like the toolbar's back.
  std::weak_ptr<bool> live = alive_;
  // The back callback is needed before the page exists, so it gets a shared slot that is filled
  // once the page is made. The slot holds a weak pointer, so the callback does not keep its own
  // page alive.
  auto weakPage = std::make_shared<std::weak_ptr<platform::ViewController>>();
  auto page = makePersonPage(view(), records, [this, live, weakPage] {
    if (!live.lock()) return;
    auto closed = weakPage->lock();
    for (const auto& [id, shown] : pages_)
      if (shown == closed) {
        // The page may close itself only while it is the one that back would remove. If another
        // page is the back target, the request is ignored, since going back would take off the
        // wrong page.
        const KyFindImagesPageStack::Page* target = stack_.backTarget();
        if (target && target->id == id) onToolBarGoBackButtonClicked();
        return;
      }
  });
  if (!page) return;
  *weakPage = page;
  addPage(page, KyFindImagesPageStack::Kind::Person, parent);
  auto title = std::make_shared<KyToolbarTitle>();
  title->hasBackButton = true;
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

// For details and person pages, which get their id from the push here. The two search pages do not
// come this way, because showSearchPage() has already given them an id.
void KyFindImageHomePageViewController::addPage(std::shared_ptr<platform::ViewController> page,
                                               KyFindImagesPageStack::Kind kind, int parent) {
  QWidget* v = view();
  addChildViewController(page);
  QWidget* pageView = page->view();
  // A filled background keeps the pages underneath from showing through.
  pageView->setAutoFillBackground(true);
  pageView->setGeometry(v->rect());
  pageView->show();
  pageView->raise();
  const int id = stack_.push(kind, parent);
  pages_[id] = std::move(page);
}

// Clears only the controller's side: callers pass ids that stack_ has just given up through
// back(), showSearchPage() or clearChildren(). An id without a page is ignored.
void KyFindImageHomePageViewController::dropPage(int id) {
  auto found = pages_.find(id);
  if (found == pages_.end()) return;
  // This reference keeps the controller alive after the erase, for the cleanup below and the
  // hand-over to dropChildPage().
  std::shared_ptr<platform::ViewController> page = found->second;
  pages_.erase(found);
  if (auto* details = dynamic_cast<KyFindImagesDetailsViewController*>(page.get())) {
    // The records go back to the page they came from; the selection goes with the page.
    if (detailsHooks_.release) detailsHooks_.release(details->dataArray());
    // The page loses its toolbar callback before the state is reset, so that a late selection
    // change cannot turn it on again while the page waits to be deleted.
    details->setToolbarState({});
    if (detailsHooks_.toolbarState) detailsHooks_.toolbarState(false);
    platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr,
                                                       KyDaySelectionInfo({}));
  } else if (auto* results = dynamic_cast<KySearchFieldResultViewController*>(page.get())) {
    // Cut off before the reset below, for the same reason as with the details page.
    results->onSelectionChanged = nullptr;
    if (detailsHooks_.toolbarState) detailsHooks_.toolbarState(false);
  }
  dropChildPage(std::move(page));
}

// Looks at the top page only: a result page covered by a details page gives null. The pointer is
// not owned and lasts only as long as the entry in pages_.
platform::ViewController* KyFindImageHomePageViewController::pageOfKind(KyFindImagesPageStack::Kind kind) const {
  const KyFindImagesPageStack::Page* top = stack_.top();
  if (!top || top->kind != kind) return nullptr;
  auto found = pages_.find(top->id);
  return found == pages_.end() ? nullptr : found->second.get();
}

// The static cast relies on the kind recorded in the stack: showSearchFieldAssociateController()
// is what stores a controller for a Suggestions entry.
KySearchFieldAssociateController* KyFindImageHomePageViewController::suggestionPage() const {
  return static_cast<KySearchFieldAssociateController*>(pageOfKind(KyFindImagesPageStack::Kind::Suggestions));
}

KySearchFieldResultViewController* KyFindImageHomePageViewController::resultPage() const {
  return static_cast<KySearchFieldResultViewController*>(pageOfKind(KyFindImagesPageStack::Kind::Results));
}

// Runs for each text the toolbar sends. An existing suggestion page is used again and only
// refreshed, so the stack does not grow with every change of the text.
void KyFindImageHomePageViewController::showSearchFieldAssociateController(const std::string& text) {
  closePopover();
  const auto placed = stack_.showSearchPage(KyFindImagesPageStack::Kind::Suggestions);
  // The pages that had to give way are dropped before the new one is made, which keeps pages_ in
  // step with the stack.
  for (int id : placed.removed) dropPage(id);
  closeMap();
  if (placed.created) {
    auto page = KySearchFieldAssociateController::initWithParentView(view(), source_.search);
    const int id = placed.id;
    std::weak_ptr<bool> live = alive_;
    page->onOpen = [this, live](const KyFindImagesSuggestions::Item& item) {
      if (!live.lock()) return;
      if (item.isPerson)
        openPersonPage(item.images);
      else
        openDetailsPage(nodesOf(item.images), item.title,
                        item.placeStyle ? KyFindImagesDetailsModel::kStylePlaces : KyFindImagesDetailsModel::kStyleDefault);
    };
    // Set before the first refreshWithInputStr() below. When a new text comes in, the pages opened
    // from the old suggestions go: with suggestions as 5 and details opened from them as 6, page 6
    // is dropped and 5 stays.
    page->onRefresh = [this, id] {
      for (int child : stack_.clearChildren(id)) dropPage(child);
    };
    addChildViewController(page);
    page->view()->setAutoFillBackground(true);
    page->view()->setGeometry(view()->rect());
    page->view()->show();
    pages_[id] = page;
  }
  // at() throws for an unknown id, so the block above must have stored a newly created page before
  // this line.
  auto* page = static_cast<KySearchFieldAssociateController*>(pages_.at(placed.id).get());
  page->view()->raise();
  page->setInputStr(text);
  page->refreshWithInputStr(text);
}

// The text goes into the history first and the history section is read again, so the home page
// already lists it when the user comes back.
void KyFindImageHomePageViewController::showSearchFieldResultController(const std::string& text) {
  closePopover();
  if (source_.addHistory) source_.addHistory(text);
  sections_.refreshHistory(source_);
  // The suggestion list's answer still awaited would only be thrown away.
  if (auto* suggestions = suggestionPage()) suggestions->cancelPending();
  // Placed only after the cancelling above: suggestionPage() finds the list only while it is on
  // top of the stack, and this call changes the stack.
  const auto placed = stack_.showSearchPage(KyFindImagesPageStack::Kind::Results);
  for (int id : placed.removed) dropPage(id);
  closeMap();
  if (placed.created) {
    auto page = KySearchFieldResultViewController::initWithParentView(view(), source_.search);
    // The folder grid's trash when it is there: what moved leaves its list too.
    if (auto trash = detailsHooks_.trash) {
      // Weak for the same reason as in openDetailsPage(): the page owns the callback that captures
      // it.
      std::weak_ptr<KySearchFieldResultViewController> weak = page;
      page->setTrasher([trash, weak](const KySearchFieldResultViewController::Records& records,
                                     std::function<void(KySearchFieldResultViewController::Records)> done) {
        if (trash(records, done)) return;
        if (auto self = weak.lock())
          self->trashImageModels(records, [done](const KyBaseImageViewController::Models& moved) { done(moved); });
      });
    }
    // The page gets its own copy of the hook, which dropPage() clears again.
    page->onSelectionChanged = detailsHooks_.toolbarState;
    addChildViewController(page);
    page->view()->setAutoFillBackground(true);
    page->view()->setGeometry(view()->rect());
    page->view()->show();
    pages_[placed.id] = page;
  }
  auto* page = static_cast<KySearchFieldResultViewController*>(pages_.at(placed.id).get());
  page->view()->raise();
  page->setInputStr(text);
  page->refreshWithInputStr(text);
}

void KyFindImageHomePageViewController::openMap() {
  QWidget* v = isViewLoaded() ? view() : nullptr;
  // At most one map exists at a time; a second click while it is open does nothing.
  if (!v || map_ || !mapOpener()) return;
  closePopover();
  const std::weak_ptr<bool> alive = alive_;
  // The map is not pushed on stack_. Details opened from a selection are raised above it, and back
  // removes them before the map itself. An empty selection opens nothing.
  map_ = mapOpener()(v, windowController_, [this, alive](const std::vector<std::shared_ptr<KyFileSystemItem>>& files) {
    if (alive.lock() && !files.empty()) openDetailsPage(files);  // a map selection has no title
  });
  // An opener may return no widget; the toolbar title is then left as it was.
  if (!map_) return;
  map_->setGeometry(v->rect());
  map_->show();
  map_->raise();
  auto title = std::make_shared<KyToolbarTitle>();
  title->hasBackButton = true;
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

// Can be called without an open map, since deleting null does nothing. Resetting the pointer lets
// openMap() work again and tells the back handling that the map has gone.
void KyFindImageHomePageViewController::closeMap() {
  delete map_;  // neither the toolbar's back nor the search field is a child of the map
  map_ = nullptr;
}

// Takes the first page that fits: details, then person, both judged by the back target, then
// results, judged by the top of the stack. With none of them the call does nothing.
void KyFindImageHomePageViewController::deleteSelectedImages() {
  if (auto* page = detailsPage())
    page->deleteSelectedImages();
  else if (auto* person = personPage())
    person->onDeleteSelectedImageToTrash();
  else if (auto* results = resultPage())
    results->onDeleteSelectedImageToTrash();
}

// The dynamic cast doubles as the check of the kind: if back would remove some other page, the
// result is null.
KyFindImagesDetailsViewController* KyFindImageHomePageViewController::detailsPage() const {
  const KyFindImagesPageStack::Page* target = stack_.backTarget();
  if (!target) return nullptr;
  auto found = pages_.find(target->id);
  return found == pages_.end() ? nullptr : dynamic_cast<KyFindImagesDetailsViewController*>(found->second.get());
}

// Pages are stored as plain view controllers; the cast finds those that also offer the embedded
// images interface.
KyEmbeddedImagesPage* KyFindImageHomePageViewController::personPage() const {
  const KyFindImagesPageStack::Page* target = stack_.backTarget();
  if (!target) return nullptr;
  auto found = pages_.find(target->id);
  return found == pages_.end() ? nullptr : dynamic_cast<KyEmbeddedImagesPage*>(found->second.get());
}

// Each call undoes one layer. With details opened from the map, the first back drops the details,
// the second closes the map, and the third leaves the find page through the delegate.
void KyFindImageHomePageViewController::onToolBarGoBackButtonClicked() {
  if (auto id = stack_.back()) {
    dropPage(*id);
    // The details page's date and count leave the toolbar with it; a page underneath or a map keeps the back.
    auto title = std::make_shared<KyToolbarTitle>();
    // Read after the page has left the stack, so it tells what remains: with only a map underneath
    // the stack is empty, but the button stays because map_ is set.
    title->hasBackButton = map_ != nullptr || !stack_.empty();
    platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
    return;
  }
  if (map_) {
    closeMap();
    platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification,
                                                       std::shared_ptr<void>(std::make_shared<KyToolbarTitle>()));
    return;
  }
  // Stays the last statement, so nothing of this page is used after the delegate has been told to
  // go back.
  if (delegate_) delegate_->findImagesGoBack(this);
}
