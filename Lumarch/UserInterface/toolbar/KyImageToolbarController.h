#pragma once
// The strip at the top of the main window: the page's title (three texts and the good-images button, or the grade
// badge on the grade pages) and the page-independent controls: back, thumbnail size, sort, find-images search,
// select-all / remove-all, share, delete, account, feedback, help and the new-version button with its red dot.
// It owns no page: the main window creates it, tells it the page kind (setViewType) and is its delegate; pages post
// their KyToolbarTitle. Usage events go to the reporter (protocol 9200). Main thread only.
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Launch/KyNewVersionCheck.h"
#include "Lumarch/UserInterface/toolbar/KyFindImagesSearchField.h"
#include "Lumarch/UserInterface/Shared/KyToolbarNotifications.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"

class KyImageItemModel;
class KyBaseBubbleController;
class KySortMenu;
class KySortMenuDelegate;
class KyToolbarShareMenu;
class KyToolbarShareMenuDelegate;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;
class WkHoverButton;

// The main window as the toolbar sees it. Optional operations answer false when not offered.
class KyImageToolbarDelegate {
 public:
  virtual ~KyImageToolbarDelegate() = default;
  // Only the main window itself answers these two (other delegates: false).
  virtual bool isMainWindowDelegate() const { return false; }
  virtual bool isFindDupsController() { return false; }
  virtual bool isSearchingImages() { return false; }
  virtual bool deleteSelectedImages() { return false; }
  virtual bool selectGoodImagesWithCopyToPasted(bool /*copy*/) { return false; }
  virtual std::vector<std::shared_ptr<KyImageItemModel>> getCurrentSelectedModelArray() { return {}; }
  virtual bool onShowCityImages(bool /*show*/) { return false; }
  virtual bool onFindImagesSearchFieldClicked() { return false; }
  virtual void userButtonClicked() {}
};

// Page kinds (viewType).
enum KyToolbarViewType : unsigned {
  kToolbarFolders = 0, kToolbarDevice = 1, kToolbarGrades = 2, kToolbarCleanUp = 3, kToolbarVideos = 4,
  kToolbarPeople = 5, kToolbarDeviceTrash = 6, kToolbarPlaces = 7, kToolbarLongVideos = 8,
  kToolbarScreenshots = 9, kToolbarDuplicates = 10, kToolbarMemories = 12,
};

inline constexpr const char* Ky_FindImagesToolBarShowSearchFieldResultNotification =
    "Ky_FindImagesToolBarShowSearchFieldResultNotification";
inline constexpr const char* Ky_OnDailyVCShowNotification = "Ky_OnDailyVCShowNotification";
inline constexpr const char* KyCheckNewVersionOptionChange = "KyCheckNewVersionOptionChange";

// Items per grid row for a size tag: 10, 8, 6, 4 for tags 0 to 3; 10 for any other tag.
int KyToolbarRowItemCount(long tag);

class KyImageToolbarController : public QObject, public KyFindImagesSearchFieldBeFocusDelegate {
 public:
  static constexpr const char* kRowItemCountKindKey = "KyRowItemCountKind";
  static constexpr const char* kCloseCheckNewVersionKey = "KyCloseCheckNewVersionKey";
  static constexpr const char* kClickNewVersionTimeKey = "KyImageToolClickNewVersionButtonTime";
  static constexpr const char* kFeedbackPageKey = "KyFeedbackPage";  // standard default; the feedback page
  static constexpr const char* kDefaultFeedbackPage = "https://support.orvane.com/halcyra/feedback";

  struct Hooks {
    std::function<void(int key)> report;
    // The new-version check (empty: the real one).
    std::function<void(std::function<void(KyNewVersionVerdict, bool hadData)>)> checkNewVersion;
    // Opens a web address in the browser (empty: the desktop's).
    std::function<void(const std::string& url)> openUrl;
    // The clock, whole seconds since 1970 (empty: now).
    std::function<long long()> now;
    // Whether the saved login is known yet (empty: the shared login manager's restore has ended). Until it is,
    // the button shows the placeholder and the avatar waits for KyNLoginSuccess.
    std::function<bool()> loginStateKnown;
    // The avatar's picture from its https address, on a global queue (empty: downloaded; a null image on failure).
    std::function<QImage(const std::string& url)> downloadAvatar;
  };

