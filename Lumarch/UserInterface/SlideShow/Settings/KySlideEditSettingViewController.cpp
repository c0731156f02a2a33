/*
 * Runs the settings panel of the slide show: a collection view with the play styles and the people
 * found in the pictures, and the buttons that place the signature. Layout and data source
 * questions go to the section control at the asked index, and the sections are rebuilt whenever
 * styles or labels change. updateUserData carries the document's state into the widgets without
 * informing the delegate, while clicks travel to the delegate. Pictures are read on a background
 * queue and return to the main queue, where alive_ and a generation counter decide whether they
 * still apply.
 */
#include "Lumarch/UserInterface/SlideShow/Settings/KySlideEditSettingViewController.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyTextColor.h"
#include "Lumarch/ui/KyQImage.h"
#include "Lumarch/ui/KyString.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/HexColor.h"

namespace {

constexpr int kFaceSide = 60;
constexpr int kNameHeight = 22;
constexpr int kSignButtonSide = 60;
// The name field's width is its text's width plus 3 points; the line edit adds its own 2-point margin each side.
constexpr double kNameFieldExtra = 3 + 2 * 2;

QFont panelFont(double size) { return KyFont::fontWithName("Noto Sans CJK SC", size); }

// A face picture drawn as a circle (corner radius half the width, clipped), or the image "user".
class FaceButton : public QAbstractButton {
 public:
  explicit FaceButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
  void setFaceImage(const QImage& image) {
    image_ = image;
    update();
  }
  const QImage& faceImage() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Leaves before the scale is computed, since a null image has a zero size to divide by.
    if (image_.isNull()) return;
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    const QSizeF source = image_.size();
    // The larger ratio fills the circle: a 120 x 80 face on the 60 x 60 button gives 0.5 and 0.75,
    // is drawn 90 x 60, and 15 on each side fall outside the clip.
    const double scale = std::max(width() / source.width(), height() / source.height());
    const QSizeF drawn = source * scale;
    painter.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                             drawn.height()),
                      image_);
  }

 private:
  QImage image_;
};

// A placement button whose chosen state is a border inside its bounds.
class DesignButton : public QPushButton {
 public:
  explicit DesignButton(QWidget* parent) : QPushButton(parent) { setFlat(true); }
  // Width and colour are kept as dynamic properties so that highlightDesignButton can read the old
  // width back through the plain widget interface.
  void setBorder(double width, const QColor& color) {
    setProperty("borderWidth", width);
    setProperty("borderColor", color);
    update();
  }
  void setPicture(const QImage& image) {
    picture_ = image;
    update();
  }
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // This faint ground is all that shows while a button has no picture.
    painter.fillRect(rect(), QColor(255, 255, 255, 20));
    if (!picture_.isNull()) {
      QSizeF drawn = picture_.size();
      // Expanding covers the button without distortion: a 120 x 90 picture becomes 80 x 60 on the
      // 60 x 60 button, and the clip takes 10 off each side.
      drawn.scale(size(), Qt::KeepAspectRatioByExpanding);
      painter.setClipRect(rect());
      painter.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                               drawn.height()),
                        picture_);
    }
    // Before the first setBorder both properties are unset and read as 0 and an invalid colour, so
    // no border is drawn.
    const double w = property("borderWidth").toDouble();
    const QColor c = property("borderColor").value<QColor>();
    if (w > 0 && c.alpha() > 0) {
      QPainterPath frame;
      frame.addRect(QRectF(rect()));
      QPainterPath inner;
      inner.addRect(QRectF(rect()).adjusted(w, w, -w, -w));
      painter.fillPath(frame.subtracted(inner), c);
    }
  }

 private:
  QImage picture_;
};

// The copy gives the picture its own pixels, so it stays valid after the CGImage is gone even if
// the conversion shares memory with it.
QImage pictureOf(const CGImagePtr& image) { return KyQImageFromCGImage(image).copy(); }

// Empty text counts as blank too, because the search then also finds nothing.
bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

// Name fields: the start and end of editing, and Return, as the platform's text-field delegate reports them.
class KySlideEditSettingViewController::NameFieldFilter : public QObject {
 public:
  explicit NameFieldFilter(KySlideEditSettingViewController& panel) : panel_(panel) {}

