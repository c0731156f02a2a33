#pragma once
// The videos page: every video the file-system model found, grouped by month, newest first; a month of more than
// 30 shows 29 and a "more" tile and expands to all of them. Its cells are the clean-up pages' video cell (cover,
// size, duration strip, grade tags) and "more" tile. It is the main grid's page in its videos form (its
// data source keeps month sections, the month header of this folder, and the page's insets), fed with the
// model's video list and reloaded when the model finishes loading. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/Shared/KyTidyCollectionViewItem.h"

class QWidget;
class KyImagesController;
class KyImagesControllerDelegate;

class KyVideoViewController : public KyImageTidyCollectionViewItemDelegate {
 public:
  KyVideoViewController(QWidget* parent, KyImagesControllerDelegate* delegate);
  ~KyVideoViewController() override;

  QWidget* view() const;
  KyImagesController& grid() const { return *grid_; }
  // Shows the model's videos (or the loading text while it is loading, or the empty page).
  void config();
  // The cells' requests: expand or fold a month, the selected files to share.
  void showSectionImages(int section, bool all) override;
  std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() override;
  // The visible video cells show the grades of their records again.
  void updateTagButtons();

 private:
  std::shared_ptr<KyImagesController> grid_;
};
