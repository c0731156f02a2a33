/*
 * Builds the dialog in which persons are picked from a grid and then merged into a target or saved
 * as a figure group, and carries out both jobs. The reset and config methods fill the offer
 * `figureList_` and the chosen list `selectedIndexPaths_`, whose entries are indices into that
 * offer, so the two must change together. Tile clicks and bulk selections edit the chosen list,
 * and updateSelectedCountLabel then copies it to the grid, the counter and the confirm button.
 * onOk runs the merge or the group save according to `vcType_`, and close tells the delegate
 * before the dialog ends.
 */
#include "Lumarch/UserInterface/People/KyMergeFaceVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/People/KyFaceDragMerge.h"
#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

namespace {

constexpr int kTargetAvatarSide = 64;
// Left padding of the confirm button in merge mode; the next constant is its counterpart in group
// mode.
constexpr int kMergeButtonMargin = 17;
constexpr int kGroupButtonMargin = 18;

// Fills the one placeholder, the last padding value: 17 gives "padding: 5px 17px 5px 17px". The
// disabled rule matters because the button is disabled while nobody is chosen.
QString buttonStyle(int leftMargin) {
  return QString(
             "QPushButton { background: #005CFF; color: white; border: none; border-radius: 2px;"
             " padding: 5px 17px 5px %1px; min-width: 64px; }"
             "QPushButton:disabled { background: #A5C9FF; color: white; }")
      .arg(leftMargin);
}

}  // namespace

platform::OperationQueue& KyMergeFaceVC::mergeFigureProcessQueue() {
  // Process-wide: a cut may still run after the sheet went (it then leaves the view alone).
  static auto* queue = [] {
    // Never deleted, so no static destructor can pull the queue from under a cut that is still
    // running at exit.
    auto* q = new platform::OperationQueue("mergeFigureProcessQueue");
    q->setQualityOfService(platform::QualityOfService::UserInteractive);
    // The lower bound of 1 keeps the queue able to run something whatever the thread count query
    // returns.
    q->setMaxConcurrentOperationCount(std::max(1, QThread::idealThreadCount()));
    return q;
  }();
  return *queue;
}

