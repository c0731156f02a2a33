#pragma once
// The find-images home page, laid over the main window's page area while the user searches. It holds the
// six sections (history, people, moments, places, scenes, others); the moments header's calendar button shows the
// month calendar in a transient bubble under the button. A tile, a clicked day, a map selection or a suggestion
// opens its images as the details page (month sections) on top; a person opens the person page. The toolbar's back
// button takes the pages off one by one, then closes the home page through the window's go-back delegate.
// Posts "KySearchComeIn" when made and "KySearchComeOut" when freed. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/CalendarPopUp/JNPopViewController.h"
#include "Lumarch/UserInterface/DayPage/KyDayPageHooks.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesPageModels.h"
#include "Lumarch/UserInterface/Shared/KyMainWindowHost.h"
#include "platform/ui/ViewController.h"

class KyBaseBubbleController;
class KyFileSystemItem;
class KyFindImageSearchEngine;
class KyFindImagesGoBackDelegate;
class KyFSImageItem;
class KyFindImagesHomeSectionsView;
class KySearchFieldAssociateController;
class KySearchFieldResultViewController;
class KyEmbeddedImagesPage;
class KyFindImagesDetailsViewController;
class QLabel;
class QToolButton;

inline constexpr const char* KySearchComeIn = "KySearchComeIn";
inline constexpr const char* KySearchComeOut = "KySearchComeOut";

// Opens the map of the located files over `parent` (its view filling it, owned by `parent`) and hands the files the
// user picks on it to `picked`; null when no map can be made. Set by the program: the map belongs to places.
using KyFindImagesMapOpener = std::function<QWidget*(
    QWidget* parent, KyMainWindowHost* window,
    std::function<void(const std::vector<std::shared_ptr<KyFileSystemItem>>& files)> picked)>;

class KyFindImageHomePageViewController : public platform::ViewController,
                                          public JNPopViewControllerOnCLickedDelegate,
                                          public KyFindImagesCommands {
 public:
  // The page, its view added to `parent` (filling it). `windowController` and `delegate` are borrowed: the main
  // window outlives its find page.
  static std::shared_ptr<KyFindImageHomePageViewController> initWithParentView(QWidget* parent,
                                                                              KyMainWindowHost* windowController,
                                                                              KyFindImagesGoBackDelegate* delegate);
  ~KyFindImageHomePageViewController() override;
  // Lets the main window make this page for its search field. `detailsHooks` come from the folder grid: the details
  // page trashes through the grid (what moved leaves the grid's list too), follows its toolbar state and gives the
  // records back when it goes.
  static void registerWithMainWindow(KyDayPageHooks detailsHooks = {});
  // How the places section opens its map (set by the program once; none hides the section's map button).
  static void setMapOpener(KyFindImagesMapOpener opener);
  // The places section's map button: the map over this page; files picked on it open as the details page, titled
  // as a map selection. The toolbar's back takes the details page off first, then the map. A search typed into the
  // find field takes the map off too: its pages go over the home page, and back from them returns there.
  void openMap();
  QWidget* mapView() const { return map_; }
  QToolButton* placesMapButton() const { return mapButton_; }
  // The hooks each details page gets when it opens and when it goes (set by registerWithMainWindow).
  void setDetailsPageHooks(KyDayPageHooks hooks) { detailsHooks_ = std::move(hooks); }

  // Where the six sections come from (set by the program once: the find engine's home-page requests, the search
  // history); the pages made later fill from it. Without one the sections stay empty.
  static void setHomeSource(KyFindImagesHomeSource source);
  // This page's source (tests): fills the sections afresh from it.
  void fillSections(const KyFindImagesHomeSource& source);
  const KyFindImagesHomeSections& sections() const { return sections_; }
  KyFindImagesHomeSectionsView* sectionsView() const { return sectionsView_; }
  // A tile was clicked: its images open as the details page (titled with the tile's text; places in the place
  // style, scenes in the scene style); a person opens the person page; a history text is searched again; the last
  // person leaves the find page for the people page.
  void jumpToSearchResult(int section, std::size_t item);
  void onMorePeople();

  // The find field's pages: the suggestion list (half a second after typing) and the result page (Enter, which
  // also records the text in the history). The page on top is reused; otherwise the stack is rearranged.
  void showSearchFieldAssociateController(const std::string& text);
  void showSearchFieldResultController(const std::string& text);
  KySearchFieldAssociateController* suggestionPage() const;
  KySearchFieldResultViewController* resultPage() const;
  const KyFindImagesPageStack& pageStack() const { return stack_; }
  // The file system finished loading: vanished files leave the sections (worked out off the main thread on a copy).
  void fileSystemChanged();

  // Where the images come from; the shared find engine unless set (tests). Borrowed.
  void setSearchEngine(KyFindImageSearchEngine* engine) { engine_ = engine; }

  // The moments header's calendar button: closes the pop-up when it shows, else shows it under the button and
  // asks again for the days with images.
  void onMomentsHeaderButtonClicked();
  bool isPopoverShown() const;
  JNPopViewController& popUp() const { return *popUp_; }
  QToolButton* momentsHeaderButton() const { return sectionButton_; }

  // A clicked day ("2019年3月5日"): its images open as the details page; the pop-up closes.
  void onClickedWithDateStr(JNPopViewController& popUp, const std::string& dateStr) override;
  // The toolbar's back: the last child page goes; without one the window closes this page.
  void onToolBarGoBackButtonClicked();
  // The details page, or the person page, that back would take off; null when back would take off another page.
  KyFindImagesDetailsViewController* detailsPage() const;
  KyEmbeddedImagesPage* personPage() const;

  // The window's delete: the selection of the details or person page on top, after its confirmation; nothing on
  // the home page itself.
  void deleteSelectedImages() override;

  void themeChanged(bool dark);

 protected:
  void viewDidLayout() override;

 private:
  KyFindImageHomePageViewController() = default;
  void build(QWidget* parent);
  void openDetailsPage(const std::vector<std::shared_ptr<KyFSImageItem>>& nodes, const std::string& title = {},
                       int style = 0);
  void openDetailsPage(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes, const std::string& title = {},
                       int style = 0);
  void openPersonPage(const KyFindImagesImages& images);
  // Where a page opened from the find field's pages goes: over the suggestion or result page on top, else 0.
  int parentForOpenedPage() const;
  void closePopover();
  void releaseBubble();
  void closeMap();

  KyMainWindowHost* windowController_ = nullptr;
  KyFindImagesGoBackDelegate* delegate_ = nullptr;
  KyFindImageSearchEngine* engine_ = nullptr;
  KyDayPageHooks detailsHooks_;
  std::shared_ptr<JNPopViewController> popUp_;
  std::unique_ptr<KyBaseBubbleController> bubble_;  // the pop-up's bubble, kept until the next showing
  KyFindImagesHomeSource source_;
  KyFindImagesHomeSections sections_;
  KyFindImagesHomeSectionsView* sectionsView_ = nullptr;
  KyFindImagesPageStack stack_;  // the pages over this one, by id
  std::map<int, std::shared_ptr<platform::ViewController>> pages_;
  void addPage(std::shared_ptr<platform::ViewController> page, KyFindImagesPageStack::Kind kind, int parent);
  void dropPage(int id);
  platform::ViewController* pageOfKind(KyFindImagesPageStack::Kind kind) const;
  QWidget* header_ = nullptr;
  QLabel* sectionTitle_ = nullptr;
  QToolButton* sectionButton_ = nullptr;
  QToolButton* mapButton_ = nullptr;
  QWidget* map_ = nullptr;  // the map's view while it shows; owned by this page's view
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