  // Builds the strip inside `container` (filling it) and runs the set-up.
  KyImageToolbarController(QWidget* container, KyImageToolbarDelegate* delegate, Hooks hooks = {});
  ~KyImageToolbarController() override;
  // Escape in the main window, while a find page shows, goes back one step as the back button does (the details
  // go back to the suggestions, the suggestions to the page, the page to the grid). Text editors other than the
  // search field keep their Escape.
  bool eventFilter(QObject* watched, QEvent* event) override;

  QWidget* view() const;
  void setDelegate(KyImageToolbarDelegate* delegate) { delegate_ = delegate; }

  unsigned viewType() const { return viewType_; }
  void setViewType(unsigned kind);
  bool treeNodeNotChanged() const { return treeNodeNotChanged_; }
  void setTreeNodeNotChanged(bool value) { treeNodeNotChanged_ = value; }
  bool hasSelectedImages() const { return hasSelectedImages_; }
  void updateToolbarState(bool hasSelection);
  void setSizeControlHidden(bool hidden);
  // The lower row (title or grade badge); hidden on pages whose strip leaves room for the upper row only.
  void setTitleRowHidden(bool hidden);
  bool titleRowHidden() const;
  void hiddenGoBackButton(bool hidden);
  void recorverSearchBar();
  void refreshTextFiledStr(const std::string& text);
  void viewWillAppear();

  // The title (what the notification delivers).
  void onUpdateTitle(const KyToolbarTitle* title);

  // Actions of the controls.
  void onGoBack();
  void onArrangeSegmentClicked(int index);
  void onSortType();
  void onSortChoice(int menuIndex, const std::string& title);
  void onSortMenuWillClose();
  // Opens the share bubble under the share button for the selected images and videos.
  void onShare();
  KyToolbarShareMenu* shareMenu() const { return shareMenu_.get(); }
  void onDelete();
  void exportAllGoodImages();
  void onToggleSelect();
  void onRemoveAll();
  void userButtonClicked();
  void onResponseClicked();
  void onHelpButtonClicked();
  void onVersionButtonClick();
  void onSearchFieldClicked();
  void searchFieldDeleteButtonClicked();
  void searchTextChanged(const QString& text);
  // Enter: posts the result request at once and drops a suggestion request still waiting.
  void searchReturnPressed();
  // The find field took the focus: nothing more to do (the field's click widens it).
  void onBecomeFocus() override {}
  void checkPeloraNewVersion();
  void updateVersionButtonState();
  void themeChanged(bool dark);

  // Read back by tests and the main window.
  int selectedSegment() const;
  bool isSegmentEnabled(int index) const;
  int sortMenuType() const { return sortMenuType_; }
  QWidget* control(const char* outlet) const;  // by outlet name ("sortTypeButton", "redDot", ...)

 private:
  void setTitleDisplay(const std::string* first, const std::string* second, const std::string* third,
                       const std::string& good);
  void updateRowItemCountWithTag(long tag);
  void updateSegmentedButtonState();
  void selectSegment(int tag);
  void updateSortButtonTitle();
  void expandSearchbar();
  void setSearchFieldEnabled(bool enabled);
  void releaseSortMenu();
  void releaseLoginMenu();
  // Shows the logged-in account's avatar on the user button (fetched in the background).
  void loadAvatar();
  void setSelectTitles(bool allSelected);
  void applyVersionVerdict(KyNewVersionVerdict verdict, bool hadData);
  void report(int key) const;
  void openUrl(const std::string& url) const;
  bool mainDelegate() const { return delegate_ && delegate_->isMainWindowDelegate(); }

  struct Ui;
  std::unique_ptr<Ui> ui_;
  KyImageToolbarDelegate* delegate_ = nullptr;  // the main window outlives its toolbar
  std::weak_ptr<KyToolbarTitleDelegate> toolbarTitleDelegate_;
  Hooks hooks_;
  unsigned viewType_ = 0;
  bool treeNodeNotChanged_ = false;
  bool hasSelectedImages_ = false;
  long segmentIndex_ = 0;
  long locationSegmentIndex_ = 2;
  int sortMenuType_ = 0;
  std::unique_ptr<KySortMenu> sortMenu_;               // the open sort bubble, or none
  std::shared_ptr<KySortMenuDelegate> sortDelegate_;  // its delegate (held weakly by the bubble)
  std::unique_ptr<KyToolbarShareMenu> shareMenu_;                // the last share bubble, kept until the next click
  std::shared_ptr<KyToolbarShareMenuDelegate> shareDelegate_;  // its delegate (held weakly by the bubble)
  std::unique_ptr<KyBaseBubbleController> loginMenu_;  // the open logout bubble, or none
  QImage avatar_;                                     // the account's round avatar, or none
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