 protected:
  // Watches the fields without taking their events: apart from Return and Enter, everything is
  // passed on, so focus and typing work as in a plain line edit.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const int k = panel_.indexOfNameField(watched);
    if (k < 0) return false;
    if (event->type() == QEvent::FocusIn) {
      panel_.controlTextDidBeginEditing(k);
    } else if (event->type() == QEvent::FocusOut) {
      // The flag keeps an editing session from ending twice: if it has already been ended by other
      // means, the focus-out stores nothing again.
      if (panel_.editing_[static_cast<std::size_t>(k)]) panel_.controlTextDidEndEditing(k);
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        panel_.updateDateTextField(k);
        // The line edit does not see the key, so its own Return signals are not sent;
        // updateDateTextField has already ended the editing.
        return true;  // handled
      }
    }
    return false;
  }

 private:
  KySlideEditSettingViewController& panel_;
};

// The context object is the receiver of the widgets' signal connections; its lifetime, not the
// view's, limits how long their lambdas may use this panel.
KySlideEditSettingViewController::KySlideEditSettingViewController() : context_(std::make_unique<QObject>()) {}

KySlideEditSettingViewController::~KySlideEditSettingViewController() {
  *alive_ = false;
  // The view may outlive the panel (its parent owns it): nothing in it may call back into the panel.
  nameFilter_.reset();
  // Qt drops the connections made with this context, and with them the lambdas that hold a pointer
  // to the panel. The filter deleted above is taken off its fields by Qt in the same way.
  context_.reset();
  if (styleObserver_) platform::NotificationCenter::defaultCenter().removeObserver(styleObserver_);
  if (collectionView_) {
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
    for (auto* item : collectionView_->visibleItems())
      if (auto* style = dynamic_cast<KySlideEditSettingPlayStyleCollectionViewItem*>(item)) style->setDelegate(nullptr);
  }
}

void KySlideEditSettingViewController::loadView() {
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("KySlideEditSettingViewController"));
  root->resize(kPanelWidth, 500);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  collectionView_ = new platform::CollectionView(root);
  collectionView_->setObjectName(QStringLiteral("collectionView"));
  collectionView_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(collectionView_);
  // Both panels wait, hidden, in the page until a section hosts them.
  buildSignPanel(root);
  buildFacePanel(root);
  setView(root);
}

void KySlideEditSettingViewController::buildSignPanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("signPanel"));
  panel->resize(kPanelWidth, 168);
  panel->hide();
  // The order is fixed: the index is also the signType value in updateDesignButtonState and the
  // number passed to highlightDesignButton.
  static const char* const kNames[] = {"designNoneButton", "designFirstImageButton", "designAllImageButton",
                                       "designLastButton"};
  for (int i = 0; i < 4; ++i) {
    auto* button = new DesignButton(panel);
    button->setObjectName(QString::fromLatin1(kNames[i]));
    // A step of 72 for buttons 60 wide leaves gaps of 12; the left edges are 15, 87, 159 and 231.
    button->setGeometry(15 + i * 72, 54, kSignButtonSide, kSignButtonSide);
    designButtons_[static_cast<std::size_t>(i)] = button;
  }
  QObject* context = context_.get();
  // True marks a click by the user, which the delegate hears of; the same handlers run with false
  // when a document is merely shown.
  QObject::connect(designButtons_[0], &QPushButton::clicked, context, [this] { onClickNone(true); });
  QObject::connect(designButtons_[1], &QPushButton::clicked, context, [this] { onClickDesignedFirstImageButton(true); });
  QObject::connect(designButtons_[2], &QPushButton::clicked, context, [this] { onClickDesignedAllImageButton(true); });
  QObject::connect(designButtons_[3], &QPushButton::clicked, context, [this] { onClickDesignLastButton(true); });
  signPanel_ = panel;
}

