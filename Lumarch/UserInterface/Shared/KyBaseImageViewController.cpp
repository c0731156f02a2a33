/*
 * Provides the image grid with its empty-state placeholder, and the base page that removes files
 * on behalf of its subclasses. The grid rebuilds its layout whenever its geometry reports a
 * change. Every trash or delete call of the page ends in one routine, which separates
 * Photos-library files from ordinary ones, hands the ordinary ones to the file-system manager and
 * reports back the models whose files really moved. The answer may come after the page has gone,
 * so it is tied to a flag the page owns.
 */
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"

#include <QLabel>
#include <QPointer>

#include <set>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Shared/KyGridCollectionLayout.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// One opener for all pages, created empty on first use. Until one is set, asking for a preview
// does nothing.
KyBaseImageViewController::PreviewOpener& previewOpener() {
  static KyBaseImageViewController::PreviewOpener opener;
  return opener;
}

// The record's file node: its image node, else its video node; null for neither.
std::shared_ptr<KyFileSystemItem> fileNodeOf(const KyImageItemModel& model) {
  if (auto node = model.fileNode()) return node;
  return model.videoNode();
}

}  // namespace

// --- KyImageCollectionView ---

KyImageCollectionView::KyImageCollectionView(QWidget* parent, bool fromInterfaceFile)
    : KyCollectionView(parent, fromInterfaceFile) {
  initialize();
}

KyImageCollectionView::~KyImageCollectionView() {
  // The geometry is shared and can outlive the view, so the handler that refers to this view is
  // taken off first.
  if (geometry_) geometry_->setInvalidationHandler(nullptr);
}

void KyImageCollectionView::initialize() {
  imageView_ = new QLabel(viewport());
  imageView_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The placeholder covers the whole viewport; without this it would swallow clicks meant for the
  // grid beneath.
  imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  imageView_->setEnabled(false);
  imageView_->hide();
  // As a child of the picture label the text is hidden along with it. That label fills the
  // viewport, so the text can be placed in viewport coordinates.
  textfield_ = new QLabel(imageView_);
  textfield_->setFont(KyFont::systemFont(14));
  textfield_->setAlignment(Qt::AlignCenter);
  textfield_->setTextInteractionFlags(Qt::NoTextInteraction);
  layoutPlaceholder();
  themeChanged(KyUtils::isDarkMode());
}

void KyImageCollectionView::themeChanged(bool dark) {
  KyCollectionView::themeChanged(dark);
  if (!textfield_) return;  // the base class calls it before the placeholder exists
  QColor grey = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
  KyUtils::performThemeBlock([&] { grey = dark ? QColor::fromRgbF(0.6f, 0.6f, 0.6f) : QColor::fromRgbF(0.2f, 0.2f, 0.2f); });
  QPalette palette = textfield_->palette();
  palette.setColor(QPalette::WindowText, grey);
  textfield_->setPalette(palette);
  // A picture given directly has no name and cannot be loaded again for the other theme, so it is
  // kept as it is.
  if (!placeholderImageName_.empty()) {
    imageView_->setPixmap(QPixmap::fromImage(KyImages::imageNamed(placeholderImageName_, QSize(), dark)));
  }
}

QImage KyImageCollectionView::placeholderImage() const { return imageView_->pixmap().toImage(); }

void KyImageCollectionView::setPlaceholderImage(const QImage& image) {
  // Forgetting the name keeps a theme change from replacing this picture, and lets the former name
  // be set again later.
  placeholderImageName_.clear();
  imageView_->setPixmap(QPixmap::fromImage(image));
  layoutPlaceholder();
}

void KyImageCollectionView::setPlaceholderImageName(const std::string& name) {
  // Setting the same name again costs nothing, except when no picture was obtained the last time,
  // which is then tried once more.
  if (name == placeholderImageName_ && !imageView_->pixmap().isNull()) return;
  placeholderImageName_ = name;
  imageView_->setPixmap(name.empty() ? QPixmap()
                                     : QPixmap::fromImage(KyImages::imageNamed(name, QSize(), KyUtils::isDarkMode())));
  layoutPlaceholder();
}

std::string KyImageCollectionView::placeholderText() const { return textfield_->text().toStdString(); }

void KyImageCollectionView::setPlaceholderText(const std::string& text) {
  textfield_->setText(QString::fromStdString(text));
  layoutPlaceholder();
}

bool KyImageCollectionView::placeholderHidden() const { return imageView_->isHidden() && textfield_->isHidden(); }

void KyImageCollectionView::setPlaceholderHidden(bool hidden) {
  imageView_->setHidden(hidden);
  textfield_->setHidden(hidden);
  // Widgets added to the viewport after the placeholder would otherwise lie on top of it.
  if (!hidden) imageView_->raise();
}

void KyImageCollectionView::layoutPlaceholder() {
  // The picture centred 70 points above the middle, the text centred 10 points below it.
  const QSize area = viewport()->size();
  imageView_->setGeometry(0, 0, area.width(), area.height());
  const QPixmap pixmap = imageView_->pixmap();
  // The height is taken in device-independent units, because the raw pixel height would be twice
  // too large on a display with a scale of 2.
  const int imageHeight = pixmap.isNull() ? 0 : qRound(pixmap.deviceIndependentSize().height());
  // With a viewport 600 high and a picture 100 high the margin is 300 - 70 - 50 = 180, so the
  // picture's middle lies at 230. In a low viewport the margin stops at 0 and the picture starts
  // at the top.
  imageView_->setContentsMargins(0, std::max(0, area.height() / 2 - 70 - imageHeight / 2), 0, 0);
  // Sized first, because the next line centres the text by its height.
  textfield_->adjustSize();
  textfield_->setGeometry(0, area.height() / 2 + 10 - textfield_->height() / 2, area.width(), textfield_->height());
}

