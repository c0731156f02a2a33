/*
 * Runs the slide-show editor: builds its widgets in code and carries changes between the story
 * page, the thumbnail strip, the text fields and the settings panel. Edits go into model_, and the
 * views are filled again from it. Its state (playing, editing, preview) is shown by applyState,
 * which also moves the story page's view from one host widget to another. loadView creates the
 * widgets that viewDidLoad, layoutViews and the event handlers work on. Covers and face pictures
 * are made on a background queue and return to the main queue, where alive_ and a generation
 * counter drop late results.
 */
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditViewController.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyQueryFacesService.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/SlideShow/Base/KyBaseSlideShowViewController.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KyImageItemModelForSlideEdit.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditItemViewController.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditThumbnailCollectionView.h"
#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryViewController.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "Lumarch/ui/KyString.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/QuickLook.h"
#include "platform/ui/HexColor.h"

namespace fs = std::filesystem;

namespace {

// loadView makes one field per tag listed here and updateLastDataFromUI reads them all.
// layoutFields and showLastTextFieldContent name the tags themselves, so a new tag has to be added
// there as well.
constexpr int kTags[] = {KySlideEditModel::kTitleTag, KySlideEditModel::kAdditionalTag, KySlideEditModel::kSignFirstTag,
                         KySlideEditModel::kSignLastTag, KySlideEditModel::kLastDescriptionTag};
constexpr double kMargin = 20;
constexpr double kTitleBarSpace = 28;  // the window's buttons lie over the content
constexpr double kBarHeight = 32;
constexpr int kFaceSide = 52;
// A face of 52 points and a gap of 10.
constexpr double kFaceStep = 62;

QColor editorBackground() { return KyColor::colorWithRed(26, 26, 27, 1); }

QFont fieldFont(double size) { return KyFont::fontWithName("Noto Sans CJK SC", size); }

// One factory shared by all editors, created at the first call. setupPlayer reads it while the
// view loads, so it must be set before that; an empty one stands for the story page.
KySlideEditViewController::PlayerPageFactory& playerPageFactory() {
  static KySlideEditViewController::PlayerPageFactory factory;
  return factory;
}

// Shared by all editors like the factory above. While it is empty, onClickAddImageButton opens the
// Qt file dialog.
KySlideEditViewController::OpenPanel& openPanel() {
  static KySlideEditViewController::OpenPanel panel;
  return panel;
}

// The cover area: the picture fitted inside, centred (an empty area shows nothing).
class CoverView : public QWidget {
 public:
  using QWidget::QWidget;
  void setImage(const QImage& image) {
    image_ = image;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QSizeF pic = image_.deviceIndependentSize();
    // The smaller ratio keeps the whole picture visible: 400 x 200 in an area of 600 x 600 gives
    // 1.5, so it is drawn 600 x 300 with 150 free above and below. Sizes are device independent,
    // so a high-density image is not drawn too large.
    const double k = std::min(width() / pic.width(), height() / pic.height());
    const QSizeF drawn(pic.width() * k, pic.height() * k);
    p.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()),
                image_);
  }

 private:
  QImage image_;
};

// A face of the face row: the avatar as a circle.
class FaceButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
  void setImage(const QImage& image) {
    image_ = image;
    update();
  }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.setClipPath(circle);
    if (image_.isNull()) return;
    const QSizeF pic = image_.deviceIndependentSize();
    // The larger ratio fills the button, unlike the cover, and the circle clips what sticks out: a
    // picture of 104 x 208 in a button of 52 x 52 is drawn 52 x 104, starting 26 above the top.
    const double k = std::max(width() / pic.width(), height() / pic.height());
    const QSizeF drawn(pic.width() * k, pic.height() * k);
    p.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()),
                image_);
  }

 private:
  QImage image_;
};

// The image files a chosen path stands for: the file itself, or the pictures directly inside a folder (by name).
std::vector<std::string> imageFilesFor(const std::string& path) {
  // The error_code forms report a failure without throwing. A path that cannot be examined counts
  // as no folder and is then judged by isImageFile.
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return KyImage::isImageFile(path) ? std::vector<std::string>{path}
                                                                     : std::vector<std::string>{};
  std::vector<std::string> files;
  // Subfolders are not entered. If listing fails, the loop ends and the files found so far are
  // returned.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string p = it->path().string();
    if (it->is_regular_file(ec) && KyImage::isImageFile(p)) files.push_back(p);
  }
  // Directory iteration has no defined order. The comparison goes by characters, so "photo10.jpg"
  // comes before "photo2.jpg".
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

void KySlideEditViewController::setPlayerPageFactory(PlayerPageFactory factory) {
  playerPageFactory() = std::move(factory);
}

void KySlideEditViewController::setOpenPanelForTesting(OpenPanel panel) { openPanel() = std::move(panel); }

KySlideEditViewController::KySlideEditViewController() {
  // Gives the model the same font measurement that sizes the fields, so its width limit agrees
  // with what is drawn. The function captures nothing and does not depend on the editor's
  // lifetime.
  model_.setTextMeasurer(
      [](const std::string& text, int fontSize) { return getStringSizeWithString(text, fontSize).width(); });
}

KySlideEditViewController::~KySlideEditViewController() {
  *alive_ = false;
  // The strip, the panel and the tracking view can still exist after this body, so each drops its
  // pointer to the editor here.
  if (thumbCollectionView_) thumbCollectionView_->setSlideDelegate(nullptr);
  if (settings_) settings_->setDelegate(nullptr);
  if (bgView_) bgView_->setTrackingDelegate(nullptr);
  // The story page goes with the editor: its view leaves the editor's tree first, so Qt does not delete it twice.
  if (player_.page) {
    player_.page->setDelegate(nullptr);
    if (player_.page->isViewLoaded())
      if (QWidget* v = player_.page->view()) v->setParent(nullptr);
  }
}