void KySlideEditSettingViewController::buildFacePanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("facePanel"));
  panel->resize(kPanelWidth, 305);
  panel->hide();
  auto* title = new QLabel(QStringLiteral("人物"), panel);
  title->setObjectName(QStringLiteral("facePanelTitle"));
  title->setFont(panelFont(14));
  KySetTextColor(*title, QColor(255, 255, 255, 204));
  title->setGeometry(30, 6, 240, 22);
  // Three faces in the first row, two centred in the second.
  static const QPoint kOrigins[kFaceCount] = {{30, 44}, {120, 44}, {210, 44}, {75, 170}, {165, 170}};
  // Made before the loop because each field installs it as soon as it is created.
  nameFilter_ = std::make_unique<NameFieldFilter>(*this);
  QObject* context = context_.get();
  for (int i = 0; i < kFaceCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    auto* button = new FaceButton(panel);
    button->setObjectName(QStringLiteral("peopleBtn%1").arg(i + 1));
    button->setGeometry(QRect(kOrigins[k], QSize(kFaceSide, kFaceSide)));
    peopleButtons_[k] = button;
    auto* field = new KyTextField(panel);
    field->setObjectName(QStringLiteral("nameTextField%1").arg(i + 1));
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(panelFont(14));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setStyleSheet(QStringLiteral("background: transparent;"));
    // The width constraint the panel refits to the text.
    field->setProperty("KyFaceNameWidth", true);
    // Starts 80 wide, centred under its face: the first face at (30, 44) gives x = 30 + 30 - 40 =
    // 20 and y = 44 + 60 + 8 = 112. fitNameField later changes x and width but keeps this y.
    field->setGeometry(kOrigins[k].x() + kFaceSide / 2 - 40, kOrigins[k].y() + kFaceSide + 8, 80, kNameHeight);
    field->installEventFilter(nameFilter_.get());
    // textEdited is sent for typing but not for setText, so names filled in by the panel do not
    // count as editing.
    QObject::connect(field, &QLineEdit::textEdited, context, [this, k] { editing_[k] = true; });
    nameTextFields_[k] = field;
    // A click on a face starts naming it.
    QObject::connect(button, &QAbstractButton::clicked, context,
                     [this, i] { facePanelTextFieldBecomeFirstResponderForNumber(i); });
  }
  // Set last: peopleButton and nameTextField return null until the panel is complete.
  facePanel_ = panel;
}

void KySlideEditSettingViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  auto layout = std::make_unique<platform::CollectionViewFlowLayout>();
  layout->setDelegate(this);
  collectionView_->setCollectionViewLayout(std::move(layout));
  // The cell and header makers are registered before the data source is set and the data loaded,
  // so a reload finds each identifier known.
  collectionView_->registerItem(KySlideShowEditSettingSectionControl::kPlayStyleItemIdentifier,
                                [] { return new KySlideEditSettingPlayStyleCollectionViewItem; });
  collectionView_->registerItem(KySlideShowEditSettingSectionControl::kNormalItemIdentifier,
                                [] { return new KySlideEditSetingNormalCollectionViewItem; });
  collectionView_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                             KySlideShowEditSettingSectionControl::kPlayStyleHeaderIdentifier,
                                             [] { return new KySlideStoryEditPlayStyleHeader; });
  collectionView_->setSelectable(true);
  collectionView_->setAllowsMultipleSelection(false);
  collectionView_->setDataSource(this);
  collectionView_->setDelegate(this);
  collectionView_->setBackgroundColor(KyColor::colorWithRed(26, 26, 27, 1));
  updateCollectionViewData();
  updateItemTypes();
  std::weak_ptr<bool> alive = alive_;
  styleObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      KySlideStoryStyleCMSDataDidChanged, nullptr, [this, alive](const platform::Notification&) {
        // Posted on the main queue; a panel gone meanwhile hears nothing.
        if (alive.lock()) slideStoryStyleCMSDataDidChanged();
      });
}

// --- sections ---

KySlideShowEditSettingSectionControl* KySlideEditSettingViewController::sectionControlAtIndex(int section) const {
  // Callers treat null as an empty section. The pointer belongs to itemTypeArray_ and must not be
  // kept across updateItemTypes, which replaces the controls.
  if (section < 0 || section >= static_cast<int>(itemTypeArray_.size())) return nullptr;
  return itemTypeArray_[static_cast<std::size_t>(section)].get();
}

void KySlideEditSettingViewController::reloadData() {
  updateItemTypes();
  // Without a view the sections are still rebuilt, and just the redraw is left out.
  if (collectionView_) collectionView_->reloadData();
}

