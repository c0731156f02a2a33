#include "Lumarch/UserInterface/People/KyFigureGroupVC.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyQueryFacesService.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/People/KyPeopleCommands.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/People/KyFaceClusterCVItem.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoItem.h"
#include "Lumarch/UserInterface/People/KyFaceGroupQueryResultVC.h"
#include "Lumarch/UserInterface/People/KyRelatedHeader.h"
#include "Lumarch/UserInterface/People/KyRelatedPersonItem.h"
#include "Lumarch/UserInterface/People/KyFigureItemNameBubble.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "Lumarch/UserInterface/People/KyMergeFaceVC.h"
#include "Lumarch/UserInterface/People/KyPeoplePageFrame.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/ui/KyString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/ui/CollectionLayout.h"

namespace {

using Kind = KyFigureGroupPageModel::SectionKind;

constexpr const char* kMemberId = KyMergeFaceItemVC::kIdentifier;
constexpr const char* kImageId = "KyFaceClusterCVItem";
constexpr const char* kGroupPhotoId = "KyFaceGroupPhotoItem";
constexpr const char* kRelatedId = "KyRelatedPersonItem";
constexpr const char* kHeaderId = KyRelatedHeader::kIdentifier;
constexpr std::int64_t kDoneState = 4;

KyIndexPath fromPath(platform::IndexPath p) { return {p.section, p.item}; }

}  // namespace