QWidget* KySlideEditViewController::window() const {
  auto* self = const_cast<KySlideEditViewController*>(this);
  return self->isViewLoaded() && self->view() ? self->view()->window() : nullptr;
}

void KySlideEditViewController::setShowData(std::shared_ptr<KySlideShowData> data) { model_.setShowData(std::move(data)); }

// Faces are numbered from 1: number 1 is the first button, and numbers outside 1 to 5 give null.
QAbstractButton* KySlideEditViewController::peopleButton(int i) const {
  return i >= 1 && i <= 5 ? peopleButtons_[static_cast<std::size_t>(i - 1)] : nullptr;
}

KyTextField* KySlideEditViewController::textFieldForTag(int tag) const {
  const auto it = fields_.find(tag);
  return it == fields_.end() ? nullptr : it->second;
}

// Gives 0 for a field not measured yet; layoutFields raises that to its minimum of 40.
double KySlideEditViewController::textFieldWidth(int tag) const {
  const auto it = fieldWidths_.find(tag);
  return it == fieldWidths_.end() ? 0 : it->second;
}

// --- Views ---

void KySlideEditViewController::loadView() {
  auto* root = new QWidget();
  // viewDidLoad derives the first thumbnail height from this height.
  root->resize(1280, 768);
  setView(root);

  customBackgroundView_ = new QWidget(root);
  customBackgroundView_->setAutoFillBackground(true);

  previewBgView_ = new QWidget(root);
  coverImageView_ = new CoverView(root);

  bgView_ = new KyTrackingView(root);
  bgView_->setAttribute(Qt::WA_StyledBackground, true);
  // Two containers over the same area let the title page's fields and the closing page's fields be
  // shown and hidden apart.
  slideHeadContentView_ = new QWidget(bgView_);
  slideTailContentView_ = new QWidget(bgView_);
  for (int tag : kTags) {
    const bool tail = tag == KySlideEditModel::kSignLastTag || tag == KySlideEditModel::kLastDescriptionTag;
    auto* field = new KyTextField(tail ? slideTailContentView_ : slideHeadContentView_);
    // setStringValue and updateTextFieldConstraints receive just the field and read its tag from
    // this property.
    field->setProperty("tag", tag);
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(fieldFont(KySlideEditModel::fontSizeForTag(tag)));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::white);
    QColor placeholder(Qt::white);
    placeholder.setAlphaF(0.1);
    pal.setColor(QPalette::PlaceholderText, placeholder);
    field->setPalette(pal);
    field->setStyleSheet("background: transparent; border: none;");
    fields_[tag] = field;
    // The connections belong to the field, which may still exist when the editor is gone. The weak
    // pointer has then expired and the handlers do nothing.
    std::weak_ptr<bool> alive = alive_;
    // textEdited reports typing but not setText(), so the text that controlTextDidChange writes
    // back does not call it again.
    QObject::connect(field, &QLineEdit::textEdited, field, [this, alive, tag] {
      if (!alive.expired()) controlTextDidChange(tag);
    });
    QObject::connect(field, &QLineEdit::editingFinished, field, [this, alive, tag] {
      if (!alive.expired()) controlTextDidEndEditing(tag);
    });
    // Return ends editing (the end of editing then copies the field).
    QObject::connect(field, &QLineEdit::returnPressed, field, [this, alive] {
      if (!alive.expired()) endEditing();
    });
  }

  peopleContentView_ = new QWidget(root);
  for (int i = 0; i < 5; ++i) {
    auto* face = new FaceButton(peopleContentView_);
    face->setFocusPolicy(Qt::NoFocus);
    face->setCursor(Qt::PointingHandCursor);
    face->setGeometry(static_cast<int>(i * kFaceStep), 0, kFaceSide, kFaceSide);
    face->hide();
    peopleButtons_[static_cast<std::size_t>(i)] = face;
    std::weak_ptr<bool> alive = alive_;
    // The loop counts from 0, the handler from 1.
    QObject::connect(face, &QAbstractButton::clicked, face, [this, alive, i] {
      if (!alive.expired()) onPeopleFaceClicked(i + 1);
    });
  }

  settingBGView_ = new QWidget(root);

  thumbnailScrollView_ = new KyScrollView(root);
  thumbnailScrollView_->setFrameShape(QFrame::NoFrame);
  // The strip chooses its own size in fitToScrollHost; a resizable widget would be sized by the
  // scroll area instead.
  thumbnailScrollView_->setWidgetResizable(false);
  thumbnailScrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  thumbnailScrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  thumbCollectionView_ = new KySlideEditThumbnailCollectionView();
  // The scroll area becomes the strip's parent and owner here. setScrollHost follows, because
  // resizeEvent works out entry sizes only for a strip with a parent.
  thumbnailScrollView_->setWidget(thumbCollectionView_);
  thumbCollectionView_->setScrollHost(thumbnailScrollView_);

  thumbnailTextField_ = new QLabel(root);
  thumbnailTextField_->setFont(KyFont::fontWithName("Noto Sans CJK SC", 13));
  {
    QPalette pal = thumbnailTextField_->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, 204));
    thumbnailTextField_->setPalette(pal);
  }

  std::weak_ptr<bool> alive = alive_;
  // Turns a method without arguments into a click handler that tests alive before it touches the
  // editor.
  auto action = [alive](void (KySlideEditViewController::*method)(), KySlideEditViewController* self) {
    return [alive, method, self] {
      if (!alive.expired()) (self->*method)();
    };
  };
  addImageButton_ = new ImageButton(root);
  addImageButton_->cell().setImageName("slide_edit_add", ImageButtonCell::kDefault);
  addImageButton_->setToolTip(QString::fromUtf8("添加照片"));
  QObject::connect(addImageButton_, &QAbstractButton::clicked, addImageButton_,
                   action(&KySlideEditViewController::onClickAddImageButton, this));
  editSlideTailButton_ = new WkHoverButton(root);
  QObject::connect(editSlideTailButton_, &QAbstractButton::clicked, editSlideTailButton_,
                   action(&KySlideEditViewController::onEditSlideTailButtonClicked, this));
  showButton_ = new ImageButton(root);
  QObject::connect(showButton_, &QAbstractButton::clicked, showButton_,
                   action(&KySlideEditViewController::onshowButtonclicked, this));
  auto makeTextButton = [root](const char* title, const QColor& back) {
    auto* b = new WkHoverButton(root);
    b->setWkHoverButtonDisplayType(3);
    b->setNoneStateImage(QImage(), title);
    b->setTitleColor(Qt::white);
    b->setTitleFont(KyFont::fontWithName("Noto Sans CJK SC", 13));
    b->setCornerRadius(4);
    b->setBackColorForNone(back, back.lighter(115), back.darker(115));
    return b;
  };
  finishButton_ = makeTextButton("完成", hx_colorWithHexString("#0076FF"));
  cancelButton_ = makeTextButton("取消", QColor(255, 255, 255, 38));
  QObject::connect(finishButton_, &QAbstractButton::clicked, finishButton_,
                   action(&KySlideEditViewController::exitEditMode, this));
  QObject::connect(cancelButton_, &QAbstractButton::clicked, cancelButton_,
                   action(&KySlideEditViewController::onCancelButtonClicked, this));
}

