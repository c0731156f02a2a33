#pragma once
// What the memories page knows and decides, without widgets: the albums listed (the manager's albums of the chosen
// types, newest first), the type filter and its stored choice, which of the computing, list and empty looks shows,
// list and album mode, the upload selection mode and the batches it hands to the upload manager, removal and the
// slide show of an album. The page (KyLittleThingsAlbumViewController) binds it to its widgets; tests drive it.
//
// Upload choices are kept by album identifier, so a list that changes or re-sorts while the user chooses never
// moves a choice onto another album.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Cloud/KyCloudServices.h"

class KyPickedLittleThing;

namespace platform {
class UserDefaults;
}

// What the page needs of the memory-album manager; the manager answers it (KyLittleThingsAlbumSource.h binds it).
class KyLittleThingAlbumSource {
 public:
  using Album = std::shared_ptr<KyPickedLittleThing>;
  using Albums = std::vector<Album>;
  virtual ~KyLittleThingAlbumSource() = default;
  // The albums whose type shares a bit with `mask`, in the manager's order.
  virtual Albums pickedCollectDataForType(std::uint64_t mask) const = 0;
  // True while the pipeline computes place memories.
  virtual bool isPickedAlbumCalculating() const = 0;
  // Takes the album out of the list (the store is not touched) and announces the change.
  virtual void removeLittleThing(const Album& album) = 0;
};

class KyLittleThingsAlbumModel {
 public:
  using Album = KyLittleThingAlbumSource::Album;
  using Albums = KyLittleThingAlbumSource::Albums;
  using CompressSets = std::vector<KyImageCompressChooseSet>;

  // One row of the filter table: the number stored in the user defaults, the title, the album-type mask.
  struct Filter {
    std::int64_t stored;
    const char* title;
    std::uint64_t mask;
  };
  static constexpr const char* kFilterSelectedKey = "KyLittleThingsAlbumFilterSelected";
  static constexpr const char* kAllAlbums = "全部精选集";
  static constexpr const char* kSeveralFilters = "显示: 过滤";
  static constexpr const char* kDataChangedNotification = "KyPickedCollectDataChanged";
  static const std::vector<Filter>& filterTable();
  // The menu's titles, in menu order ("我创建的" is read from the defaults but not offered).
  static const std::vector<std::string>& filterOptions();

  // The looks of the page below its header: computing, tiles, empty (picture and explanation), and the collection
  // view's own placeholder (after coming back from an album to an empty list).
  enum class Look { Computing, List, Empty, Placeholder };

  // What the page calls beyond the manager. Empty members do nothing (or answer false); realServices() fills them
  // with the program's login, upload manager, slide-show editor, file-system model and store.
  struct Services {
    std::function<bool()> isFileSystemLoading;
    std::function<void(const Album&)> deleteStoredAlbum;
    std::function<bool()> isLogin;
    std::function<bool()> isWkAccountLogin;
    std::function<std::string()> openid;
    std::function<std::shared_ptr<KyFileUploadTask>(const std::string& path, const std::string& albumName)> makeTask;
    // Shows the compression sheet; `done` gets true and the sets with the tasks left chosen, or false.
    std::function<void(const CompressSets& sets, std::function<void(bool, const CompressSets&)> done)>
        chooseCompression;
    std::function<void(const std::shared_ptr<KyFileBatchUploadTask>&)> excuteUploadTask;
    std::function<void()> showUploadManager;
    std::function<void()> showLoginPanel;
    std::function<bool()> canPlaySlideShow;
    std::function<void(const Album&)> openSlideShow;
  };
  static Services realServices();

  // `defaults` must outlive the model.
  KyLittleThingsAlbumModel(std::shared_ptr<KyLittleThingAlbumSource> source, Services services,
                           platform::UserDefaults& defaults);
  ~KyLittleThingsAlbumModel();
  KyLittleThingsAlbumModel(const KyLittleThingsAlbumModel&) = delete;
  KyLittleThingsAlbumModel& operator=(const KyLittleThingsAlbumModel&) = delete;

  // Told whenever the tiles must be reloaded from albumArray().
  std::function<void()> reloadView;
  // Told when the selection mode started or ended, and when a choice changed (the tiles redraw their check boxes).
  std::function<void()> editStateChanged;