class KyFigureGroupVC::Grid : public KyFaceGroupQueryResultVCDelegate,
                              public platform::CollectionViewDataSource,
                              public KyCollectionViewDelegate,
                              public platform::CollectionFlowLayoutDelegate,
                              public KyImageItemModelDelegate,
                              public KyToolbarTitleDelegate,
                              public KyFigureGroupModelDelegate,
                              public KyMergeFaceItemVCDelegate {
 public:
  explicit Grid(KyFigureGroupVC& page) : page_(page) {}

  int numberOfSections(platform::CollectionView&) override { return static_cast<int>(page_.model_.sectionCount()); }
  int numberOfItemsInSection(platform::CollectionView&, int section) override {
    page_.postToolbarTitle();
    return static_cast<int>(page_.model_.itemCount(section));
  }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    auto& m = page_.model_;
    switch (m.sectionKind(p.section)) {
      case Kind::kMembers: {
        // The add item, a member's avatar, or the more (collapse) item; the tile reports its clicks, double
        // clicks, hovers and menu commands to the page.
        auto* tile = static_cast<KyMergeFaceItemVC*>(view.makeItem(kMemberId, p));
        if (!tile) return nullptr;
        const auto member = m.memberItem(p.item);
        tile->resetItemType(static_cast<unsigned>(member.type));
        tile->setFigureItemModel(member.person ? member.person : std::make_shared<KyFigureItemModel>());
        tile->resetMoreLabel(member.moreLabel);
        tile->setIndexPath(p);
        tile->setDelegate(this);
        return tile;
      }
      case Kind::kImages: {
        auto* cell = static_cast<KyFaceClusterCVItem*>(view.makeItem(kImageId, p));
        auto record = m.recordAt(fromPath(p));
        cell->setModel(record, p);
        if (!record) return cell;
        record->setDelegate(std::weak_ptr<KyImageItemModelDelegate>(std::shared_ptr<KyImageItemModelDelegate>(self_.lock())));
        cell->setNeedShowTagButton(true);
        cell->setCanDelete(page_.client_ && page_.client_->state() == kDoneState);
        cell->showFigureMenuItem();
        cell->setCellType(1);
        cell->setSelected(view.selectionIndexPaths().count(p) > 0);
        return cell;
      }
      case Kind::kRelatedGroup: {
        // Clicks reach the page through the grid's selection filter, so the tile needs no delegate.
        auto* item = static_cast<KyFaceGroupPhotoItem*>(view.makeItem(kGroupPhotoId, p));
        item->setIsFromRelateGroup(true);
        item->setIndexPath(p);
        item->updateFaceGroupItem(std::make_shared<KyFaceGroupItem>(m.memberLabels(), m.relateGroup()));
        return item;
      }
      case Kind::kRelatedPersons: {
        auto* item = static_cast<KyRelatedPersonItem*>(view.makeItem(kRelatedId, p));
        if (auto person = m.relatedPersonAt(p.item)) {
          KyFaceLabelItem face;
          face.imageModel = person->avatarModel();
          face.faceLabel = person->figureAvatarLabel().value_or(-1);
          item->bind(face, *page_.avatarQueue_, true);
        }
        return item;
      }
      case Kind::kNoSection:  // never counted: a section of this kind is never shown
        return view.makeItem(kMemberId, p);
    }
    return nullptr;
  }
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath p) override {
    if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
    const auto k = page_.model_.sectionKind(p.section);
    if (k != Kind::kRelatedGroup && k != Kind::kRelatedPersons) return nullptr;
    auto* header = static_cast<KyRelatedHeader*>(view.makeSupplementaryView(kind, kHeaderId, p));
    if (header)
      header->updateTitleString(k == Kind::kRelatedGroup ? KyFigureGroupPageModel::kRelatedGroupTitle
                                                         : KyFigureGroupPageModel::kRelatedPersonsTitle);
    return header;
  }
  void didEndDisplayingItem(platform::CollectionView&, platform::CollectionViewItem& item, platform::IndexPath) override {
    if (auto* cell = dynamic_cast<KyImageItemViewController*>(&item)) cell->setModel(nullptr);
  }

  // Layout from the page model's table.
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath p) const override {
    const auto l = layout(p.section);
    return KyPeopleCellSize(l, viewWidth(), l.heightMinusWidth);
  }
  std::optional<platform::EdgeInsets> insetForSection(int s) const override { return KyPeopleSectionInsets(layout(s)); }
  std::optional<double> minimumLineSpacing(int s) const override { return layout(s).lineSpacing; }
  std::optional<double> minimumInteritemSpacing(int s) const override { return layout(s).interItemSpacing; }
  std::optional<platform::LayoutSize> headerSize(int s) const override {
    return platform::LayoutSize{viewWidth(), layout(s).headerHeight};
  }

  // Only pooled records select; a click on any other item is that item's command.
  std::set<platform::IndexPath> shouldSelectItems(platform::CollectionView&,
                                                  std::set<platform::IndexPath> proposed) override {
    if (page_.childShown()) return {};
    std::set<platform::IndexPath> records;
    for (auto p : proposed)
      if (page_.model_.recordAt(fromPath(p))) records.insert(p);
    // The member tiles report their own clicks; the related group photos are heard here.
    if (proposed.size() == 1 && records.empty()) {
      const auto p = *proposed.begin();
      if (page_.model_.sectionKind(p.section) != Kind::kMembers) later([this, p] { page_.onMouseClicked(p); });
    }
    return records;
  }
  void didSelectItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override {
    page_.collectionViewSelectionChanged();
  }
  void didDeselectItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override {
    page_.collectionViewSelectionChanged();
  }
  void didDoubleClickItem(platform::CollectionView&, platform::IndexPath p) override {
    if (auto r = page_.model_.recordAt(fromPath(p))) {
      onOpenImageWithModel(r);
      return;
    }
    if (page_.model_.sectionKind(p.section) != Kind::kMembers) page_.onMouseDoubleClicked(p);
  }

  // The member tiles' reports. A click or double click is answered on a later turn: it may reload the grid or
  // cover it, and the grid is still delivering the tile's press.
  void onMouseClicked(platform::IndexPath p) override {
    if (!page_.childShown()) later([this, p] { page_.onMouseClicked(p); });
  }
  void onMouseDoubleClicked(platform::IndexPath p) override {
    if (!page_.childShown()) later([this, p] { page_.onMouseDoubleClicked(p); });
  }
  void onMouseHover(bool entered, platform::IndexPath p, const QRect& avatarInGrid) override {
    page_.onMouseHover(entered, p, avatarInGrid);
  }
  void onShowFigureDetails(platform::IndexPath p) override { page_.onShowFigureDetails(p); }
  void onRemoveFigureItem(platform::IndexPath p) override { page_.onRemoveFigureItem(p); }

  // Dragging files out (nothing is dropped on the page).
  bool canDragItems(platform::CollectionView&, const std::set<platform::IndexPath>& paths) override {
    for (auto p : paths)
      if (!page_.model_.recordAt(fromPath(p))) return false;
    return !paths.empty();
  }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, platform::IndexPath p) override {
    if (auto r = page_.model_.recordAt(fromPath(p))) return platform::PasteboardItem::fileUrl(r->filePath().string());
    return std::nullopt;
  }

  QMenu* menuForItem(platform::CollectionView& view, platform::IndexPath p) override {
    auto& m = page_.model_;
    const auto kind = m.sectionKind(p.section);
    if (kind == Kind::kMembers) {
      // A member's own menu (show, remove from the group); the add and more items have none.
      auto* tile = dynamic_cast<KyMergeFaceItemVC*>(view.itemAtIndexPath(p));
      return tile ? tile->menu() : nullptr;
    }
    menu_ = std::make_unique<QMenu>();
    if (kind == Kind::kRelatedPersons) {
      menu_->addAction("查看人物", menu_.get(), [this, p] { page_.onMouseDoubleClicked(p); });
      menu_->addAction("添加到分组", menu_.get(), [this, p] { page_.onCreateNewGroup(p); });
      return menu_.get();
    }
    menu_.reset();
    return nullptr;
  }
  void showItemRightMenu(QMenu& menu) override {
    const auto selected = page_.selectedImages();
    menu.addSeparator();
    auto* key = menu.addAction("设为封面照片", &menu, [this, selected] {
      if (selected.size() != 1) return;
      page_.onSetImageKeyPhoto(selected.front());
      KyReportManager::reportManager().reportWithProtocol(9200, 418);
    });
    key->setEnabled(selected.size() == 1 && page_.client_ && page_.client_->state() == kDoneState);
  }

  // The application's grid.
  bool canItemViewSelectedInIndexPath(platform::IndexPath p) override {
    return page_.model_.recordAt(fromPath(p)) != nullptr;
  }
  void copySelectionIndexPathsItems() override { page_.onCopySelectedImage(); }
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath p) override {
    return KyPeopleCellFilePath(page_.model_.recordAt(fromPath(p)));
  }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath p) override {
    return KyPeopleCellItemInfo(page_.model_.recordAt(fromPath(p)));
  }

  // The records' requests.
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) override {
    if (model) model->openFileWithModels(page_.model_.imageList());
  }
  void onImageSelected(bool, std::int64_t) override {}
  void onDeleteSelectedImageToTrash() override { page_.onDeleteSelectedImageToTrash(); }
  void onCopySelectedImage() override { page_.onCopySelectedImage(); }
  void onCopySelectDaysImage() override {}
  void onCompressSelectedImage() override {
    std::vector<std::filesystem::path> files;
    for (const auto& m : page_.selectedImages()) files.push_back(m->filePath());
    if (!files.empty()) KyImageUtilUI::compressImagesWithURLs(std::move(files), page_.view());
  }
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path&) override {}
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override {
    if (!model) return;
    auto selected = page_.selectedImages();
    if (selected.empty()) selected.push_back(model);
    KyPeopleCommands::gradeRecords(selected, model->grade());
    refreshTagButtons();
  }
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override {
    if (!model) return;
    KyPeopleCommands::gradeRecords({model}, model->grade());
    refreshTagButtons();
  }

  bool onGoBack() override {
    page_.onGoBack();
    return true;
  }
  void onUpdatedAllFigureItems() override { page_.onUpdatedAllFigureItems(); }
  void onBackFromResultList() override { page_.backFromChild(); }

  std::weak_ptr<Grid> self_;

 private:
  void later(std::function<void()> run) { QTimer::singleShot(0, page_.view(), std::move(run)); }
  void refreshTagButtons() {
    if (auto* grid = page_.collectionView())
      for (auto* item : grid->visibleItems())
        if (auto* cell = dynamic_cast<KyImageItemViewController*>(item)) cell->updateTagButtonState();
  }
  double viewWidth() const {
    return page_.collectionView() ? page_.collectionView()->viewport()->width() : 800;
  }
  KyFigureGroupPageModel::Layout layout(int s) const {
    return KyFigureGroupPageModel::layout(page_.model_.sectionKind(s), KySetting::sharedInstance().imageRowCount(),
                                          viewWidth());
  }
  KyFigureGroupVC& page_;
  std::unique_ptr<QMenu> menu_;
};