void KySlideEditSettingViewController::updateItemTypes() {
  std::vector<std::shared_ptr<KySlideShowEditSettingSectionControl>> sections;
  // A section exists only while it has data, so indexes shift: with no styles loaded, the people
  // are section 0. Code must ask for sectionType instead of assuming a number. People stay last,
  // which scrollToFacePanel relies on.
  if (!allDatas_.empty())
    sections.push_back(KySlideShowEditSettingSectionControl::createSettingItemType(KySlideShowEditSettingSectionControl::kPlayStyle));
  if (!labelArray_.empty())
    sections.push_back(KySlideShowEditSettingSectionControl::createSettingItemType(KySlideShowEditSettingSectionControl::kFace));
  // The controls get their data source before they replace the old ones, so no question from the
  // collection view meets an unconnected section.
  for (auto& section : sections) section->setDataSource(this);
  itemTypeArray_ = std::move(sections);
}

void KySlideEditSettingViewController::updateCollectionViewData() {
  allDatas_ = KySlideShowEffectDefaultDatas::sharedInstance().allEffectDatas();
  reloadData();
  // The first style is a default until a document says otherwise; it is marked without telling the
  // delegate.
  if (!allDatas_.empty()) updateSelectType(allDatas_.front().playStyle());
}

int KySlideEditSettingViewController::numberOfSections(platform::CollectionView&) {
  return static_cast<int>(itemTypeArray_.size());
}

int KySlideEditSettingViewController::numberOfItemsInSection(platform::CollectionView&, int section) {
  auto* control = sectionControlAtIndex(section);
  return control ? control->numberOfItems() : 0;
}

platform::CollectionViewItem* KySlideEditSettingViewController::itemForIndexPath(platform::CollectionView& view,
                                                                                 platform::IndexPath indexPath) {
  auto* control = sectionControlAtIndex(indexPath.section);
  return control ? control->itemForRepresentedObjectAtIndexPath(view, indexPath) : nullptr;
}

platform::CollectionReusableView* KySlideEditSettingViewController::supplementaryView(platform::CollectionView& view,
                                                                                      const std::string& kind,
                                                                                      platform::IndexPath indexPath) {
  auto* control = sectionControlAtIndex(indexPath.section);
  return control ? control->viewForSupplementaryElementOfKind(view, kind, indexPath) : nullptr;
}

std::optional<platform::LayoutSize> KySlideEditSettingViewController::itemSize(platform::IndexPath indexPath) const {
  auto* control = sectionControlAtIndex(indexPath.section);
  return control ? control->sizeForItemAtIndexPath(indexPath) : platform::LayoutSize{};
}

std::optional<platform::EdgeInsets> KySlideEditSettingViewController::insetForSection(int section) const {
  auto* control = sectionControlAtIndex(section);
  return control ? control->inset() : platform::EdgeInsets{};
}

std::optional<platform::LayoutSize> KySlideEditSettingViewController::headerSize(int section) const {
  auto* control = sectionControlAtIndex(section);
  return control ? control->referenceSizeForHeader() : platform::LayoutSize{};
}

std::set<platform::IndexPath> KySlideEditSettingViewController::shouldSelectItems(platform::CollectionView&,
                                                                                 std::set<platform::IndexPath> proposed) {
  // Only styles are chosen; a click on the face panel's ground leaves the chosen style selected.
  std::set<platform::IndexPath> styles;
  for (const auto& indexPath : proposed) {
    auto* control = sectionControlAtIndex(indexPath.section);
    // Sections are tested by type, as the index of the styles depends on which sections exist.
    if (control && control->sectionType() == KySlideShowEditSettingSectionControl::kPlayStyle) styles.insert(indexPath);
  }
  return styles;
}

// --- play styles ---

void KySlideEditSettingViewController::updateSelectType(std::int64_t styleId) {
  // Kept even when there is no view yet. The loop below reaches visible cells alone, so for a cell
  // bound later this id is the record of the choice.
  selectedStyleId_ = styleId;
  if (!collectionView_) return;
  for (auto* item : collectionView_->visibleItems())
    if (auto* style = dynamic_cast<KySlideEditSettingPlayStyleCollectionViewItem*>(item))
      style->updateSelectedState(style->isMatchStyleType(styleId));
}