  // --- filter ---
  // Reads the stored choice ("全部精选集" when nothing known is stored).
  void filterInit();
  const std::vector<std::string>& filterOptionsSelected() const { return filterOptionsSelected_; }
  std::uint64_t dataFilterType() const { return dataFilterType_; }
  // Applies a click on a menu title to the selection; true when it changed.
  bool updateFilterOptionsSelected(const std::string& title);
  // A click in the filter menu: applied, and when it changed the list, the stored choice and the looks follow.
  bool onMenuItemViewClicked(const std::string& title);
  // "全部精选集", the one title chosen, or "显示: 过滤".
  std::string filterButtonTitle() const;

  // --- list ---
  const Albums& albumArray() const { return albumArray_; }
  Album albumAt(int index) const;  // null out of range
  // The page is shown in list mode: the computing look, then the list or the empty look.
  void config();
  // The manager's list changed, or the filter did.
  void updateDataSource();
  Look look() const { return look_; }
  // The header bar is hidden in album mode and when the manager holds no album at all.
  bool headerHidden() const { return headerHidden_; }
  unsigned type() const { return type_; }
  bool isAlbumListNeedReloadData() const { return isAlbumListNeedReloadData_; }
  // True when none of the album's items is an image (no items counts as video-only).
  static bool littleThingOnlyHasVideos(const KyPickedLittleThing& album);
  // Whether the tile of the album shows its upload check box.
  bool showsCheckBox(int index) const;

  // --- album mode and choosing ---
  // A click on a tile. Outside the selection mode it opens the album (album mode) and returns it; in the mode it
  // flips the album's upload choice (albums without images cannot be chosen) and returns null.
  Album changeSelectedLittlething(int index);
  // Back from the album page.
  void goBack();

  // --- upload ---
  // The select button: without login the login panel opens instead (false).
  bool enterUpdateSelectButtonClicked();
  void enterEditState();
  void exitEditState();
  bool isEditing() const { return isEditing_; }
  bool confirmEnabled() const { return !chosen_.empty(); }
  // The chosen albums' identifiers, in the order they were chosen.
  const std::vector<std::string>& chosenAlbumIDs() const { return chosen_; }
  // Builds one batch per chosen album that still has files to send, after the compression sheet when some files
  // need it; then shows the upload manager and leaves the selection mode. A cancelled sheet changes nothing.
  void confirmUpdateButtonClicked();
  // Logged in: the upload manager; else the login panel.
  void cloudAlbumButtonClicked();
  // The user logged out.
  void onReceiveLogoutNotification() { exitEditState(); }

  // --- removal and slide show ---
  // Whether tiles offer the context menu and the selection border (not while choosing).
  bool isEnableForRightMenu() const { return !isEditing_; }
  // Removes the album at the selected index from the manager and the store; false when there is none.
  bool deleteSelectedItems(std::optional<int> selectedIndex);
  bool canPlaySlideShow() const;
  // Opens the slide-show editor of the album and records the usage event 9200/802 after the editor's 800.
  void onSlideShowButtonClicked(int index);

 private:
  void updateDataFilterType();
  void saveFilterSelectedData();
  void updateData();
  void sortDataModels();
  void updateHeaderState();
  bool isBusy() const;
  void applyChoices();
  void handOver(const Albums& albums, const std::map<std::string, std::vector<std::shared_ptr<KyFileUploadTask>>>& ready,
                const std::map<std::string, std::vector<std::shared_ptr<KyFileUploadTask>>>& chosenInSheet);

  const std::shared_ptr<KyLittleThingAlbumSource> source_;
  const Services services_;
  platform::UserDefaults& defaults_;
  std::vector<std::string> filterOptionsSelected_;
  std::uint64_t dataFilterType_ = 0;
  Albums albumArray_;
  Look look_ = Look::Computing;
  bool headerHidden_ = false;
  unsigned type_ = 0;
  bool isAlbumListNeedReloadData_ = false;
  bool isEditing_ = false;
  std::vector<std::string> chosen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // sheet answers after the model went do nothing
};