KyFigureGroupVC::KyFigureGroupVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent)
    : client_(std::move(client)), parent_(parent) {
  grid_ = std::make_shared<Grid>(*this);
  grid_->self_ = grid_;
  avatarQueue_ = std::make_unique<platform::OperationQueue>("figureProcessQueue");
  avatarQueue_->setMaxConcurrentOperationCount(2);
  view();
}

KyFigureGroupVC::~KyFigureGroupVC() {
  platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
  closeBubbleDisplayName();
  groupImagesVC_.reset();
  personImagesVC_.reset();
  avatarQueue_->cancelAllOperations();
  KyReleasePeoplePageView(view(), collectionView());
}

void KyFigureGroupVC::loadView() {
  auto frame = KyPeoplePageFrame::make(parent_, "KyFigureGroupVC", QMargins(30, 12, 30, 4));
  QWidget* root = frame.root;
  QWidget* strip = frame.strip;
  name_ = new KyTextField(strip);
  name_->setObjectName("groupNameTextField");
  name_->setPlaceholderText("添加分组名称");
  name_->setFrame(false);
  name_->setStyleSheet("font-size: 28px;");
  figureCount_ = new QLabel(strip);
  imageCount_ = new QLabel(strip);
  for (auto* l : {figureCount_, imageCount_}) l->setStyleSheet("color: #808080;");
  frame.row->addWidget(name_);
  frame.row->addWidget(figureCount_);
  frame.row->addWidget(imageCount_);
  frame.row->addStretch();
  auto* noFigures = new QLabel("分组里还没有人物，点击“+”添加", root);
  noFigures->setStyleSheet("color: #999999;");
  noFigures->setContentsMargins(30, 0, 30, 0);
  noFigures_ = noFigures;
  frame.column->addWidget(noFigures_);

  auto* grid = frame.addGrid(grid_.get());
  grid->registerItem(kMemberId, [] { return new KyMergeFaceItemVC; });
  grid->registerItem(kImageId, [] { return new KyFaceClusterCVItem; });
  grid->registerItem(kGroupPhotoId, [] { return new KyFaceGroupPhotoItem; });
  grid->registerItem(kRelatedId, [] { return new KyRelatedPersonItem; });
  grid->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, kHeaderId,
                                  [] { return new KyRelatedHeader; });
  setCollectionView(grid);
  setView(root);

  // Return commits the name; so does any end of editing.
  QObject::connect(name_, &QLineEdit::editingFinished, root, [this] {
    updateDisplayName();
    platform::NotificationCenter::defaultCenter().post(kKyTextFieldDidResignFirstResponder);
  });
  // A new thumbnail size lays the grid out again while the page shows.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, "Ky_UpdateRowItemCountNotification", nullptr, [this](const platform::Notification&) {
        if (view() && !view()->isHidden() && collectionView()) collectionView()->reloadData();
      });
  if (parent_) root->show();
}