KyMergeFaceVC::KyMergeFaceVC(const KyXPCConnectionFaceCluster& client, QWidget* parent)
    : QDialog(parent), client_(client) {
  setObjectName("KyMergeFaceVC");
  setWindowTitle("合并人物");
  resize(720, 560);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 16, 0, 16);
  root->setSpacing(8);

  // Merge header: the target person, what happens, and the merged person's name.
  mergeHeaderBox_ = new QWidget(this);
  auto* mh = new QHBoxLayout(mergeHeaderBox_);
  mh->setContentsMargins(32, 0, 32, 0);
  mh->setSpacing(14);
  avatarImageView_ = new KyMergeFaceAvatarView(mergeHeaderBox_);
  avatarImageView_->setFixedSize(kTargetAvatarSide, kTargetAvatarSide);
  mh->addWidget(avatarImageView_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  auto* mergeText = new QVBoxLayout;
  mergeText->setSpacing(6);
  avatarInfoLabel_ = new QLabel("选中的人物将合并到此人物", mergeHeaderBox_);
  avatarInfoLabel_->setStyleSheet("font-size: 14px;");
  nameTextField_ = new QLineEdit(mergeHeaderBox_);
  nameTextField_->setPlaceholderText("添加名字");
  nameTextField_->setMaximumWidth(260);
  mergeText->addWidget(avatarInfoLabel_);
  mergeText->addWidget(nameTextField_);
  mh->addLayout(mergeText);
  mh->addStretch(1);
  root->addWidget(mergeHeaderBox_);

  // Group header: a title and a hint.
  groupHeaderBox_ = new QWidget(this);
  auto* gh = new QVBoxLayout(groupHeaderBox_);
  gh->setContentsMargins(32, 0, 32, 0);
  groupTitleLabel_ = new QLabel(groupHeaderBox_);
  groupTitleLabel_->setStyleSheet("font-size: 16px; font-weight: bold;");
  auto* hint = new QLabel("选择要放入分组的人物", groupHeaderBox_);
  hint->setStyleSheet("color: #808080;");
  gh->addWidget(groupTitleLabel_);
  gh->addWidget(hint);
  root->addWidget(groupHeaderBox_);

  collectionView_ = new platform::CollectionView(this);
  collectionView_->setFrameShape(QFrame::NoFrame);
  auto layout = std::make_unique<platform::CollectionViewLeftAlignedLayout>();
  layout->itemSize = {kTileWidth, kTileHeight};
  // The two 32s repeat the side margins of the headers and the footer, which keeps the tiles in
  // line with them.
  layout->sectionInset = {8, 32, 0, 32};
  layout->minimumLineSpacing = 10;
  layout->minimumInteritemSpacing = 8;
  collectionView_->setCollectionViewLayout(std::move(layout));
  collectionView_->registerItem(KyMergeFaceItemVC::kIdentifier, [] { return new KyMergeFaceItemVC; });
  // The chosen list is mirrored into the grid's selection and may hold several persons.
  collectionView_->setAllowsMultipleSelection(true);
  collectionView_->setDataSource(this);
  collectionView_->setDelegate(this);
  root->addWidget(collectionView_, 1);

  auto* foot = new QHBoxLayout;
  foot->setContentsMargins(32, 0, 32, 0);
  selectedCountLabel_ = new QLabel(this);
  cancelButton_ = new QPushButton("取消", this);
  okHoverButton_ = new QPushButton("确定合并", this);
  okHoverButton_->setFont(KyFont::fontWithName("PingFangSC-Light", 12));
  okHoverButton_->setStyleSheet(buttonStyle(kMergeButtonMargin));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Return in the name field
  // would then press one of them and merge or cancel instead of just ending the edit.
  okHoverButton_->setAutoDefault(false);
  cancelButton_->setAutoDefault(false);
  foot->addWidget(selectedCountLabel_, 1);
  foot->addWidget(cancelButton_);
  foot->addWidget(okHoverButton_);
  root->addLayout(foot);

  QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] { onCancel(); });
  QObject::connect(okHoverButton_, &QPushButton::clicked, this, [this] { onOk(); });
  // Return makes a QLineEdit emit editingFinished as well, so updateDisplayName has to stand being
  // run twice on the same text.
  QObject::connect(nameTextField_, &QLineEdit::returnPressed, this, [this] { updateDisplayName(); });
  QObject::connect(nameTextField_, &QLineEdit::editingFinished, this, [this] {
    updateDisplayName();
    platform::NotificationCenter::defaultCenter().post(kKyTextFieldDidResignFirstResponder);
  });
  // Both headers were created above; this hides the one that does not belong to the mode. The next
  // call puts the empty sheet into its "0 chosen" state with the confirm button disabled.
  updateVCType();
  updateSelectedCountLabel();
}

KyMergeFaceVC::KyMergeFaceVC(const KyXPCConnectionFaceCluster& client, KyFigureItems offered,
                             std::shared_ptr<KyFigureItemModel> target, QWidget* parent)
    : KyMergeFaceVC(client, parent) {
  // The delegated constructor has finished by now, so the widgets that the reset writes to exist.
  resetFigureList(std::move(offered), std::move(target));
}

KyMergeFaceVC::~KyMergeFaceVC() {
  if (operation_) operation_->cancel();
  // The grid goes with the dialog's children; it must not call back into a half-destroyed sheet.
  collectionView_->setDelegate(nullptr);
  // The QDialog base, which deletes the grid, is destroyed after this class's members and after
  // the data source and delegate bases. Without these two resets the grid would hold pointers to
  // bases that are already gone.
  collectionView_->setDataSource(nullptr);
  selectedIndexPaths_.clear();
}

void KyMergeFaceVC::updateVCType() {
  const bool group = vcType_ == kGroupType;
  mergeHeaderBox_->setVisible(!group);
  groupHeaderBox_->setVisible(group);
}

// Empties the grid's own selection but leaves `selectedIndexPaths_` alone, so a caller must finish
// with updateSelectedCountLabel to bring the two back together.
void KyMergeFaceVC::reloadGrid() {
  collectionView_->reloadData();
  collectionView_->setSelectionIndexPaths({});
}