void KySlideEditViewController::viewDidLoad() {
  KyBaseImageViewController::viewDidLoad();
  QWidget* root = view();
  QPalette pal = root->palette();
  pal.setColor(QPalette::Window, editorBackground());
  root->setPalette(pal);
  root->setAutoFillBackground(true);
  customBackgroundView_->setPalette(pal);

  setupPlayer();
  {
    QPalette black = previewBgView_->palette();
    black.setColor(QPalette::Window, Qt::black);
    previewBgView_->setPalette(black);
    previewBgView_->setAutoFillBackground(true);
  }
  settingViewControllerInit();
  // Connected after the settings panel exists: the strip's callbacks use settings_ without testing
  // it.
  thumbCollectionView_->setSlideDelegate(this);
  thumbCollectionView_->setBackgroundColors(editorBackground());
  sildeContentInit();
  editSlideTailButtonInit();
  // Finish, cancel and show stay hidden until enterEditPlayerMode or animateStyleChanged brings
  // them up.
  setEditButtonsVisible(false);
  // layoutViews builds the whole page upwards from this height, so it must be known first.
  // applyState comes last, once the host widgets have their places.
  thumbnailHeight_ = KySlideEditModel::thumbnailHeightForWindowHeight(root->height());
  layoutViews();
  applyState();
}

void KySlideEditViewController::setupPlayer() {
  // Lets go of the page from an earlier call: no more callbacks, its widget out of this tree, then
  // out of the controller hierarchy.
  if (player_.page) {
    player_.page->setDelegate(nullptr);
    if (player_.page->isViewLoaded())
      if (QWidget* v = player_.page->view()) v->setParent(nullptr);
    player_.page->removeFromParentViewController();
  }
  auto& factory = playerPageFactory();
  if (factory) {
    player_ = factory(*this);
  } else {
    // The program's page: the story page, playing the document as an animated story.
    auto story = std::make_shared<KySlideStoryViewController>();
    // The closures hold the page weakly, so they do not keep it alive, and they do nothing once it
    // is gone.
    std::weak_ptr<KySlideStoryViewController> weak = story;
    player_.page = story;
    player_.previewStorySetup = [weak] {
      if (auto s = weak.lock()) s->previewStorySetup();
    };
    player_.playStorySetup = [weak] {
      if (auto s = weak.lock()) s->playStorySetup();
    };
  }
  // A factory may return no page; a plain base page then takes its place. The two setup functions
  // may be empty as well, which is why callers test them before use.
  if (!player_.page) player_.page = std::make_shared<KyBaseSlideShowViewController>();
  player_.page->setDelegate(this);
  player_.page->setShowData(model_.showData());
  player_.page->setIsNeedEdit(true);
  addChildViewController(player_.page);
  // Changes the model alone. The views follow with applyState at the end of viewDidLoad, when
  // everything is laid out.
  model_.updateState(KySlideEditStatePlaying);
}

void KySlideEditViewController::settingViewControllerInit() {
  settings_ = std::make_shared<KySlideEditSettingViewController>();
  addChildViewController(settings_);
  QWidget* panel = settings_->view();
  panel->setParent(settingBGView_);
  // settingBGView_ gets its final size in layoutViews, which then sets the panel's geometry again.
  panel->setGeometry(settingBGView_->rect());
  panel->show();
  settings_->setDelegate(this);
  settings_->updateUserData(model_.showData());
}

void KySlideEditViewController::sildeContentInit() {
  bgView_->enableTrackingArea();
  bgView_->setTrackingDelegate(this);
  // An alpha of 77 out of 255 darkens the cover by about 30 percent while white text stays
  // readable on it.
  bgView_->setStyleSheet("background-color: rgba(0, 0, 0, 77);");
  bgView_->hide();
}