void KySlideEditSettingViewController::collectionViewItem(KySlideEditSettingPlayStyleCollectionViewItem&,
                                                          bool isSelected,
                                                          const std::optional<KySlideShowEffectData>& itemData) {
  // With single selection, a move from one cell to another also reports the cell that was left;
  // that report and cells without a style end here.
  if (!isSelected || !itemData) return;
  const std::int64_t styleId = itemData->playStyle();
  // Choosing the style already in use is no change.
  if (selectedStyleId_ == styleId) return;
  // The id and borders change before the delegate hears of it, so a delegate that calls back into
  // the panel meets the new style, and the check above stops a repeat.
  updateSelectType(styleId);
  if (delegate_) delegate_->animateStyleChanged(styleId);
}

void KySlideEditSettingViewController::slideStoryStyleCMSDataDidChanged() {
  // This reload marks the first style of the new list, so the document's own style has to be
  // marked again afterwards.
  updateCollectionViewData();
  if (userData_) updateSelectType(userData_->slideAnimateType());
}

// --- the document ---

void KySlideEditSettingViewController::updateUserData(std::shared_ptr<KySlideShowData> data) {
  userData_ = std::move(data);
  // The buttons and cells updated below are created with the view. Loading it also selects the
  // default style, which is why the document's style is applied after it.
  if (!isViewLoaded()) view();
  createSignButtonImage();
  // Without a document, the button border and the chosen style stay as they were.
  if (userData_) {
    updateDesignButtonState(*userData_);
    updateSelectType(userData_->slideAnimateType());
  }
}

void KySlideEditSettingViewController::createSignButtonImage() {
  auto* first = static_cast<DesignButton*>(designButton(1));
  auto* last = static_cast<DesignButton*>(designButton(3));
  // Both buttons are null until the sign panel has been built.
  if (!first || !last) return;
  first->setPicture(KyImages::imageNamed("little_thing_edit_none", QSize(kSignButtonSide, kSignButtonSide), true));
  if (!userData_ || userData_->imageList().empty() || !userData_->imageList().back()) return;
  const QString path = QString::fromStdString(userData_->imageList().back()->filePath().string());
  // Read off the main thread at the button's size; a newer document's picture wins.
  const std::uint64_t generation = ++signGeneration_;
  std::weak_ptr<bool> alive = alive_;
  // The view can be destroyed separately from the panel, so the button is guarded on its own
  // besides alive_.
  QPointer<QPushButton> target = last;
  platform::DispatchQueue::global().async([this, alive, target, path, generation] {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Decoding is limited to about four times the button's side: a 4000 x 3000 photo is read at
    // 320 x 240, which covers 240 x 240. Narrower pictures, and files that do not tell their size
    // in advance, are read in full.
    if (full.isValid() && full.width() > 4 * kSignButtonSide)
      reader.setScaledSize(full.scaled(4 * kSignButtonSide, 4 * kSignButtonSide, Qt::KeepAspectRatioByExpanding));
    QImage picture = reader.read();
    platform::DispatchQueue::main().async([this, alive, target, picture, generation] {
      // alive must be tested first: signGeneration_ is read through this, which is gone if the
      // lock fails. The counter is touched on the main queue alone.
      if (!alive.lock() || !target || generation != signGeneration_) return;
      // A file that does not read arrives as a null picture and leaves the button's plain ground.
      static_cast<DesignButton*>(target.data())->setPicture(picture);
    });
  });
}

void KySlideEditSettingViewController::updateDesignButtonState(const KySlideShowData& data) {
  // Passing false shows the stored placement without sending it back to the delegate as a change.
  // An unknown type leaves the present highlight.
  switch (data.signType()) {
    case 0: onClickNone(false); break;
    case 1: onClickDesignedFirstImageButton(false); break;
    case 2: onClickDesignedAllImageButton(false); break;
    case 3: onClickDesignLastButton(false); break;
    default: break;
  }
}

void KySlideEditSettingViewController::highlightDesignButton(int chosen, bool clearOthersWidth) {
  for (int i = 0; i < 4; ++i) {
    auto* button = static_cast<DesignButton*>(designButton(i));
    if (!button) continue;
    if (i == chosen) {
      button->setBorder(2, hx_colorWithHexString("#0090FF", 1.0));
    } else {
      // Keeping the width does not keep the border: a button left at width 2 with a transparent
      // colour is skipped by paintEvent because of its zero alpha.
      const double width = clearOthersWidth ? 0 : button->property("borderWidth").toDouble();
      button->setBorder(width, Qt::transparent);
    }
  }
}

