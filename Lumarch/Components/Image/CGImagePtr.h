#pragma once
// An owning holder of one decoded picture: the member type of the tiled image and of the viewer's image layer.
// Copies share the picture (each copy holds one reference); moving leaves the source empty. The picture itself is
// immutable once held. A holder is a plain value: confine one to a thread or guard it; the picture may be read
// from any thread.
#include <memory>
#include <utility>

#include "Lumarch/Components/Image/KyImageGeometry.h"
#include "platform/imageio/Bitmap.h"

class CGImagePtr {
 public:
  CGImagePtr() = default;
  // Takes over the reference.
  explicit CGImagePtr(std::shared_ptr<const platform::Bitmap> image) : image_(std::move(image)) {}
  // A holder of a new picture.
  static CGImagePtr make(platform::Bitmap bitmap) {
    return CGImagePtr(std::make_shared<const platform::Bitmap>(std::move(bitmap)));
  }
  CGImagePtr(const CGImagePtr&) = default;
  CGImagePtr(CGImagePtr&& other) noexcept : image_(std::move(other.image_)) { other.image_.reset(); }
  CGImagePtr& operator=(const CGImagePtr&) = default;
  CGImagePtr& operator=(CGImagePtr&& other) noexcept {
    image_ = std::move(other.image_);
    other.image_.reset();
    return *this;
  }
  CGImagePtr& operator=(std::shared_ptr<const platform::Bitmap> image) {
    image_ = std::move(image);
    return *this;
  }

  void reset() { image_.reset(); }
  const platform::Bitmap* get() const { return image_.get(); }
  const std::shared_ptr<const platform::Bitmap>& shared() const { return image_; }
  bool isPresent() const { return image_ != nullptr; }
  bool isAbsent() const { return image_ == nullptr; }
  explicit operator bool() const { return isPresent(); }
  // (pixel width, pixel height); zero when empty.
  KySize size() const {
    return image_ ? KySize{static_cast<double>(image_->width), static_cast<double>(image_->height)} : KySize{};
  }

 private:
  std::shared_ptr<const platform::Bitmap> image_;
};
