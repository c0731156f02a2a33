#pragma once
// The city page: the files of one city of the places page (or of a selection made on a map) as the main grid
// shows a folder, grouped by the month each was taken (its shot date, else its creation) with the newest first; a
// month of more than 30 files shows 29 and a "more" tile. Its files open, grade, trash, copy and compress as in
// every grid. A header shows the title, the count and a back button. When the places index changes, the page
// reloads its city from the index, or goes back when the city is gone (a map selection is never matched: it stays
// until the user goes back).
//
// Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

class KyFileSystemItem;
class KyImagesController;
class KyImagesControllerDelegate;
class QLabel;
class QPushButton;

class KyCityViewController : public QWidget {
 public:
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  static constexpr const char* kMapSelectionTitle = "地理位置精选";
  // The cells' own "打印" entry (images only, after compress).
  static constexpr int kPrintTag = 1116;

  explicit KyCityViewController(QWidget* parent);
  ~KyCityViewController() override;

  // Shows the files under the title; nothing changes for an empty list. `cityKey`: the city's place name in the
  // index (its locationTitle), by which the page finds it again; empty for a map selection, which is never matched.
  void updateFileItems(const Files& files, const std::string& cityName, const std::string& cityKey);
  // The page's back button and the toolbar's: the page hides and the owner is told.
  void onGoBack();
  std::function<void()> onWentBack;

  bool selectAllImages();
  bool deleteSelectedImages();
  bool showQuickLookView();
  void updateItemSize(bool keepInView);
  // The places index changed: reload the city from it, or go back when it is gone.
  void onGeoIndexClusterUpdate();

  KyImagesController& grid() const { return *grid_; }
  QLabel* cityNameLabel() const { return cityName_; }
  QLabel* itemCountLabel() const { return itemCount_; }
  QPushButton* goBackButton() const { return goBack_; }
  const Files& fileItems() const { return files_; }
  // What "打印" does with the pressed file: the print panel, then the picture (replaceable for tests).
  std::function<void(const std::filesystem::path& file)> printFile;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<KyImagesControllerDelegate> gridDelegate_;
  std::shared_ptr<KyImagesController> grid_;
  QWidget* header_ = nullptr;
  QLabel* cityName_ = nullptr;
  QLabel* itemCount_ = nullptr;
  QPushButton* goBack_ = nullptr;
  Files files_;
  std::string cityKey_;
};