void KySlideEditViewController::editSlideTailButtonInit() {
  editSlideTailButton_->setWkHoverButtonDisplayType(3);
  editSlideTailButton_->setNoneStateImage(QImage(), "编辑片尾");
  editSlideTailButton_->setTitleColor(hx_colorWithHexString("#0076FF", 1));
  editSlideTailButton_->setTitleFont(KyFont::systemFont(12));
  editSlideTailButton_->setLeftMargin(0);
}

void KySlideEditViewController::viewDidLayout() { layoutViews(); }

// Works from the bottom edge upwards. With a height of 768 and a strip of 150, the strip starts at
// 598, the button bar at 558, and the cover runs from 28 to 546, 12 above the bar. Returns early
// while loadView has not made the scroll view. The cover's width leaves out three margins: left,
// right and the one before the settings panel.
void KySlideEditViewController::layoutViews() {
  QWidget* root = isViewLoaded() ? view() : nullptr;
  if (!root || !thumbnailScrollView_) return;
  const double w = root->width(), h = root->height();
  const double stripY = h - kMargin - thumbnailHeight_;
  const double barY = stripY - 8 - kBarHeight;
  const double topY = kTitleBarSpace;
  const double panelW = KySlideEditSettingViewController::kPanelWidth;
  const double areaH = std::max(0.0, barY - 12 - topY);
  const QRect cover(static_cast<int>(kMargin), static_cast<int>(topY),
                    static_cast<int>(std::max(0.0, w - 3 * kMargin - panelW)), static_cast<int>(areaH));

  customBackgroundView_->setGeometry(root->rect());
  customBackgroundView_->lower();
  previewBgView_->setGeometry(cover);
  coverImageView_->setGeometry(cover);
  // Placed before the field containers and layoutFields, which take their measurements from
  // bgView_.
  bgView_->setGeometry(cover);
  slideHeadContentView_->setGeometry(bgView_->rect());
  slideTailContentView_->setGeometry(bgView_->rect());
  layoutFields();
  settingBGView_->setGeometry(static_cast<int>(w - kMargin - panelW), static_cast<int>(topY), static_cast<int>(panelW),
                              static_cast<int>(areaH));
  if (settings_ && settings_->isViewLoaded()) settings_->view()->setGeometry(settingBGView_->rect());
  peopleContentView_->setGeometry(cover.x() + 12, cover.y() + 12, static_cast<int>(peopleRowWidth_), kFaceSide);

  const int by = static_cast<int>(barY);
  thumbnailTextField_->setGeometry(static_cast<int>(kMargin), by, 96, static_cast<int>(kBarHeight));
  addImageButton_->setGeometry(static_cast<int>(kMargin) + 100, by + 4, 24, 24);
  editSlideTailButton_->setGeometry(static_cast<int>(kMargin) + 136, by, 80, static_cast<int>(kBarHeight));
  finishButton_->setGeometry(static_cast<int>(w - kMargin - 80), by, 80, static_cast<int>(kBarHeight));
  cancelButton_->setGeometry(static_cast<int>(w - kMargin - 170), by, 80, static_cast<int>(kBarHeight));
  showButton_->setGeometry(static_cast<int>(w - kMargin - 170 - 44), by, 32, static_cast<int>(kBarHeight));
  thumbnailScrollView_->setGeometry(static_cast<int>(kMargin), static_cast<int>(stripY),
                                    static_cast<int>(std::max(0.0, w - 2 * kMargin)),
                                    static_cast<int>(thumbnailHeight_));
  // The strip's size depends on the viewport, so it is fitted once the host has its new geometry.
  thumbCollectionView_->fitToScrollHost();

  // playerHost_ is null while editing, when the story page is hidden. Otherwise the page fills the
  // preview area or the whole editor.
  if (player_.page && player_.page->isViewLoaded() && playerHost_) {
    if (QWidget* pv = player_.page->view()) pv->setGeometry(playerHost_->rect());
  }
}

// Title-page fields stacked in the middle of the panel; closing-page fields likewise. A field is one line of its
// font high, with room for the caret.
void KySlideEditViewController::layoutFields() {
  if (!bgView_) return;
  const double width = bgView_->width(), height = bgView_->height();
  auto fieldHeight = [](int tag) {
    return std::ceil(QFontMetricsF(fieldFont(KySlideEditModel::fontSizeForTag(tag))).height()) + 6;
  };
  auto place = [&](const std::vector<int>& tags) {
    double total = 0;
    // The gap of 8 is also counted after the last field, so the visible stack sits 4 points above
    // the exact middle.
    for (int tag : tags) total += fieldHeight(tag) + 8;
    double y = (height - total) / 2;
    for (int tag : tags) {
      KyTextField* f = fields_[tag];
      const double fh = fieldHeight(tag);
      // A text 800 wide in a panel of 500 gets 480. The inner max keeps the upper bound from
      // falling below 40 in a narrow panel, since std::clamp requires ordered bounds.
      const double fw = std::clamp(textFieldWidth(tag), 40.0, std::max(40.0, width - 20));
      f->setGeometry(static_cast<int>((width - fw) / 2), static_cast<int>(y), static_cast<int>(fw),
                     static_cast<int>(fh));
      y += fh + 8;
    }
  };
  place({KySlideEditModel::kTitleTag, KySlideEditModel::kAdditionalTag, KySlideEditModel::kSignFirstTag});
  place({KySlideEditModel::kSignLastTag, KySlideEditModel::kLastDescriptionTag});
}

void KySlideEditViewController::setEditButtonsVisible(bool visible) {
  finishButton_->setVisible(visible);
  cancelButton_->setVisible(visible);
  showButton_->setVisible(visible);
}

// --- States ---

void KySlideEditViewController::updateState(std::int64_t state) {
  model_.updateState(state);
  applyState();
}