void KyFigureGroupVC::updateGroupModel(const std::shared_ptr<KyFigureGroupModel>& group) {
  if (!group) return;
  group->setDelegeta(std::weak_ptr<KyFigureGroupModelDelegate>(std::shared_ptr<KyFigureGroupModelDelegate>(grid_)));
  model_.setGroup(group);
  name_->setText(QString::fromStdString(group->groupName().value_or("")));
  reloadGrid();
  updatePersonImagesHeader();
  updateRelatePeople();
  KyReportManager::reportManager().reportWithProtocol(9200, 618, static_cast<std::int64_t>(model_.memberCount()));
  view()->show();
  view()->raise();
}

void KyFigureGroupVC::reloadGrid() {
  if (auto* grid = collectionView()) grid->reloadData();
}

void KyFigureGroupVC::updateRelatePeople() {
  const auto& images = model_.imageList();
  if (images.empty()) return;  // the previous list stays, unseen
  const std::string uuid = std::to_string(++relatedQuery_);
  std::weak_ptr<Grid> alive = grid_;
  KyQueryFacesService::queryFacesService().queryFacesWithImages(
      images, uuid, [this, alive, uuid](const std::string& answered, const std::vector<KyFaceLabelItem>& items) {
        if (!alive.lock() || answered != uuid) return;  // the page went, or a newer query is running
        auto& manager = KyFigureModelManager::figureModelManager();
        manager.configModels();
        model_.setRelatePeople(
            KyFigureGroupPageModel::relatedPersonsFromAnswer(items, model_.memberLabels(), manager.normalFaces()));
        QTimer::singleShot(0, view(), [this] { reloadGrid(); });
      });
}