// The old indices are dropped first because they point into the list that is about to be replaced.
// When the client has no result the offer stays empty and the confirm button ends up disabled.
void KyMergeFaceVC::resetFigureList(KyFigureItems offered, std::shared_ptr<KyFigureItemModel> target) {
  selectedIndexPaths_.clear();
  updateVCType();
  // Read before the move below, since `offered` can no longer answer the question afterwards.
  const bool given = !offered.empty();
  figureList_.clear();
  if (given) {
    figureList_ = std::move(offered);
  } else if (auto r = client_.clusterImages()) {
    for (const auto& persons : *r) {
      auto p = std::make_shared<KyFigureItemModel>(persons);
      if (target && p->isSamePerson(*target)) continue;
      figureList_.push_back(std::move(p));
    }
  }
  // Moved only after the loop above has compared the persons with the target.
  avatarModel_ = std::move(target);
  showTargetAvatar();
  reloadGrid();
  if (given)
    for (int i = 0; i < static_cast<int>(figureList_.size()); ++i) selectedIndexPaths_.push_back(i);
  updateSelectedCountLabel();
  // An empty field is what makes updateDisplayName load the name of the new target; text left from
  // an earlier use would be kept instead. `avatarModel_` must already be set here.
  nameTextField_->clear();
  updateDisplayName();
}

// Cancels the previous cut first, so that a late picture of an earlier target does not replace the
// new one. Then there are three ways out: no avatar model gives a null picture, a cached face is
// shown at once, and otherwise the view is cleared and a cut is queued.
void KyMergeFaceVC::showTargetAvatar() {
  if (operation_) operation_->cancel();
  operation_.reset();
  auto model = avatarModel_ ? avatarModel_->avatarModel() : nullptr;
  if (!model) {
    avatarImageView_->setAvatarImage(CGImagePtr());
    return;
  }
  if (auto cached = KyImageItemModelFace::existsAvatarImage(*model)) {
    avatarImageView_->setAvatarImage(cached);
    return;
  }
  // Cut off the main thread, as the tiles do.
  avatarImageView_->clearAvatarImge();
  operation_ = std::make_shared<KyFigureAvatarOperation>(model, avatarImageView_, nullptr);
  mergeFigureProcessQueue().addOperation(operation_);
}

// Sets the mode before the reset, which picks the visible header from it. With no target nobody is
// left out of the offer and the name field stays empty. Dropping `groupModel_` is what makes
// onCreateNewGroup add a group rather than save an edited one.
void KyMergeFaceVC::configGroupType() {
  vcType_ = kGroupType;
  groupModel_.reset();
  setWindowTitle("新建人物分组");
  groupTitleLabel_->setText("新建人物分组");
  okHoverButton_->setText("创建");
  okHoverButton_->setStyleSheet(buttonStyle(kGroupButtonMargin));
  resetFigureList({}, nullptr);
}

// Starts from the new-group state and then turns it into an edit. `group` is taken by value, so it
// stays alive even if it is the one that configGroupType releases from the sheet. With offered
// labels 2400 to 2404 and members 2403 and 2401, the chosen list becomes {3, 1}.
void KyMergeFaceVC::configGroupModel(std::shared_ptr<KyFigureGroupModel> group) {
  configGroupType();
  setWindowTitle("编辑分组成员");
  groupTitleLabel_->setText("编辑分组成员");
  okHoverButton_->setText("完成");
  // Has to follow configGroupType, which resets this field.
  groupModel_ = std::move(group);
  if (!groupModel_) return;
  // Members the result no longer holds stay offered (and chosen) rather than dropped unseen.
  bool added = false;
  for (const auto& m : groupModel_->figureItems()) {
    // The search covers members appended in earlier rounds too, so a missing person listed twice
    // is offered once.
    const bool listed = m && std::any_of(figureList_.begin(), figureList_.end(),
                                         [&](const auto& p) { return p->isSamePerson(*m); });
    if (m && !listed) {
      figureList_.push_back(m);
      added = true;
    }
  }
  if (added) reloadGrid();
  // The members are chosen first, in member order: each member's first offered match.
  for (const auto& m : groupModel_->figureItems()) {
    if (!m) continue;
    for (int i = 0; i < static_cast<int>(figureList_.size()); ++i) {
      if (!figureList_[static_cast<std::size_t>(i)]->isSamePerson(*m)) continue;
      // Two members that match the same offered person would otherwise put its index in the list
      // twice.
      if (std::find(selectedIndexPaths_.begin(), selectedIndexPaths_.end(), i) == selectedIndexPaths_.end())
        selectedIndexPaths_.push_back(i);
      break;
    }
  }
  updateSelectedCountLabel();
}

