#pragma once
// Buffers and images of the GPU front, and the cache that lets consecutive kernels reuse image memory.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/gpu/CNNTypes.h"

namespace kelvo {

// A device buffer shared by reference counting; kernels that bind it keep it alive. Used from the thread of the
// network that made it.
class CNNBuffer {
 public:
  // A buffer holding a copy of `length` bytes, or null when the device gives none.
  static std::shared_ptr<CNNBuffer> initWithBytes(const void* bytes, size_t length, mtl::Device& device,
                                                  mtl::StorageMode option = mtl::StorageMode::Shared);
  // Wraps caller memory that must outlive the buffer.
  // Null when the device gives none.
  static std::shared_ptr<CNNBuffer> initWithBytesNoCopy(void* bytes, size_t length, mtl::Device& device);
  // New storage; a length of 0 logs "initWithLength, invalid length" and gives null.
  static std::shared_ptr<CNNBuffer> initWithLength(size_t length, mtl::Device& device,
                                                   mtl::StorageMode option = mtl::StorageMode::Shared);
  // Wraps an existing buffer of at least `length` bytes, else null.
  static std::shared_ptr<CNNBuffer> initWithLength(size_t length, std::shared_ptr<mtl::Buffer> buffer);

  explicit CNNBuffer(std::shared_ptr<mtl::Buffer> buffer) : mtlBuffer_(std::move(buffer)) {}
  virtual ~CNNBuffer() = default;

  // Binds the buffer at `index`; false (and a log line) without an encoder or a buffer.
  bool attachToCommandEncoder(mtl::ComputeEncoder* encoder, size_t offset, size_t index) const;
  // The first values (at most 12) as text; empty when the storage is not CPU-visible.
  virtual std::string description() const;

  // May be null when the wrapped buffer was.
  const std::shared_ptr<mtl::Buffer>& mtlBuffer() const { return mtlBuffer_; }
  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }

 private:
  std::string name_;
  std::shared_ptr<mtl::Buffer> mtlBuffer_;
};

// A buffer with the dimension record that describes its layout. The factories size it as d.byteSize(elementSize)
// and give null when that is not positive or the device gives no buffer; the no-copy one wraps caller memory that
// must outlive the image.
class CNNImage : public CNNBuffer {
 public:
  static std::shared_ptr<CNNImage> initWithBytes(const void* bytes, const CNNDimension& d, int32_t elementSize,
                                                 mtl::Device& device,
                                                 mtl::StorageMode option = mtl::StorageMode::Shared);
  static std::shared_ptr<CNNImage> initWithBytesNoCopy(void* bytes, const CNNDimension& d, int32_t elementSize,
                                                       mtl::Device& device);
  static std::shared_ptr<CNNImage> initWithDimension(const CNNDimension& d, int32_t elementSize, mtl::Device& device,
                                                     mtl::StorageMode option = mtl::StorageMode::Shared);
  static std::shared_ptr<CNNImage> initWithDimension(const CNNDimension& d, int32_t elementSize,
                                                     std::shared_ptr<mtl::Buffer> buffer);

  CNNImage(std::shared_ptr<mtl::Buffer> buffer, const CNNDimension& d) : CNNBuffer(std::move(buffer)), dimension_(d) {}

  const CNNDimension& dimension() const { return dimension_; }
  // Changes only the description, not the storage: the caller keeps it within the buffer's length.
  void setDimension(const CNNDimension& d) { dimension_ = d; }
  // A few values around the middle of the first image, for debugging.
  std::string description() const override;

 private:
  CNNDimension dimension_;
};

// A scratch image between kernels. Its storage is private to the device unless image debugging is on.
class CNNTemporaryImage : public CNNImage {
 public:
  using CNNImage::CNNImage;
  static std::shared_ptr<CNNTemporaryImage> initWithBytes(const void* bytes, const CNNDimension& d,
                                                          int32_t elementSize, mtl::Device& device);
  static std::shared_ptr<CNNTemporaryImage> initWithDimension(const CNNDimension& d, int32_t elementSize,
                                                              mtl::Device& device);
  static std::shared_ptr<CNNTemporaryImage> initWithDimension(const CNNDimension& d, int32_t elementSize,
                                                              std::shared_ptr<mtl::Buffer> buffer);
  // Scratch images made from now on use shared storage, so their contents can be read for debugging.
  static void enableImageDebug();
  // Default: true; process-wide and safe from any thread.
  static bool usesPrivateStorage();

 private:
  static std::atomic<bool> private_storage_;
};

// Owns the cached device buffers; an image it hands out shares its buffer, so a buffer is reused only for a later
// request that does not name it among the exclusions. Used by the one network that owns it.
class CNNBufferCache {
 public:
  // An image of `d` over the first cached buffer of exactly that byte size that backs none of `exclusions`,
  // else over a new buffer that joins the cache. Null when the size is below 1.
  std::shared_ptr<CNNTemporaryImage> requestBufferWithDimension(
      const CNNDimension& d, int32_t elementSize, const std::vector<std::shared_ptr<CNNBuffer>>& exclusions,
      mtl::Device& device);
  // Forgets the cached buffers; images already handed out keep theirs.
  void clean() { bufferCache_.clear(); }
  size_t size() const { return bufferCache_.size(); }

 private:
  std::vector<std::shared_ptr<mtl::Buffer>> bufferCache_;
};

}  // namespace kelvo