// Brings the widgets in line with the model's state. Each known state also picks playerHost_, and
// the block after the switch moves the story page there. An unknown state returns without touching
// the views.
void KySlideEditViewController::applyState() {
  if (!isViewLoaded() || !coverImageView_) return;
  QWidget* pv = player_.page ? player_.page->view() : nullptr;
  switch (model_.state()) {
    case KySlideEditStateEditing:
      coverImageView_->show();
      peopleContentView_->show();
      previewBgView_->hide();
      if (pv) {
        player_.page->pause();
        pv->hide();
      }
      // Without a host the block after the switch is skipped, so the hidden story page is not
      // shown again.
      playerHost_ = nullptr;
      changeShowButtonImage("little_thing_edit_show");
      bgView_->show();
      bgView_->raise();
      // Raised after bgView_, which would otherwise cover the faces and take their clicks.
      peopleContentView_->raise();
      showButton_->setEnabled(model_.showData() && !model_.showData()->imageList().empty());
      break;
    case KySlideEditStatePreview:
      coverImageView_->hide();
      peopleContentView_->hide();
      previewBgView_->show();
      previewBgView_->raise();
      changeShowButtonImage("little_thing_edit_play_pause");
      playerHost_ = previewBgView_;
      break;
    case KySlideEditStatePlaying:
      coverImageView_->show();
      peopleContentView_->show();
      previewBgView_->hide();
      // The page fills the whole editor and is raised at the end, so it covers the editing
      // widgets.
      playerHost_ = view();
      break;
    default:
      return;
  }
  if (pv && playerHost_) {
    // Qt hides a widget when its parent changes, so show() has to follow. The parent is left alone
    // when it is already right.
    if (pv->parentWidget() != playerHost_) pv->setParent(playerHost_);
    pv->setGeometry(playerHost_->rect());
    pv->show();
    pv->raise();
  }
}

bool KySlideEditViewController::isPreShowPlaying() const { return player_.page && player_.page->isPlaying(); }

// --- Window ---

bool KySlideEditViewController::windowShouldClose(QWidget* window) {
  if (closeConfirmed_) return true;
  // A field being edited counts: its text goes into the document before the question.
  if (model_.state() != KySlideEditStatePlaying) endEditing();
  if (!model_.shouldAskBeforeClosing()) return true;
  std::weak_ptr<bool> alive = alive_;
  // The window may be gone by the time the answer arrives; the guarded pointer is then null.
  QPointer<QWidget> target(window);
  KyAlert::alertWithWindow(window, KyAlert::kWarning, KySlideEditModel::kSaveQuestion, "", {"是", "否"},
                           [this, alive, target](const KyAlertSheet&, int response) {
                             if (alive.expired()) return;
                             if (response == KyAlert::kFirstButton && model_.showData()) model_.showData()->save();
                             closeConfirmed_ = true;
                             if (target) target->close();
                           });
  return false;
}

// Takes the strip's height from the size to come, while layoutViews still measures the root as it
// is now; viewDidLayout lays the views out again.
QSizeF KySlideEditViewController::windowWillResize(QWidget*, QSizeF size) {
  thumbnailHeight_ = KySlideEditModel::thumbnailHeightForWindowHeight(size.height());
  layoutViews();
  return size;
}

// --- Story page ---

void KySlideEditViewController::enterEditPlayerMode() {
  thumbCollectionView_->updateData(model_.thumbImageList());
  settings_->updateUserData(model_.showData());
  setEditButtonsVisible(true);
  changeShowButtonImage("little_thing_edit_show");
  if (player_.page) player_.page->pause();
  updateState(KySlideEditStateEditing);
  showLastTextFieldContent();
  const auto& entries = thumbCollectionView_->editedData();
  if (!entries.empty()) showDecorativePanel(entries.front());
  setupPeopleFaceButton();
}

void KySlideEditViewController::storyPlayerEnded(OvraStoryPlayer&) { storyEnded(); }

void KySlideEditViewController::storyEnded() {
  // The model decides whether the end of the story changes anything; if not, views and button stay
  // as they are.
  if (!model_.storyPlayerEnded()) return;
  applyState();
  changeShowButtonImage("little_thing_edit_show");
}

// --- Strip ---

void KySlideEditViewController::slideEditThumbnailCollectionViewDidSelectItems(KySlideEditThumbnailCollectionView*,
                                                                               const Entries& items,
                                                                               platform::IndexPath) {
  if (items.empty()) return;
  changeCoverImageView(items.front());
  // applyState shows bgView_ for whatever page is selected, so showDecorativePanel must come after
  // it to hide the panel again for a photo.
  updateState(KySlideEditStateEditing);
  showDecorativePanel(items.front());
}

void KySlideEditViewController::slideEditThumbnailCollectionViewUpdateItemCount(KySlideEditThumbnailCollectionView*,
                                                                                std::uint64_t count) {
  thumbnailTextField_->setText(QString::fromStdString(KySlideEditModel::countText(count)));
  const bool enabled = KySlideEditModel::canShowAndFinish(count);
  showButton_->setEnabled(enabled);
  finishButton_->setEnabled(enabled);
  // Cancel does not depend on the count, so the user can restore the pages even when too few are
  // left to finish.
  cancelButton_->setEnabled(true);
}

// Returning false puts the deletion off: the warning's answer then either restores the document or
// deletes the entry kept in pendingDelete_.
bool KySlideEditViewController::slideEditThumbnailCollectionViewShouldDeleteItemForIndex(
    KySlideEditThumbnailCollectionView*, platform::IndexPath index, const Entries& imageList) {
  if (KySlideEditModel::shouldDeleteAtOnce(imageList.size())) return true;
  showDataNotEnoughWarning(index);
  return false;
}

