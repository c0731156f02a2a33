#include "Lumarch/UserInterface/location/KyCityViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageManager.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The grid never holds the toolbar's title here: the places page posts its own with the back button.
class CityGridDelegate : public KyImagesControllerDelegate {
 public:
  bool isGridCovered() override { return true; }
};

std::string countText(std::size_t n) { return std::to_string(n) + " 项"; }

}  // namespace

KyCityViewController::KyCityViewController(QWidget* parent)
    : QWidget(parent), gridDelegate_(std::make_unique<CityGridDelegate>()) {
  setObjectName("KyCityViewController");
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new QWidget(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(27, 8, 27, 4);
  goBack_ = new QPushButton(QStringLiteral("返回"), header_);
  goBack_->setObjectName("goBackButton");
  goBack_->setFlat(true);
  goBack_->setCursor(Qt::PointingHandCursor);
  goBack_->setStyleSheet("QPushButton { color: #007cf7; font-size: 18px; border: none; }");
  cityName_ = new QLabel(header_);
  cityName_->setObjectName("cityName");
  cityName_->setStyleSheet("font-size: 18px; font-weight: 600;");
  itemCount_ = new QLabel(header_);
  itemCount_->setObjectName("itemCount");
  itemCount_->setStyleSheet("color: #888888;");
  row->addWidget(goBack_);
  row->addSpacing(12);
  row->addWidget(cityName_);
  row->addSpacing(8);
  row->addWidget(itemCount_);
  row->addStretch();
  column->addWidget(header_);
  auto* gridHost = new QWidget(this);
  column->addWidget(gridHost, 1);
  grid_ = KyImagesController::create(gridHost, gridDelegate_.get(), KyImageManager::kCityPageType);
  grid_->view()->setObjectName("cityGrid");
  printFile = [](const std::filesystem::path& file) { KyImageUtilUI::printImageWithFile(file); };
  grid_->addPageMenuEntry({"打印", kPrintTag, KyItemMenuTag::kCompress, [this](const KyImagesController::Record& r) {
                             if (printFile) printFile(r->filePath());
                           }});
  auto* hostLayout = new QVBoxLayout(gridHost);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->addWidget(grid_->view());
  QObject::connect(goBack_, &QPushButton::clicked, this, [this] { onGoBack(); });

  // A trashed file leaves the index (a new list); a place renamed or gone too.
  for (const char* name : {kKyGeoIndexClusterUpdate, kKyGeoIndexClusterGroupsChanged})
    platform::NotificationCenter::defaultCenter().addTargetObserver(
        this, name, nullptr, [this](const platform::Notification&) { onGeoIndexClusterUpdate(); });
}

KyCityViewController::~KyCityViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void KyCityViewController::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

void KyCityViewController::updateFileItems(const Files& files, const std::string& cityName, const std::string& cityKey) {
  if (files.empty()) return;
  files_ = files;
  cityKey_ = cityKey;
  cityName_->setText(QString::fromStdString(cityName));
  itemCount_->setText(QString::fromStdString(countText(files_.size())));
  KyImagesController::UserInfo info;
  info["path"] = std::string("halcyra:place:") + cityName;
  info["node_title"] = cityName;
  info["image_models"] = KyImagesController::FileItems(files_.begin(), files_.end());
  grid_->updateImages(info, true);
  show();
}

void KyCityViewController::onGoBack() {
  if (grid_->collectionView()) grid_->collectionView()->deselectAll();
  hide();
  if (onWentBack) onWentBack();
}

bool KyCityViewController::selectAllImages() {
  if (isHidden()) return false;
  grid_->selectAllImages();
  return true;
}

bool KyCityViewController::deleteSelectedImages() {
  if (isHidden()) return false;
  grid_->deleteSelectedImages();
  return true;
}

bool KyCityViewController::showQuickLookView() {
  if (isHidden()) return false;
  grid_->showQuickLookView();
  return true;
}

void KyCityViewController::updateItemSize(bool keepInView) {
  if (!isHidden()) grid_->updateItemSize(keepInView);
}

void KyCityViewController::onGeoIndexClusterUpdate() {
  if (isHidden() || cityKey_.empty()) return;
  const std::string title = cityName_->text().toStdString();
  if (const auto groups = KyGeoIndexService::defaultService().clusterGroups()) {
    for (const auto& country : *groups) {
      for (const auto& city : country->cities()) {
        if (city->locationTitle() != cityKey_) continue;
        if (city->annotations().empty()) break;  // every file gone: the city is gone
        if (city->annotations() != files_) updateFileItems(city->annotations(), title, cityKey_);
        return;
      }
    }
  }
  onGoBack();
}