void KySlideEditSettingViewController::onClickNone(bool fromUser) {
  // The other buttons keep their border width here, unlike in the three handlers below, but lose
  // their colour in the same way.
  highlightDesignButton(0, false);
  if (fromUser && delegate_) delegate_->editViewChangeToNoneDesign();
}

void KySlideEditSettingViewController::onClickDesignedFirstImageButton(bool fromUser) {
  highlightDesignButton(1, true);
  if (fromUser && delegate_) delegate_->editViewChangeToFirstDesign();
}

void KySlideEditSettingViewController::onClickDesignedAllImageButton(bool fromUser) {
  highlightDesignButton(2, true);
  if (fromUser && delegate_) delegate_->editViewChangeToAllDesign();
}

void KySlideEditSettingViewController::onClickDesignLastButton(bool fromUser) {
  highlightDesignButton(3, true);
  if (fromUser && delegate_) delegate_->editViewChangeToLastDesign();
}

// --- people ---

QAbstractButton* KySlideEditSettingViewController::peopleButton(int i) const {
  // Null before the panel is built and for an index outside 0 to kFaceCount - 1, so callers check
  // the result instead of the index.
  return facePanel_ && i >= 0 && i < kFaceCount ? peopleButtons_[static_cast<std::size_t>(i)] : nullptr;
}

KyTextField* KySlideEditSettingViewController::nameTextField(int i) const {
  return facePanel_ && i >= 0 && i < kFaceCount ? nameTextFields_[static_cast<std::size_t>(i)] : nullptr;
}

QPushButton* KySlideEditSettingViewController::designButton(int i) const {
  return signPanel_ && i >= 0 && i < 4 ? designButtons_[static_cast<std::size_t>(i)] : nullptr;
}

QImage KySlideEditSettingViewController::peopleButtonImage(int i) const {
  // The cast holds because buildFacePanel puts nothing but FaceButton objects into the array; null
  // passes through it unchanged.
  auto* button = static_cast<FaceButton*>(peopleButton(i));
  return button ? button->faceImage() : QImage();
}

// Gives -1 for any other object. A field is entered in the array after its filter is installed, so
// events sent in between are ignored by the filter.
int KySlideEditSettingViewController::indexOfNameField(const QObject* field) const {
  for (int i = 0; i < kFaceCount; ++i)
    if (nameTextFields_[static_cast<std::size_t>(i)] == field) return i;
  return -1;
}

void KySlideEditSettingViewController::setupPeopleFaceButtonsWithLabelsArray(std::vector<KyFaceLabelItem> labels) {
  // The face widgets must exist before updateFacePanel fills them.
  if (!isViewLoaded()) view();
  labelArray_ = std::move(labels);
  updateFacePanel();
  // Adds the people section when the first labels arrive and removes it when the list becomes
  // empty.
  reloadData();
}

void KySlideEditSettingViewController::updateFacePanel() {
  // Counted up before the early return, so that an emptied list also discards avatars still being
  // cut for the previous people.
  ++avatarGeneration_;
  if (labelArray_.empty() || !facePanel_) return;
  // People beyond the fifth are not shown: 7 labels fill all five places, while 3 labels hide the
  // fourth and fifth.
  const std::size_t n = std::min<std::size_t>(labelArray_.size(), kFaceCount);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kFaceCount); ++i) {
    const bool shown = i < n;
    peopleButtons_[i]->setVisible(shown);
    nameTextFields_[i]->setVisible(shown);
    if (shown)
      setButtonAndTextField(static_cast<int>(i), QImage(),
                            KyFaceClusterUtils::faceLabelDispalyNameForLabel(labelArray_[i].faceLabel));
  }
  loadAvatars();
}