void KySlideEditViewController::slideEditThumbnailCollectionViewDataDidChanged(KySlideEditThumbnailCollectionView*,
                                                                               const Entries& entries) {
  // The model takes the new list first, since the panel is filled from the model's document.
  model_.dataDidChange(entries);
  settings_->updateUserData(model_.showData());
}

void KySlideEditViewController::showDataNotEnoughWarning(platform::IndexPath index) {
  // Kept in a member because the answer arrives after this method has returned.
  pendingDelete_ = index;
  std::weak_ptr<bool> alive = alive_;
  KyAlert::alertWithWindow(window(), KyAlert::kWarning, KySlideEditModel::kFewPhotosWarning, "",
                           {"一键复原", "确认删除"}, [this, alive](const KyAlertSheet&, int response) {
                             if (alive.expired()) return;
                             // Responses count up in the order of the button list: the first
                             // restores everything, the next deletes the entry. Other responses
                             // change nothing.
                             if (response == KyAlert::kFirstButton) {
                               reset();
                             } else if (response == KyAlert::kFirstButton + 1) {
                               thumbCollectionView_->deleteItemForIndex(pendingDelete_);
                             }
                           });
}

// --- Settings panel ---

void KySlideEditViewController::animateStyleChanged(std::int64_t styleId) {
  // The views and buttons change only when the model answers true, but the story page receives the
  // document in both cases.
  if (model_.animateStyleChanged(styleId)) {
    applyState();
    setEditButtonsVisible(true);
    changeShowButtonImage("little_thing_edit_show");
  }
  if (player_.page) player_.page->setShowData(model_.showData());
}

// --- Decorative panel and actions ---

void KySlideEditViewController::onClick(QWidget*) { endEditing(); }

// The order matters: ending the edit lets the focused field pass its final text on, then the
// fields are copied into the document, and only then does the model leave editing. The page gets
// the document before playStorySetup starts from it.
void KySlideEditViewController::exitEditMode() {
  endEditing();
  updateLastDataFromUI();
  model_.exitEditMode();
  applyState();
  if (player_.page) player_.page->setShowData(model_.showData());
  if (player_.playStorySetup) player_.playStorySetup();
  setEditButtonsVisible(false);
  // applyState does not hide this panel in the playing state, so it is hidden here.
  bgView_->hide();
}

void KySlideEditViewController::onCancelButtonClicked() { reset(); }

// Once the model is back at its earlier content, the panel, the strip and the fields are filled
// from it again, so that they do not show discarded edits.
void KySlideEditViewController::reset() {
  model_.reset();
  settings_->updateUserData(model_.showData());
  thumbCollectionView_->updateData(model_.thumbImageList());
  showLastTextFieldContent();
}

void KySlideEditViewController::onshowButtonclicked() {
  // The button has two meanings. During a running preview it pauses and returns; otherwise it goes
  // on below and starts the preview with the texts as they stand in the fields.
  if (model_.showButtonPressed(isPreShowPlaying()) == KySlideEditModel::ShowAction::PausePreview) {
    if (player_.page) player_.page->pause();
    changeShowButtonImage("little_thing_edit_show");
    return;
  }
  changeShowButtonImage("little_thing_edit_play_pause");
  endEditing();
  updateLastDataFromUI();
  applyState();
  if (player_.page) player_.page->setShowData(model_.showData());
  if (player_.previewStorySetup) player_.previewStorySetup();
  bgView_->hide();
}

void KySlideEditViewController::onEditSlideTailButtonClicked() {
  const auto count = static_cast<std::int64_t>(thumbCollectionView_->editedData().size());
  // The closing page is the last entry, index 11 of 12. An empty strip would give -1.
  if (count == 0) return;
  thumbCollectionView_->scrollToItemsAtIndex(count - 1);
  thumbCollectionView_->freshLayoutForSelectedIndex(count - 1);
}

void KySlideEditViewController::onClickAddImageButton() {
  std::vector<std::string> chosen;
  // The replaceable panel may return folders as well as files; imageFilesFor below turns both into
  // image files.
  if (auto& panel = openPanel()) {
    chosen = panel(view());
  } else {
    const QStringList files = QFileDialog::getOpenFileNames(
        view(), QString(), QString(),
        QString::fromUtf8("图片 (*.jpg *.jpeg *.png *.gif *.bmp *.tif *.tiff *.webp *.heic *.heif *.dng *.arw *.cr2 "
                          "*.nef *.raf *.orf *.rw2)"));
    for (const auto& f : files) chosen.push_back(f.toStdString());
  }
  Entries records;
  for (const auto& path : chosen)
    for (const auto& file : imageFilesFor(path))
      if (auto record = KySlideShowData::imageItemForPath(file)) records.push_back(record);
  // Reached with nothing to add after a cancelled dialog or when no path gave a record; the
  // document stays untouched.
  if (records.empty()) return;
  imageModels_.insert(imageModels_.end(), records.begin(), records.end());
  // The chosen images join the slide show, before the closing page, and the first of them shows.
  const auto first = model_.addImages(records);
  // The index in first refers to the list with the new images, so the strip must receive that list
  // before it scrolls and selects.
  thumbCollectionView_->updateData(model_.thumbImageList());
  settings_->updateUserData(model_.showData());
  if (first) {
    thumbCollectionView_->scrollToItemsAtIndex(*first);
    thumbCollectionView_->freshLayoutForSelectedIndex(*first);
  }
}

void KySlideEditViewController::onPeopleFaceClicked(int number) {
  // The row counts from 1 and the panel from 0: face 3 opens the panel's field 2.
  if (number >= 1 && number <= 5) settings_->facePanelTextFieldBecomeFirstResponderForNumber(number - 1);
}