void KyImageCollectionView::resizeEvent(QResizeEvent* event) {
  KyCollectionView::resizeEvent(event);
  layoutPlaceholder();
}

void KyImageCollectionView::setGridGeometry(std::shared_ptr<KyGridGeometry> geometry) {
  // The old geometry must stop reporting here, or a later change to it would put its layout back
  // into the view. Passing null only detaches it; the view keeps the layout it has.
  if (geometry_) geometry_->setInvalidationHandler(nullptr);
  geometry_ = std::move(geometry);
  if (!geometry_) return;
  QPointer<KyImageCollectionView> self(this);
  // The handler is stored inside the geometry, so a strong reference would make the geometry keep
  // itself alive for ever.
  std::weak_ptr<KyGridGeometry> weak = geometry_;
  // A fresh wrapper makes the view prepare the layout again and place its visible views, keeping the selection.
  geometry_->setInvalidationHandler([self, weak] {
    auto g = weak.lock();
    if (self && g) self->setCollectionViewLayout(std::make_unique<KyGridCollectionLayout>(g));
  });
  setCollectionViewLayout(std::make_unique<KyGridCollectionLayout>(geometry_));
}

// --- KyBaseImageViewController ---

KyBaseImageViewController::KyBaseImageViewController() = default;

KyBaseImageViewController::~KyBaseImageViewController() { *alive_ = false; }

void KyBaseImageViewController::setPreviewOpener(PreviewOpener opener) { previewOpener() = std::move(opener); }

// A manager set on the page takes precedence over the shared one.
KyFSManager& KyBaseImageViewController::fileSystemManager() const {
  return fsManager_ ? *fsManager_ : KyFSManager::sharedManager();
}

// Without a block for them, Photos-library models are neither removed nor passed to the
// completion; just the notification is posted.
void KyBaseImageViewController::trashImageModels(const Models& models, ModelsBlock completion) {
  removeImageModels(models, true, nullptr, std::move(completion));
}

void KyBaseImageViewController::trashImageModels(const Models& models, ModelsBlock systemPhotoLibrary,
                                                 ModelsBlock completion) {
  removeImageModels(models, true, std::move(systemPhotoLibrary), std::move(completion));
}

void KyBaseImageViewController::deleteImageModels(const Models& models, ModelsBlock completion) {
  removeImageModels(models, false, nullptr, std::move(completion));
}

void KyBaseImageViewController::deleteImageModels(const Models& models, ModelsBlock systemPhotoLibrary,
                                                  ModelsBlock completion) {
  removeImageModels(models, false, std::move(systemPhotoLibrary), std::move(completion));
}

// Models that are null or have no file node are skipped silently and never reach the completion.
// The Photos-library block and its notification come first, before any file is touched.
void KyBaseImageViewController::removeImageModels(const Models& models, bool toTrash, ModelsBlock systemPhotoLibrary,
                                                  ModelsBlock completion) {
  Models libraryModels;
  Models trashModels;
  KyFSManager::NodeList nodes;
  for (const auto& model : models) {
    if (!model) continue;
    auto node = fileNodeOf(*model);
    if (!node) continue;
    if (node->isPhotoLibraryFile()) {
      libraryModels.push_back(model);
    } else {
      nodes.push_back(node);
      trashModels.push_back(model);
    }
  }
  if (!libraryModels.empty()) {
    if (systemPhotoLibrary) systemPhotoLibrary(libraryModels);
    platform::NotificationCenter::defaultCenter().post(Ky_DeleteLibraryImageNotification);
  }
  // Only a weak hold on the flag: once the page is destroyed the completion is not called, so a
  // caller must not rely on it for clean-up that has to happen.
  std::weak_ptr<bool> alive = alive_;
  auto done = [alive, trashModels, completion = std::move(completion)](const KyFSManager::NodeList& moved,
                                                                       const KyFSManager::NodeList&) {
    if (!completion || alive.expired()) return;
    // Only the records whose files really moved leave the page; a file that stayed keeps its record and grade.
    std::set<const KyFileSystemItem*> movedNodes;
    for (const auto& node : moved) movedNodes.insert(node.get());
    Models removed;
    for (const auto& model : trashModels) {
      if (movedNodes.count(fileNodeOf(*model).get())) removed.push_back(model);
    }
    completion(removed);
  };
  // Called even with no files, so the page always hears back.
  if (toTrash) {
    fileSystemManager().trashFileItems(nodes, std::move(done));
  } else {
    fileSystemManager().deleteFileItems(nodes, std::move(done));
  }
}

// Nothing is removed here: the completion receives the models the alert passes back, and removing
// them is up to the caller. A page without a view asks without a parent window.
void KyBaseImageViewController::alertRemoveItems(const Models& models, ModelsBlock completion) {
  QWidget* page = view();
  KyAlert::alertRemoveItems(models, page ? page->window() : nullptr, nullptr,
                            [completion = std::move(completion)](Models removable) {
                              if (completion) completion(removable);
                            });
}

void KyBaseImageViewController::alertRemoveFileItems(const Items& items, ItemsBlock completion) {
  QWidget* page = view();
  KyAlert::alertRemoveFileItems(items, page ? page->window() : nullptr, nullptr,
                                [completion = std::move(completion)](Items removable) {
                                  if (completion) completion(removable);
                                });
}

// The first model is the one to show and the full list goes with it. An empty list still reaches
// the opener, with null as the model.
void KyBaseImageViewController::togglePreviewWithModels(const Models& models) {
  if (!previewOpener()) return;
  previewOpener()(models.empty() ? nullptr : models.front(), false, true, models);
}