void KyFigureGroupVC::setRelatePeopleForTesting(KyFigureItems persons) {
  model_.setRelatePeople(std::move(persons));
  reloadGrid();
}

void KyFigureGroupVC::onUpdatedAllFigureItems() {
  if (model_.refreshImageList()) {
    model_.updateRelateGroup();
    reloadGrid();
    updatePersonImagesHeader();
  }
}

void KyFigureGroupVC::updatePersonImagesHeader() {
  figureCount_->setText(QString::fromStdString(model_.memberCountText()));
  imageCount_->setText(QString::fromStdString(model_.imageCountText()));
  noFigures_->setVisible(model_.noFiguresShown());
  updateNameTextFrame();
}

void KyFigureGroupVC::updateNameTextFrame() {
  const QString text = name_->text();
  const double available = KyFigureGroupPageModel::nameMeasureWidth(view()->width());
  auto measure = [&](const QString& s) {
    return KyFaceClusterUtils::getStringSizeWithString(s.toStdString(), 28, {available, 34}).width;
  };
  double width = KyFigureGroupPageModel::nameFieldWidth(text.isEmpty(), text.isEmpty() ? 0 : measure(text));
  // An empty field still shows its whole placeholder, which the fixed empty width cuts in this desktop's fonts.
  if (text.isEmpty()) width = std::max(width, KyFigureGroupPageModel::nameFieldWidth(false, measure(name_->placeholderText())));
  name_->setFixedWidth(static_cast<int>(width));
}

void KyFigureGroupVC::updateDisplayName() {
  name_->setStyleSheet(QString("font-size: 28px; color: %1;").arg(KyUtils::isDarkMode() ? "white" : "black"));
  const std::string stored = model_.renameGroup(name_->text().toStdString());
  if (name_->text().toStdString() != stored) name_->setText(QString::fromStdString(stored));
  name_->clearFocus();
  updateNameTextFrame();
}