// Adds to the chosen list and removes nobody from it. The scroll goes to the lowest flagged index,
// even if that person was chosen before.
void KyMergeFaceVC::configSelectedState() {
  std::optional<int> first;
  for (int i = 0; i < static_cast<int>(figureList_.size()); ++i) {
    if (!figureList_[static_cast<std::size_t>(i)]->selected()) continue;
    if (std::find(selectedIndexPaths_.begin(), selectedIndexPaths_.end(), i) == selectedIndexPaths_.end())
      selectedIndexPaths_.push_back(i);
    if (!first) first = i;
  }
  updateSelectedCountLabel();
  if (first) collectionView_->scrollToItem({0, *first}, platform::CollectionScrollPosition::Top);
}

// The one place where the chosen list reaches the grid, so every change to the list has to end
// here. The set loses the order of choice, which survives only in the vector. The count is read
// back from the grid.
void KyMergeFaceVC::updateSelectedCountLabel() {
  std::set<platform::IndexPath> paths;
  for (int i : selectedIndexPaths_) paths.insert({0, i});
  collectionView_->setSelectionIndexPaths(paths);
  const auto n = static_cast<long>(collectionView_->selectionIndexPaths().size());
  okHoverButton_->setEnabled(n > 0);
  selectedCountLabel_->setText(QString::asprintf("已选择 %ld 人", n));
}

KyMergeFaceItemVC* KyMergeFaceVC::tileAt(int item) const {
  return dynamic_cast<KyMergeFaceItemVC*>(collectionView_->itemAtIndexPath({0, item}));
}

// --- grid ---

int KyMergeFaceVC::numberOfItemsInSection(platform::CollectionView&, int section) {
  return section == 0 ? static_cast<int>(figureList_.size()) : 0;
}

platform::CollectionViewItem* KyMergeFaceVC::itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) {
  auto* tile = static_cast<KyMergeFaceItemVC*>(view.makeItem(KyMergeFaceItemVC::kIdentifier, p));
  // An index outside the offer returns the tile as the grid made it, without a person or a
  // delegate.
  if (!tile || p.item < 0 || p.item >= static_cast<int>(figureList_.size())) return tile;
  tile->resetItemType(KyMergeFaceItemVC::kPersonTile);
  tile->setFigureItemModel(figureList_[static_cast<std::size_t>(p.item)]);
  // The tile reports clicks with this stored path, so it must be set again whenever a tile is
  // handed out for another position.
  tile->setIndexPath(p);
  tile->setDelegate(this);
  return tile;
}

// The threshold is two more than the number already chosen: 2 with none chosen, 3 with one. A
// single proposed tile therefore never passes, which keeps a click from being counted both here
// and in onMouseClicked.
std::set<platform::IndexPath> KyMergeFaceVC::shouldSelectItems(platform::CollectionView&,
                                                               std::set<platform::IndexPath> proposed) {
  // Only a bulk selection (select-all) passes; single clicks are the tiles' to report.
  if (proposed.size() >= selectedIndexPaths_.size() + 2) return proposed;
  return {};
}

// Refuses all deselection by the grid; a person leaves the chosen list through onMouseClicked.
std::set<platform::IndexPath> KyMergeFaceVC::shouldDeselectItems(platform::CollectionView&,
                                                                 std::set<platform::IndexPath>) {
  return {};
}

// Appends in index order and skips those already listed: with {3} chosen, select-all over four
// persons gives {3, 0, 1, 2}.
void KyMergeFaceVC::didSelectItems(platform::CollectionView&, const std::set<platform::IndexPath>& added) {
  // The new persons join the chosen ones (those chosen before stay chosen).
  for (const auto& p : added)
    if (p.section == 0 && std::find(selectedIndexPaths_.begin(), selectedIndexPaths_.end(), p.item) ==
                              selectedIndexPaths_.end())
      selectedIndexPaths_.push_back(p.item);
  updateSelectedCountLabel();
}

// Choosing a person again puts it at the end: from {1, 3}, two clicks on 1 give {3} and then {3,
// 1}. That order becomes the member order of a group.
void KyMergeFaceVC::onMouseClicked(platform::IndexPath p) {
  if (p.section != 0 || p.item < 0 || p.item >= static_cast<int>(figureList_.size())) return;
  auto it = std::find(selectedIndexPaths_.begin(), selectedIndexPaths_.end(), p.item);
  if (it != selectedIndexPaths_.end()) selectedIndexPaths_.erase(it);
  else selectedIndexPaths_.push_back(p.item);
  updateSelectedCountLabel();
}