void KySlideEditSettingViewController::loadAvatars() {
  // Each crop decodes a whole photo: cut them in the background, show them when all are ready.
  const std::uint64_t generation = avatarGeneration_;
  // The task works on its own copy of the items, so labelArray_ may be replaced on the main thread
  // meanwhile.
  std::vector<KyFaceLabelItem> persons(labelArray_.begin(),
                                       labelArray_.begin() + std::min<std::ptrdiff_t>(labelArray_.size(), kFaceCount));
  std::weak_ptr<bool> alive = alive_;
  platform::DispatchQueue::global().async([this, alive, persons, generation] {
    // One entry per person, null where there is no picture, so that the index still matches the
    // button.
    std::vector<QImage> avatars;
    for (const auto& person : persons)
      avatars.push_back(person.imageModel
                            ? pictureOf(KyImageItemModelFace::avatarImageWithLabel(*person.imageModel, person.faceLabel))
                            : QImage());
    platform::DispatchQueue::main().async([this, alive, avatars, generation] {
      // The lock comes first because the other two tests read members of the panel.
      if (!alive.lock() || generation != avatarGeneration_ || !facePanel_) return;
      // A null avatar is passed over, which leaves the "user" image set by updateFacePanel in
      // place.
      for (std::size_t i = 0; i < avatars.size() && i < peopleButtons_.size(); ++i)
        if (!avatars[i].isNull()) static_cast<FaceButton*>(peopleButtons_[i])->setFaceImage(avatars[i]);
    });
  });
}

void KySlideEditSettingViewController::setButtonAndTextField(int index, const QImage& faceImage,
                                                             const std::optional<std::string>& name) {
  auto* button = static_cast<FaceButton*>(peopleButton(index));
  KyTextField* field = nameTextField(index);
  if (!button || !field) return;
  button->setFaceImage(faceImage.isNull() ? KyImages::imageNamed("user", QSize(kFaceSide, kFaceSide), true) : faceImage);
  // A missing name and an empty one are treated alike: the field shows the prompt as real text,
  // dimmed to alpha 102. Code that reads the field therefore has to compare with kNamePrompt.
  const bool named = name && !name->empty();
  const QString text = named ? QString::fromStdString(*name) : QString::fromUtf8(kNamePrompt);
  QPalette palette = field->palette();
  palette.setColor(QPalette::Text, named ? QColor(Qt::white) : QColor(255, 255, 255, 102));
  field->setPalette(palette);
  field->setText(text);
  fitNameField(index, text);
}

void KySlideEditSettingViewController::fitNameField(int index, const QString& text) {
  KyTextField* field = nameTextField(index);
  if (!field || !field->property("KyFaceNameWidth").toBool()) return;
  // Rounded up so that the last character is not cut: text measured at 42.3 plus the extra 7 gives
  // 49.3, hence 50.
  const int width = static_cast<int>(std::ceil(getStringSizeWithString(text.toStdString()) + kNameFieldExtra));
  // QRect's centre rounds down for an even width: a face from 30 to 89 reports 59, and adding 1
  // gives the middle, 60.
  const int centre = peopleButtons_[static_cast<std::size_t>(index)]->geometry().center().x() + 1;
  // A 50 wide field under that face starts at 60 - 25 = 35; a 207 wide one would start at -43 and
  // is moved to 0. The inner max keeps the upper limit from falling below the lower, which clamp
  // does not allow.
  const int x = std::clamp(centre - width / 2, 0, std::max(0, kPanelWidth - width));
  field->setGeometry(x, field->y(), width, kNameHeight);
}

double KySlideEditSettingViewController::getStringSizeWithString(const std::string& text) {
  if (text.empty()) return 0;
  const QFontMetricsF metrics(panelFont(14));
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 200, 20), Qt::AlignLeft | Qt::AlignTop,
                                             QString::fromStdString(text));
  // Capped at 200, so a long name gets a field of at most 207 and scrolls inside it.
  return std::min(bounds.width(), 200.0);
}