void KyFigureGroupVC::postToolbarTitle() {
  auto title = std::make_shared<KyToolbarTitle>();
  title->hasBackButton = true;
  title->fromUserEvent = true;
  title->firstTitle = name_ ? name_->text().toStdString() : std::string();
  title->delegate = std::shared_ptr<KyToolbarTitleDelegate>(grid_);
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

void KyFigureGroupVC::onGoBack() {
  if (auto* grid = collectionView()) grid->deselectAll();
  collectionViewSelectionChanged();
  closeBubbleDisplayName();
  if (auto* v = view()) v->hide();
  auto disappear = onGroupVCDisappear;  // the opener may release the page
  if (disappear) disappear();
}

bool KyFigureGroupVC::childShown() const {
  auto shown = [](const auto& page) { return page && page->view() && page->view()->isVisible(); };
  return addMemberVC_ || shown(personImagesVC_) || shown(groupImagesVC_);
}

void KyFigureGroupVC::backFromChild() {
  if (auto* grid = collectionView()) {
    grid->deselectAll();
    grid->setKeyEventEnabled(true);
    grid->setFocus();
  }
  collectionViewSelectionChanged();
  reloadGrid();
  postToolbarTitle();
}

void KyFigureGroupVC::onMouseClicked(platform::IndexPath p) {
  switch (model_.sectionKind(p.section)) {
    case Kind::kRelatedGroup: {
      if (model_.relateGroup().empty()) return;
      auto item = std::make_shared<KyFaceGroupItem>(model_.memberLabels(), model_.relateGroup());
      item->updateImageList(model_.relateGroup());
      closeBubbleDisplayName();
      collectionView()->setKeyEventEnabled(false);
      if (openGroupPhotos) {
        openGroupPhotos(item);
        return;
      }
      // A new result page for every opening, over this page.
      groupImagesVC_ = std::make_shared<KyFaceGroupQueryResultVC>(client_, view(), *item);
      groupImagesVC_->setQrvcDelegate(grid_.get());
      groupImagesVC_->setOpenFromGroupList(true);
      groupImagesVC_->view()->setGeometry(view()->rect());
      groupImagesVC_->view()->show();
      groupImagesVC_->view()->raise();
      groupImagesVC_->updateToolbarTitle(true);
      return;
    }
    case Kind::kMembers:
      switch (model_.clickMember(p.item)) {
        case KyFigureGroupPageModel::MemberClick::AddMember: showAddMemberView(); return;
        case KyFigureGroupPageModel::MemberClick::Expanded:
        case KyFigureGroupPageModel::MemberClick::Collapsed: collectionView()->reloadData(); return;
        case KyFigureGroupPageModel::MemberClick::None: return;
      }
      return;
    default:
      return;
  }
}

void KyFigureGroupVC::onMouseDoubleClicked(platform::IndexPath p) {
  const auto kind = model_.sectionKind(p.section);
  if (kind == Kind::kRelatedPersons) {
    auto person = model_.relatedPersonAt(p.item);
    if (!person || !person->figureAvatarLabel() || !client_) return;
    if (auto images = client_->getImageModelsWithLabel(*person->figureAvatarLabel()); images && !images->empty())
      showPersonImageList(*images);
    return;
  }
  if (kind == Kind::kMembers && p.item > 0) onShowFigureDetails(p);
}

void KyFigureGroupVC::onShowFigureDetails(platform::IndexPath p) {
  if (model_.sectionKind(p.section) != Kind::kMembers) return;
  auto person = model_.memberAt(p.item);
  if (!person || model_.memberItem(p.item).type != KyFigureGroupPageModel::kMemberItem) return;
  showPersonImageList(person->imageModelList());
}

void KyFigureGroupVC::onMouseHover(bool entered, platform::IndexPath p, const QRect& avatarInGrid) {
  if (p.item == 0 || model_.sectionKind(p.section) != Kind::kMembers) return;
  const auto name = model_.hoverName(p.item);
  if (!name) return;  // nameless members get no bubble, and leaving them does nothing
  if (entered) showBubbleDisplayName(*name, avatarInGrid);
  else closeBubbleDisplayName();
}

void KyFigureGroupVC::showBubbleDisplayName(const std::string& name, const QRect& avatarInGrid) {
  QWidget* viewport = collectionView() ? collectionView()->viewport() : nullptr;
  if (!viewport || !viewport->window()) return;
  if (!nameBubble_)
    nameBubble_ = std::make_unique<KyFigureItemNameBubble>(viewport->window(), KyFigureItemNameBubble::kNameBubble);
  const QRectF item = KyFigureItemNameBubble::rectInWindowBase(viewport, avatarInGrid);
  const double w = std::max(40.0, item.width() - 2);
  nameBubble_->bubbleWindow()->resize(static_cast<int>(w), nameBubble_->bubbleWindow()->height());
  nameBubble_->updateName(name, w);
  nameBubble_->anchorAboveItem(item, 26);
  nameBubble_->showWindow();
}

void KyFigureGroupVC::closeBubbleDisplayName() {
  if (!nameBubble_) return;
  if (nameBubble_->bubbleWindow() && nameBubble_->bubbleWindow()->isVisible()) nameBubble_->close();
  nameBubble_.reset();
}

void KyFigureGroupVC::onRemoveFigureItem(platform::IndexPath p) {
  if (model_.sectionKind(p.section) != Kind::kMembers || !model_.removeMember(p.item)) return;
  updateGroupModel(model_.group());
}

void KyFigureGroupVC::onCreateNewGroup(platform::IndexPath p) {
  if (!client_ || model_.sectionKind(p.section) != Kind::kRelatedPersons) return;
  if (!model_.addRelatedPerson(*client_, p.item)) return;
  updateGroupModel(model_.group());
}

void KyFigureGroupVC::onSetImageKeyPhoto(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model || !model->fileNode() || !model_.group()) return;
  const auto label = KyImageItemModelFace::personLabel(*model);
  KyXPCConnectionFaceCluster::setKeyPhotoImageFile(model->fileNode(), label);
  model_.group()->updateFigureItemAvatarModelWithLabel(label);
  reloadGrid();
}

