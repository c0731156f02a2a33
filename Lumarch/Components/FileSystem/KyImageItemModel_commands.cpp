// The image record's commands to its page, renaming, the viewer frame and opening files.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Common/KyImageFileTypes.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/MediaFile.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/internal/KyFSMove.h"

namespace fs = std::filesystem;

namespace {

std::mutex gEnvironmentMu;  // guards gEnvironment
std::shared_ptr<KyImageOpenEnvironment> gEnvironment;

// The pointer is copied under the lock and returned, so a caller works on its own reference
// without the lock and a concurrent setOpenEnvironment cannot destroy the environment in the
// middle of a call.
std::shared_ptr<KyImageOpenEnvironment> environment() {
  std::lock_guard lock(gEnvironmentMu);
  return gEnvironment;
}

// Code editors that claim videos; such files go to the movie player instead.
constexpr const char* kCodeEditors[] = {"com.microsoft.VSCode"};
constexpr const char* kMoviePlayer = "com.apple.QuickTimePlayerX";
constexpr const char* kOwnBundleFileName = "Halcyra.app";

// A name typed by the user must stay a name: no folder parts, nothing that climbs out of the folder.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// A command sent while there is no delegate is dropped without a word, so callers must not count
// on it having reached a page.
template <class F>
void KyImageItemModel::forward(F&& f) const {
  if (const auto d = delegate()) f(*d);
}

// The delegate gets an owning pointer to the record. A record that no shared_ptr owns has none to
// give, so nothing is sent for it.
void KyImageItemModel::showImage() {
  if (const auto self = weak_from_this().lock())
    forward([&](KyImageItemModelDelegate& d) { d.onOpenImageWithModel(self); });
}

void KyImageItemModel::setSelected(bool selected) {
  if (isExternalDeviceFile()) return;
  const auto i = index();
  forward([&](KyImageItemModelDelegate& d) { d.onImageSelected(selected, i); });
}

void KyImageItemModel::deleteImage() {
  forward([](KyImageItemModelDelegate& d) { d.onDeleteSelectedImageToTrash(); });
}
void KyImageItemModel::copyImage() {
  forward([](KyImageItemModelDelegate& d) { d.onCopySelectedImage(); });
}
void KyImageItemModel::copySelectDaysImage() {
  forward([](KyImageItemModelDelegate& d) { d.onCopySelectDaysImage(); });
}
void KyImageItemModel::compressImage() {
  forward([](KyImageItemModelDelegate& d) { d.onCompressSelectedImage(); });
}
void KyImageItemModel::compressSelectDaysImage() {
  forward([](KyImageItemModelDelegate& d) { d.onCompressSelectDaysImage(); });
}

// This only asks the page to rename: the record's own name and path stay as they are, unlike in
// changeFileName. The new name must carry its extension, so "e.jpg" for /a/d.jpg asks for
// /a/e.jpg.
void KyImageItemModel::imageRename(const std::string& newFileName) {
  if (!isPlainFileName(newFileName)) {
    KyLogWarn("Not renaming %s to \"%s\": not a plain file name", filePath().c_str(), newFileName.c_str());
    return;
  }
  const fs::path newPath = fs::path(LumarchPath::directory(filePath().native())) / newFileName;
  if (const auto self = weak_from_this().lock())
    forward([&](KyImageItemModelDelegate& d) { d.onImageRename(self, newPath); });
}

// Takes the name without its extension and keeps the old one: "new" on old.jpg gives new.jpg. The
// record shows the new name on return, while the move runs later on a background queue, so the
// file may not be at filePath() yet.
void KyImageItemModel::changeFileName(const std::string& newBaseName) {
  if (!isPlainFileName(newBaseName)) {
    KyLogWarn("Not renaming %s to \"%s\": not a plain file name", filePath().c_str(), newBaseName.c_str());
    return;
  }
  // The old path has to be taken before setFilePath below, since the move needs both ends. The
  // queued work holds copies of the two paths and not the record, which may be gone by then.
  const fs::path oldPath = filePath();
  const std::string ext = fs::path(fileName()).extension().string();  // with its dot
  const std::string newName = newBaseName + ext;
  const fs::path newPath = oldPath.parent_path() / newName;
  setFileName(newName);
  setFilePath(newPath);
  KyDispatch::global().Default().async([oldPath, newPath] {
    KyLogDebug("%s src:%s dst:%s", "changeFileName", oldPath.c_str(), newPath.c_str());
    platform::Error error;
    if (!ky::internal::moveItemWithoutReplacing(oldPath, newPath, &error))
      KyLogDebug("Rename failed: %s", error.description().c_str());
  });
}

// Keeps an image that fits at its own size, shrinks a larger one in proportion and centres the
// result. With 1000 × 800 visible, a 2000 × 1000 image gives 1000 × 500 at (0, 150).
KyScreenRect KyImageItemModel::previewWindowFrame(const KyScreenRect& visible) const {
  const double W = static_cast<double>(width());
  const double H = static_cast<double>(height());
  const double VW = visible.width;
  const double VH = visible.height;
  double w = 0;
  double h = 0;
  if (W > 0 && H > 0) {
    if (VW > W && VH > H) {
      w = W;
      h = H;
    } else {
      // When one side alone is too long, that side decides. When both are, the larger ratio does:
      // 3000 × 3000 in 1000 × 800 compares 3 with 3.75, so the height is fitted and the width
      // becomes 800.
      const bool widthOnly = W > VW && VH >= H;
      const bool heightOnly = VW >= W && H > VH;
      const bool fitWidth = widthOnly || (!heightOnly && VW > 0 && VH > 0 && W / VW > H / VH);
      if (fitWidth) {
        w = std::min(W, VW);
        h = H / W * w;
      } else {
        h = std::min(H, VH);
        w = W / H * h;
      }
    }
  }
  // Each side is raised to its minimum separately, so a small image's frame may lose the image's
  // proportions: 100 × 100 becomes 400 × 264. An unknown size of 0 × 0 ends here too. The origin
  // is worked out afterwards to keep the frame centred.
  w = std::max(w, 400.0);
  h = std::max(h, 264.0);
  return KyScreenRect{visible.x + (VW - w) / 2, visible.y + (VH - h) / 2, w, h};
}

KyScreenRect KyImageItemModel::previewWindowFrame() const {
  return previewWindowFrame(KyScreenHelper::mainScreenFrame());
}

// The environment is shared by all records. Passing null takes it away, after which
// openFileWithModels returns false.
void KyImageItemModel::setOpenEnvironment(std::shared_ptr<KyImageOpenEnvironment> env) {
  std::lock_guard lock(gEnvironmentMu);
  gEnvironment = std::move(env);
}

// The environment is looked up when the callback runs, not when it is made. No bundle identifier
// reaches openFile as an empty string.
KyImageItemModel::OpenCallback KyImageItemModel::openFileWithApplication(std::optional<std::string> bundleIdentifier) {
  return [bundleIdentifier](const std::shared_ptr<KyImageItemModel>& record,
                            const std::vector<std::shared_ptr<KyImageItemModel>>&) {
    const auto env = environment();
    return env && record && env->openFile(record->filePath(), bundleIdentifier.value_or(""));
  };
}

KyImageItemModel::OpenCallback KyImageItemModel::openImageFile() {
  return [](const std::shared_ptr<KyImageItemModel>& record,
            const std::vector<std::shared_ptr<KyImageItemModel>>& models) {
    const auto env = environment();
    if (!env || !record) return false;
    env->popupViewer(record, models);
    return true;
  };
}

bool KyImageItemModel::openFileWithModels(const std::vector<std::shared_ptr<KyImageItemModel>>& models) {
  const auto env = environment();
  if (!env) return false;
  const fs::path path = filePath();
  const auto app = env->defaultApplicationForFile(path);
  // This test must come before the image test below, which would send a PSD to the viewer. A PSD
  // whose default application is this program's own bundle falls through to the viewer.
  if (app && app->bundleFileName != kOwnBundleFileName && MediaFile::isPSDImageFile(path.string())) {
    env->openFile(path, app->bundleIdentifier);
    return true;
  }
  OpenCallback open;
  if (KyImageFileTypes::isImageFile(path.string())) {
    open = openImageFile();
  } else if (app && std::any_of(std::begin(kCodeEditors), std::end(kCodeEditors),
                                [&](const char* id) { return app->bundleIdentifier == id; })) {
    open = openFileWithApplication(std::string(kMoviePlayer));
  } else {
    open = openFileWithApplication(std::nullopt);
  }
  const auto self = weak_from_this().lock();
  return self && open(self, models);
}