std::string KySlideEditSettingViewController::nameFromTypedText(const std::string& text) {
  // These are single-byte characters, which never occur inside a multi-byte UTF-8 character, so
  // trimming by bytes cannot split a name.
  const char* const kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Falls back in two steps, from the stored name of the label to the prompt; an index without a
// label gets the prompt directly.
std::string KySlideEditSettingViewController::getNameFromTextField(int index) const {
  if (index >= 0 && index < static_cast<int>(labelArray_.size())) {
    const auto name = KyFaceClusterUtils::faceLabelDispalyNameForLabel(labelArray_[static_cast<std::size_t>(index)].faceLabel);
    if (name && !name->empty()) return *name;
  }
  return kNamePrompt;
}

void KySlideEditSettingViewController::updateDateTextField(int index) {
  KyTextField* field = nameTextField(index);
  if (!field) return;
  std::string text = field->text().toStdString();
  // Clearing a field does not erase a name: the stored one comes back, or the prompt if there is
  // none.
  if (text.empty() || isBlank(text)) text = getNameFromTextField(index);
  QPalette palette = field->palette();
  palette.setColor(QPalette::Text, text == kNamePrompt ? QColor(255, 255, 255, 102) : QColor(Qt::white));
  field->setPalette(palette);
  const QString shown = QString::fromStdString(text);
  fitNameField(index, shown);
  field->setText(shown);
  // The shown text must be in place by now, because ending the editing reads the field again to
  // store the name.
  endEditing(index);
}

void KySlideEditSettingViewController::updateDateTextFieldWithName(int index, const std::string& name) {
  KyTextField* field = nameTextField(index);
  if (!field) return;
  const QString shown = QString::fromStdString(name);
  QPalette palette = field->palette();
  // Unlike in updateDateTextField the colour needs no choice, since endTextField passes a real
  // name and not the prompt.
  palette.setColor(QPalette::Text, Qt::white);
  field->setPalette(palette);
  fitNameField(index, shown);
  field->setText(shown);
  endEditing(index);
}

void KySlideEditSettingViewController::endEditing(int index) {
  KyTextField* field = nameTextField(index);
  if (!field) return;
  // Leaving the field ends its editing (and stores the name) through the focus-out; a field edited without the
  // focus (typed into programmatically) ends it here.
  if (field->hasFocus()) field->clearFocus();
  // If the field had the focus, the focus-out has already run through the filter and cleared the
  // flag, so the name is not stored a second time.
  if (editing_[static_cast<std::size_t>(index)]) controlTextDidEndEditing(index);
}

void KySlideEditSettingViewController::controlTextDidBeginEditing(int index) {
  editing_[static_cast<std::size_t>(index)] = true;
  // The prompt is the field's text: select it so that typing replaces it.
  KyTextField* field = nameTextField(index);
  if (field && field->text() == QString::fromUtf8(kNamePrompt)) field->selectAll();
}

void KySlideEditSettingViewController::controlTextDidEndEditing(int index) {
  // Cleared first: endTextField can lead through updateDateTextFieldWithName back to endEditing,
  // which would call this method again without end while the flag is set.
  editing_[static_cast<std::size_t>(index)] = false;
  endTextField(index);
}

void KySlideEditSettingViewController::endTextField(int index) {
  KyTextField* field = nameTextField(index);
  if (!field) return;
  // Only the ends are trimmed: "张 三" stays two words.
  const std::string name = nameFromTypedText(field->text().toStdString());
  // The prompt is compared because it sits in the field as ordinary text and would otherwise be
  // stored as the person's name.
  if (name.empty() || name == kNamePrompt || index >= static_cast<int>(labelArray_.size())) return;
  const std::int32_t label = labelArray_[static_cast<std::size_t>(index)].faceLabel;
  // Stored under the face label, not the position, so the name stays with the person when the
  // order of the list changes.
  KyFaceClusterUtils::setFaceLabelDisplayName(name, label);
  updateDateTextFieldWithName(index, name);
}

void KySlideEditSettingViewController::scrollToFacePanel() {
  if (!collectionView_ || itemTypeArray_.empty()) return;
  // The people are the last section that updateItemTypes adds.
  const int last = static_cast<int>(itemTypeArray_.size()) - 1;
  // Brought into view the shortest way; a panel taller than the view shows its top (the first faces).
  const QRect frame = collectionView_->viewportRectForItem({last, 0});
  const bool tall = frame.height() > collectionView_->viewport()->height();
  collectionView_->scrollToItem({last, 0}, tall ? platform::CollectionScrollPosition::Top
                                                : platform::CollectionScrollPosition::NearestEdge);
}

void KySlideEditSettingViewController::facePanelTextFieldBecomeFirstResponderForNumber(int number) {
  // Scrolled before the focus is set, so that the field is in view when typing starts.
  scrollToFacePanel();
  KyTextField* field = nameTextField(number);
  if (!field) return;
  field->setFocus(Qt::OtherFocusReason);
  // A field whose window is not active gets no focus-in event, so editing is started here as well.
  // If the event did arrive, the second call just sets the same flag and selection again.
  controlTextDidBeginEditing(number);
}