// --- name ---

void KyMergeFaceVC::updateDisplayName() {
  const QString text = nameTextField_->text();
  if (!text.isEmpty()) {
    QPalette pal = nameTextField_->palette();
    pal.setColor(QPalette::Text, KyUtils::isDarkMode() ? Qt::white : Qt::black);
    nameTextField_->setPalette(pal);
    const auto trimmed = QString::fromStdString(KyFaceDragMerge::trimSpacesAndTabs(text.toStdString()));
    // "  王大明\t" becomes "王大明". Text of only spaces stays in the field, and onMergeFace later
    // ignores it as a name.
    if (!trimmed.isEmpty() && trimmed != text) nameTextField_->setText(trimmed);
  } else {
    // Without a target, a label or a stored name the field simply stays empty.
    std::optional<std::string> stored;
    if (avatarModel_ && avatarModel_->figureAvatarLabel())
      stored = KyFaceClusterUtils::faceLabelDispalyNameForLabel(*avatarModel_->figureAvatarLabel());
    nameTextField_->setText(QString::fromStdString(stored.value_or("")));
  }
  nameTextField_->clearFocus();
}

// --- commands ---

void KyMergeFaceVC::onOk() {
  // Only a job that reports success closes the sheet; after false the user can change the choice
  // and try again.
  if (vcType_ == kGroupType ? onCreateNewGroup() : onMergeFace()) close(true);
}

void KyMergeFaceVC::onCancel() { close(false); }

// The sheet still uses itself after both delegate calls, so a delegate must not delete it directly
// from inside them.
void KyMergeFaceVC::close(bool changed) {
  if (changed && delegate_) delegate_->onMergedFace();
  if (delegate_) delegate_->onCloseMergeFaceVC(*this);
  done(changed ? QDialog::Accepted : QDialog::Rejected);
}

// Takes the chosen persons from the grid's selection, since their order does not matter for a
// merge. Persons without a label are skipped, and the name is written only once the merge has
// succeeded.
bool KyMergeFaceVC::onMergeFace() {
  if (!avatarModel_ || !avatarModel_->figureAvatarLabel()) return false;
  const std::int64_t t = *avatarModel_->figureAvatarLabel();
  std::vector<std::int64_t> labels;
  for (const auto& p : collectionView_->selectionIndexPaths()) {
    if (p.section != 0 || p.item < 0 || p.item >= static_cast<int>(figureList_.size())) continue;
    if (auto l = figureList_[static_cast<std::size_t>(p.item)]->figureAvatarLabel()) labels.push_back(*l);
  }
  // Checked before the target's own label is appended; afterwards the list could never be empty.
  if (labels.empty()) return false;
  labels.push_back(t);
  if (!KyFaceClusterUtils::mergePersonLabels(labels, t)) return false;
  // A name of only spaces and tabs is no name: the target keeps the one it has.
  const auto name = KyFaceDragMerge::trimSpacesAndTabs(nameTextField_->text().toStdString());
  if (!name.empty()) KyFaceClusterUtils::setFaceLabelDisplayName(name, static_cast<std::int32_t>(t));
  return true;
}

// Walks the chosen vector rather than the grid's selection, because the members keep the order in
// which they were chosen.
bool KyMergeFaceVC::onCreateNewGroup() {
  KyFigureItems chosen;
  for (int i : selectedIndexPaths_)
    if (i >= 0 && i < static_cast<int>(figureList_.size())) chosen.push_back(figureList_[static_cast<std::size_t>(i)]);
  if (chosen.empty()) return false;
  auto group = groupModel_ ? groupModel_ : std::make_shared<KyFigureGroupModel>();
  // `chosen` already holds shared pointers to the persons, so clearing the members cannot lose one
  // that is about to be added back.
  group->updateFigureItems({});
  for (const auto& p : chosen) group->addFigureItem(p);
  auto& manager = KyFigureModelManager::figureModelManager();
  // An edited group was changed in place through the shared pointer and just needs saving, while a
  // new one still has to be handed to the manager.
  if (groupModel_) {
    manager.saveFigureGroupModelsToDB(false);
    groupModel_.reset();
  } else {
    manager.addGroupModel(group);
  }
  return true;
}