// --- Cover ---

void KySlideEditViewController::changeCoverImageView(const std::shared_ptr<KyImageItemModel>& entry) {
  if (!entry || !coverImageView_) return;
  const auto type = KyImageItemModelForSlideEdit::entryType(entry.get());
  if (type != KySlideEditEntryPhoto) return;  // the title and closing pages leave the cover as it is
  const auto imageNode = entry->fileNode();
  const auto videoNode = entry->videoNode();
  if (!imageNode && !videoNode) return;
  // An entry with both files shows its image; the video is used when there is no image.
  const fs::path path = imageNode ? imageNode->fullPath() : videoNode->fullPath();
  const bool isImage = static_cast<bool>(imageNode);
  const double scale = KyImages::screenScale();
  const int w = std::max(1, coverImageView_->width()), h = std::max(1, coverImageView_->height());
  // Each request takes the next number. If photo A gets 4 and photo B gets 5 while A is still
  // decoding, A's result finds 5 in coverGeneration_ and is dropped, so B stays.
  const std::uint64_t generation = ++coverGeneration_;
  std::weak_ptr<bool> alive = alive_;
  // Decoded off the main thread, at the size the cover shows it; a later selection wins.
  platform::DispatchQueue::global().async([this, alive, path, isImage, scale, w, h, generation] {
    std::optional<platform::Bitmap> picture;
    if (isImage) {
      if (auto reader = platform::ImageReader::createWithPath(path)) {
        platform::ThumbnailOptions options;
        // The cover's longer side in pixels: an area of 900 x 500 at scale 2 asks for 1800, enough
        // for either orientation.
        options.maxPixelSize = static_cast<int>(std::ceil(std::max(w, h) * scale));
        picture = reader->thumbnail(options);
      }
    } else {
      picture = platform::QuickLook::videoFrame(path, static_cast<int>(w * scale), static_cast<int>(h * scale));
    }
    QImage image = picture ? KySlideEditItemViewController::imageFromBitmap(&*picture, scale) : QImage();
    // Back on the main queue before the editor is touched. The background part works on captured
    // copies alone, and alive is tested before coverGeneration_ is read through this.
    platform::DispatchQueue::main().async([this, alive, image, isImage, generation] {
      if (alive.expired() || generation != coverGeneration_) return;
      // An unreadable image empties the cover; a video without a frame leaves it as it is.
      if (image.isNull() && !isImage) return;
      updateCoverImage(image);
    });
  });
}

void KySlideEditViewController::updateCoverImage(const QImage& image) {
  coverImage_ = image;
  // The member is a plain widget pointer, so the cast finds the view that can draw an image.
  // coverImage_ keeps the picture in either case.
  if (auto* cover = dynamic_cast<CoverView*>(coverImageView_)) cover->setImage(image);
}

// The title and closing pages share bgView_ and show one container each, with the fields filled
// from the document before they appear and the first one focused. For other entries everything is
// hidden and the focused widget gives up the focus.
void KySlideEditViewController::showDecorativePanel(const std::shared_ptr<KyImageItemModel>& entry) {
  const auto type = KyImageItemModelForSlideEdit::entryType(entry.get());
  if (type == KySlideEditEntryTail) {
    showLastTextFieldContent();
    bgView_->show();
    slideTailContentView_->show();
    slideHeadContentView_->hide();
    fields_[KySlideEditModel::kSignLastTag]->setFocus();
  } else if (type == KySlideEditEntryHead) {
    showLastTextFieldContent();
    bgView_->show();
    slideHeadContentView_->show();
    slideTailContentView_->hide();
    fields_[KySlideEditModel::kTitleTag]->setFocus();
  } else {
    bgView_->hide();
    slideHeadContentView_->hide();
    slideTailContentView_->hide();
    endEditing();
  }
}

// --- Fields ---

void KySlideEditViewController::showLastTextFieldContent() {
  for (int tag : {KySlideEditModel::kSignFirstTag, KySlideEditModel::kSignLastTag,
                  KySlideEditModel::kLastDescriptionTag, KySlideEditModel::kTitleTag,
                  KySlideEditModel::kAdditionalTag}) {
    // Replaces whatever the field holds with the document's text. setText() does not emit
    // textEdited, so this does not count as typing.
    setStringValue(model_.documentValueForTag(tag), fields_[tag]);
  }
}

void KySlideEditViewController::updateLastDataFromUI() {
  // Reads the hidden fields too; they hold the text they were last filled with.
  for (int tag : kTags) model_.updateLastDataFromUI(tag, fields_[tag]->text().toStdString());
}

void KySlideEditViewController::setStringValue(const std::string& value, KyTextField* field) {
  if (!field) return;
  const std::string trimmed = KySlideEditModel::trimmed(value);
  // A text of nothing but white space counts as empty here and makes way for the placeholder.
  if (!trimmed.empty()) {
    field->setText(QString::fromStdString(trimmed));
  } else {
    const int tag = field->property("tag").toInt();
    field->setText(QString());
    field->setPlaceholderText(QString::fromStdString(KySlideEditModel::placeholderForTag(tag)));
  }
  // Measured again because the new text or placeholder may need another width.
  updateTextFieldConstraints(field);
}

void KySlideEditViewController::updateTextFieldConstraints(KyTextField* field) {
  if (!field) return;
  const int tag = field->property("tag").toInt();
  const int size = static_cast<int>(KySlideEditModel::fontSizeForTag(tag));
  const double valueWidth = getStringSizeWithString(field->text().toStdString(), size).width();
  const double placeholderWidth = getStringSizeWithString(KySlideEditModel::placeholderForTag(tag), size).width();
  // The wider of the two counts, so the field does not shrink below its placeholder while the user
  // types: 100 for the text and 140 for the placeholder give 155.
  fieldWidths_[tag] = std::max(valueWidth, placeholderWidth) + 15;
  layoutFields();
}