KyPersonImages KyFigureGroupVC::selectedImages() const {
  std::vector<KyIndexPath> paths;
  if (auto* grid = collectionView())
    for (auto p : grid->selectionIndexPaths()) paths.push_back(fromPath(p));
  return const_cast<KyFigureGroupPageModel&>(model_).recordsAt(paths);
}

void KyFigureGroupVC::collectionViewSelectionChanged() {
  std::vector<KyIndexPath> paths;
  if (auto* grid = collectionView())
    for (auto p : grid->selectionIndexPaths()) paths.push_back(fromPath(p));
  const auto report = model_.selectionReport(paths);
  platform::NotificationCenter::UserInfo info;
  info["selected_images_count"] = static_cast<std::int64_t>(report.count);
  info["images_memory"] = platform::formatByteCount(report.totalBytes);
  info["selected_type"] = std::string("image");
  info["seleced_itemArray"] = report.records;
  if (report.single) info["selected_image_model"] = report.single;
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, std::move(info));
}

void KyFigureGroupVC::onCopySelectedImage() {
  std::vector<std::filesystem::path> files;
  for (const auto& m : selectedImages())
    if (!m->filePath().empty()) files.push_back(m->filePath());
  if (files.empty()) return;  // nothing selected: the clipboard stays as it is
  KyImageUtilUI::copyImagesWithURLS(files);
}

void KyFigureGroupVC::onDeleteSelectedImageToTrash() {
  const auto selected = selectedImages();
  if (selected.empty()) return;
  alertRemoveItems(selected, [this](const Models& removable) {
    if (removable.empty()) return;
    trashImageModels(removable, [this](const Models& moved) {
      // Only what the trash moved leaves the person result, after the move, from every person that shows it.
      if (client_ && !moved.empty())
        if (auto result = client_->clusterImages())
          client_->updateClusterImages(KyPeopleCommands::resultAfterTrash(*result, moved));
      if (auto group = model_.group()) {
        group->updateAllFigureItems();
        model_.setGroup(group);
      }
      reloadGrid();
      updatePersonImagesHeader();
      collectionViewSelectionChanged();
    });
  });
}

void KyFigureGroupVC::showAddMemberView() {
  if (!client_ || !model_.group() || addMemberVC_) return;
  addMemberVC_ = new KyMergeFaceVC(*client_, view());
  addMemberVC_->configGroupModel(model_.group());
  addMemberVC_->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(addMemberVC_, &QDialog::accepted, view(), [this] { updateGroupModel(model_.group()); });
  QObject::connect(addMemberVC_, &QObject::destroyed, view(), [this] { addMemberVC_ = nullptr; });
  addMemberVC_->open();
}

void KyFigureGroupVC::showPersonImageList(const KyPersonImages& images) {
  const auto existing = KyPeopleCommands::existingImages(images);
  if (existing.empty()) return;
  closeBubbleDisplayName();
  KyFaceClusterPersonImagesVC::showOver(personImagesVC_, client_, view(), existing, [this] { backFromChild(); });
  collectionView()->setKeyEventEnabled(false);
}

void KyFigureGroupVC::selectAllImages() {
  auto shown = [](const auto& page) { return page && page->view() && page->view()->isVisible(); };
  if (shown(personImagesVC_)) {
    personImagesVC_->collectionView()->selectAll();
  } else if (shown(groupImagesVC_)) {
    groupImagesVC_->selectAllImages();
  } else if (auto* grid = collectionView()) {
    grid->selectAll();  // the grid's filter keeps the pooled records only
    collectionViewSelectionChanged();
  }
}

void KyFigureGroupVC::deleteSelectedImages() {
  auto shown = [](const auto& page) { return page && page->view() && page->view()->isVisible(); };
  if (shown(personImagesVC_)) personImagesVC_->onDeleteSelectedImageToTrash();
  else if (shown(groupImagesVC_)) groupImagesVC_->deleteSelectedImages();
  else onDeleteSelectedImageToTrash();
}
