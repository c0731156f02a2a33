#pragma once
// The two operations that cut a person's avatar off the main thread and hand it to a view: one for a plain image
// view (`KyFaceClusterAvatarOperation`, a QLabel standing for the platform's image view, given a black background
// at alpha 0.1) and one for a thumbnail view in avatar mode (`KyFigureAvatarOperation`).
//
// Threads: made on the main thread; `main` runs on the page's operation queue, cuts (or finds in the cache) the
// crop there, then touches the view on the main thread, directly when already there, else synchronously, so it
// returns only after the view was updated. Views are held weakly (QPointer): a view that went away gets nothing.
#include <cstdint>
#include <memory>
#include <optional>

#include <QPointer>

#include "platform/foundation/Operation.h"

class KyAsyncImageView;
class KyImageItemModel;
class QLabel;
class QLineEdit;

class KyFaceClusterAvatarOperation : public platform::Operation {
 public:
  // Requires: on the main thread (the view is styled here). Cuts the face the record stands for, or, given
  // `label`, the face of that person on the record's image (another person on the same photo).
  KyFaceClusterAvatarOperation(std::shared_ptr<KyImageItemModel> itemModel, QLabel* hostView,
                               std::optional<std::int32_t> label = std::nullopt);
  void main() override;
  // Sets the cached crop of the record's face on `hostView` at once (main thread); false, the view untouched,
  // when none is cached yet.
  static bool showCachedAvatar(KyImageItemModel& itemModel, QLabel& hostView);

 private:
  const std::shared_ptr<KyImageItemModel> itemModel_;
  const QPointer<QLabel> imageView_;
  const std::optional<std::int32_t> label_;
};

class KyFigureAvatarOperation : public platform::Operation {
 public:
  KyFigureAvatarOperation(std::shared_ptr<KyImageItemModel> itemModel, KyAsyncImageView* avatarView,
                          QLineEdit* nameLabel);
  // A cancelled operation still computes (and caches) the avatar but leaves the view alone.
  void main() override;

 private:
  const std::shared_ptr<KyImageItemModel> itemModel_;
  const QPointer<KyAsyncImageView> avatarView_;
  const QPointer<QLineEdit> nameLabel_;  // kept for the creator; never written
};