QSizeF KySlideEditViewController::getStringSizeWithString(const std::string& text, int fontSize) {
  if (fontSize <= 0 || text.empty()) return {};
  const QFontMetricsF metrics(fieldFont(fontSize));
  // One line: the fields never wrap, so a long text is as wide as it is (the 800-point limit relies on it).
  const QRectF bounds = metrics.boundingRect(QString::fromStdString(text));
  // Takes the larger value, since drawn glyphs can reach past the advance width, while trailing
  // spaces add to the advance without drawing anything.
  return {std::max(bounds.width(), metrics.horizontalAdvance(QString::fromStdString(text))), bounds.height()};
}

void KySlideEditViewController::controlTextDidChange(int tag) {
  KyTextField* field = textFieldForTag(tag);
  if (!field) return;
  const auto typed = model_.textDidChange(tag, field->text().toStdString());
  // Written back only when the model shortened the text, because setText() moves the cursor to the
  // end and would disturb typing in the middle.
  if (typed.cut) {
    field->setText(QString::fromStdString(typed.value));
    toast(KySlideEditModel::kTooLongToast);
  }
  updateTextFieldConstraints(field);
}

void KySlideEditViewController::controlTextDidEndEditing(int tag) {
  KyTextField* field = textFieldForTag(tag);
  if (!field) return;
  const auto ended = model_.textDidEndEditing(tag, field->text().toStdString());
  if (!ended.toast.empty()) toast(ended.toast);
  // The field gets the model's value first, and the document then takes the text from the field,
  // so both end up with the same trimmed text.
  setStringValue(ended.fieldValue, field);
  model_.updateLastDataFromUI(tag, field->text().toStdString());
}

void KySlideEditViewController::resignTextFieldResponder() { endEditing(); }

// Clearing the focus makes a line edit emit editingFinished at once, so controlTextDidEndEditing
// has run when this returns. The close question, the preview and the finish button rely on that.
// The focused widget may also be one in the settings panel; without a window nothing happens.
void KySlideEditViewController::endEditing() {
  QWidget* w = window();
  QWidget* focused = w ? w->focusWidget() : nullptr;
  if (focused) focused->clearFocus();
}

void KySlideEditViewController::toast(const std::string& text) {
  KyToastCustomView::kyToastView().showToastWithTitle(text, bgView_);
}

void KySlideEditViewController::changeShowButtonImage(const std::string& name) {
  showButtonImageName_ = name;
  if (showButton_) {
    showButton_->cell().setImageName(name, ImageButtonCell::kDefault);
    showButton_->update();
  }
}

// --- Faces ---

void KySlideEditViewController::setupPeopleFaceButton() {
  // All five show until the query answers; updateCoverFaceInfo then hides those without a face.
  for (auto* b : peopleButtons_) b->show();
  updateFacesUI();
}

void KySlideEditViewController::updateFacesUI() {
  const auto data = model_.showData();
  if (!data || data->imageList().empty()) return;
  // A newer query makes this one stale. The number is tested twice, after the query and again
  // after the cropping, since the images may change during either.
  const std::uint64_t generation = ++facesGeneration_;
  std::weak_ptr<bool> alive = alive_;
  KyQueryFacesService::queryFacesService().queryFacesWithImages(
      data->imageList(), data->uuid(),
      [this, alive, generation](const std::string&, const std::vector<KyFaceLabelItem>& items) {
        if (alive.expired() || generation != facesGeneration_) return;
        // The settings panel gets every label, while the row over the cover stops at kMaxFaces.
        settings_->setupPeopleFaceButtonsWithLabelsArray(items);
        // Crops read files: cut them off the main thread, only for the faces shown.
        std::vector<KyFaceLabelItem> shown(items.begin(),
                                           items.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(items.size(), KySlideEditModel::kMaxFaces)));
        const double scale = KyImages::screenScale();
        platform::DispatchQueue::global().async([this, alive, generation, shown, scale] {
          std::vector<QImage> avatars;
          for (const auto& f : shown) {
            CGImagePtr crop = f.imageModel ? KyImageItemModelFace::avatarImageWithLabel(*f.imageModel, f.faceLabel)
                                           : CGImagePtr();
            // Adds one picture per face even when there is no crop, so position i in the list
            // still belongs to face i.
            avatars.push_back(KySlideEditItemViewController::imageFromBitmap(crop.get(), scale));
          }
          platform::DispatchQueue::main().async([this, alive, generation, avatars] {
            if (alive.expired() || generation != facesGeneration_) return;
            updateCoverFaceInfo(avatars);
          });
        });
      });
}

void KySlideEditViewController::updateCoverFaceInfo(const std::vector<QImage>& avatars) {
  const std::size_t n = std::min(avatars.size(), KySlideEditModel::kMaxFaces);
  for (std::size_t i = 0; i < peopleButtons_.size(); ++i) {
    auto* face = static_cast<FaceButton*>(peopleButtons_[i]);
    if (i < n) {
      // A face without a picture of its own gets the general user image, so the button stays
      // visible and can be clicked.
      face->setImage(avatars[i].isNull() ? KyImages::imageNamed("user", QSize(kFaceSide, kFaceSide), true) : avatars[i]);
      face->show();
    } else {
      face->hide();
    }
  }
  // layoutViews reads this width for the row, so it is set before the call. With two avatars the
  // first two buttons show and the other three are hidden.
  peopleRowWidth_ = KySlideEditModel::faceRowWidth(n);
  layoutViews();
}
