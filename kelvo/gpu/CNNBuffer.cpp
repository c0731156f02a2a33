/*
 * Wraps device buffers in shared objects and gives images a dimension record on top. The image
 * factories turn dimension and element size into a byte count, refuse one that is not positive,
 * and pass the buffer through make_image, which maps a null buffer to a null image. Scratch images
 * that allocate take their storage mode from one process-wide flag. The cache keeps a reference to
 * the scratch buffers it had made and wraps one again for a later request of equal byte size, so
 * two live images can share memory unless the caller names the first as an exclusion.
 */
#include "kelvo/gpu/CNNBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelvo {

std::shared_ptr<CNNBuffer> CNNBuffer::initWithBytes(const void* bytes, size_t length, mtl::Device& device,
                                                    mtl::StorageMode option) {
  auto b = device.newBuffer(bytes, length, option);
  return b ? std::make_shared<CNNBuffer>(std::move(b)) : nullptr;
}

std::shared_ptr<CNNBuffer> CNNBuffer::initWithBytesNoCopy(void* bytes, size_t length, mtl::Device& device) {
  auto b = device.newBufferNoCopy(bytes, length);
  return b ? std::make_shared<CNNBuffer>(std::move(b)) : nullptr;
}

std::shared_ptr<CNNBuffer> CNNBuffer::initWithLength(size_t length, mtl::Device& device, mtl::StorageMode option) {
  if (length == 0) {
    kelvo_log("initWithLength, invalid length");
    return nullptr;
  }
  // Unlike the byte factories, this wraps whatever the device returns, so a non-null result can
  // still have a null mtlBuffer(); attachToCommandEncoder and description test for that.
  return std::make_shared<CNNBuffer>(device.newBuffer(length, option));
}

std::shared_ptr<CNNBuffer> CNNBuffer::initWithLength(size_t length, std::shared_ptr<mtl::Buffer> buffer) {
  // The length serves only as a lower bound and is not kept: asking for 100 bytes over a 256-byte
  // buffer wraps all 256.
  if (!buffer || buffer->length() < length) {
    kelvo_log("initWithLength, invalid length or mtlBuffer nil");
    return nullptr;
  }
  return std::make_shared<CNNBuffer>(std::move(buffer));
}

bool CNNBuffer::attachToCommandEncoder(mtl::ComputeEncoder* encoder, size_t offset, size_t index) const {
  if (!encoder || !mtlBuffer_) {
    kelvo_log("Invalid mtlbuffer ad index: %d  offset: %d", static_cast<int>(index), static_cast<int>(offset));
    return false;
  }
  encoder->setBuffer(mtlBuffer_, offset, index);
  return true;
}

std::string CNNBuffer::description() const {
  if (!mtlBuffer_ || mtlBuffer_->storageMode() != mtl::StorageMode::Shared) return {};
  std::string s = "CNNBuffer: \n[";
  const auto* v = static_cast<const float*>(mtlBuffer_->contents());
  // A 20-byte buffer prints 20 / 4 = 5 values; one shorter than 4 bytes prints just the brackets.
  const size_t n = std::min<size_t>(12, mtlBuffer_->length() / sizeof(float));
  char buf[32];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.4f ", v[i]);
    s += buf;
  }
  return s + "]\n";
}

namespace {
template <typename T>
std::shared_ptr<T> make_image(std::shared_ptr<mtl::Buffer> b, const CNNDimension& d) {
  return b ? std::make_shared<T>(std::move(b), d) : nullptr;
}
}  // namespace

std::shared_ptr<CNNImage> CNNImage::initWithBytes(const void* bytes, const CNNDimension& d, int32_t elementSize,
                                                  mtl::Device& device, mtl::StorageMode option) {
  const int64_t n = d.byteSize(elementSize);
  // byteSize gives 0 for an empty dimension and -1 for a negative extent or a size beyond int32.
  // Stopping both here keeps the cast below from turning -1 into a huge length.
  if (n <= 0) return nullptr;
  return make_image<CNNImage>(device.newBuffer(bytes, static_cast<size_t>(n), option), d);
}

std::shared_ptr<CNNImage> CNNImage::initWithBytesNoCopy(void* bytes, const CNNDimension& d, int32_t elementSize,
                                                        mtl::Device& device) {
  const int64_t n = d.byteSize(elementSize);
  if (n <= 0) return nullptr;
  return make_image<CNNImage>(device.newBufferNoCopy(bytes, static_cast<size_t>(n)), d);
}

std::shared_ptr<CNNImage> CNNImage::initWithDimension(const CNNDimension& d, int32_t elementSize,
                                                      mtl::Device& device, mtl::StorageMode option) {
  const int64_t n = d.byteSize(elementSize);
  if (n <= 0) {
    kelvo_log("initWithLength, invalid length");
    return nullptr;
  }
  return make_image<CNNImage>(device.newBuffer(static_cast<size_t>(n), option), d);
}

std::shared_ptr<CNNImage> CNNImage::initWithDimension(const CNNDimension& d, int32_t elementSize,
                                                      std::shared_ptr<mtl::Buffer> buffer) {
  const int64_t n = d.byteSize(elementSize);
  if (n <= 0 || !buffer || buffer->length() < static_cast<size_t>(n)) {
    kelvo_log("initWithLength, invalid length or mtlBuffer nil");
    return nullptr;
  }
  return make_image<CNNImage>(std::move(buffer), d);
}

std::string CNNImage::description() const {
  const auto& b = mtlBuffer();
  if (!b || b->storageMode() != mtl::StorageMode::Shared) return {};
  const CNNDimension& d = dimension_;
  // Both are counted in values, not elements, so packed and unpacked images index alike. With
  // height 10, padHeight 1 and 8 values per row, the text shows rows 1, 5 and 6 at columns 4 and
  // 5.
  const int64_t f = d.rowValues(), g = f / 2;
  const auto* v = static_cast<const float*>(b->contents());
  const size_t total = b->length() / sizeof(float);
  std::string s = "CNNImage: \n";
  std::vector<int64_t> rows;
  // The first content row comes ahead of the middle ones, since errors in border handling show
  // there.
  if (d.padHeight < d.height) rows.push_back(d.padHeight);
  for (int64_t r = d.height / 2; r < std::min<int64_t>(d.height, d.height / 2 + 2); ++r) rows.push_back(r);
  char buf[64];
  for (int64_t r : rows) {
    std::snprintf(buf, sizeof buf, "row: %02d {\n", static_cast<int>(r));
    s += buf;
    for (int64_t c = g; c < std::min(f, g + 2); ++c) {
      std::snprintf(buf, sizeof buf, "col: %02d [", static_cast<int>(c));
      s += buf;
      for (int64_t k = 0; k < d.channel; ++k) {
        const int64_t idx = (k * d.height + r) * f + c;
        // setDimension can describe more than the buffer holds, so the index is checked against
        // the real length. In the example above, channel 1, row 5, column 4 is value (10 + 5) * 8
        // + 4 = 124.
        if (idx < 0 || static_cast<size_t>(idx) >= total) break;
        // Printed values are a thousand times the stored ones, so small activations survive four
        // decimals.
        std::snprintf(buf, sizeof buf, "%.4f ", v[idx] * 1000);
        s += buf;
      }
      s += "]\n";
    }
    s += "}\n";
  }
  return s;
}

std::atomic<bool> CNNTemporaryImage::private_storage_{true};

// One-way switch: nothing here sets the flag back to true, and buffers made earlier keep their
// storage mode.
void CNNTemporaryImage::enableImageDebug() { private_storage_ = false; }
bool CNNTemporaryImage::usesPrivateStorage() { return private_storage_; }

std::shared_ptr<CNNTemporaryImage> CNNTemporaryImage::initWithBytes(const void* bytes, const CNNDimension& d,
                                                                    int32_t elementSize, mtl::Device& device) {
  const int64_t n = d.byteSize(elementSize);
  if (n <= 0) return nullptr;
  const auto mode = private_storage_ ? mtl::StorageMode::Private : mtl::StorageMode::Shared;
  return make_image<CNNTemporaryImage>(device.newBuffer(bytes, static_cast<size_t>(n), mode), d);
}

std::shared_ptr<CNNTemporaryImage> CNNTemporaryImage::initWithDimension(const CNNDimension& d, int32_t elementSize,
                                                                        mtl::Device& device) {
  const int64_t n = d.byteSize(elementSize);
  if (n <= 0) return nullptr;
  const auto mode = private_storage_ ? mtl::StorageMode::Private : mtl::StorageMode::Shared;
  return make_image<CNNTemporaryImage>(device.newBuffer(static_cast<size_t>(n), mode), d);
}

std::shared_ptr<CNNTemporaryImage> CNNTemporaryImage::initWithDimension(const CNNDimension& d, int32_t elementSize,
                                                                        std::shared_ptr<mtl::Buffer> buffer) {
  const int64_t n = d.byteSize(elementSize);
  if (n <= 0 || !buffer || buffer->length() < static_cast<size_t>(n)) return nullptr;
  return make_image<CNNTemporaryImage>(std::move(buffer), d);
}

std::shared_ptr<CNNTemporaryImage> CNNBufferCache::requestBufferWithDimension(
    const CNNDimension& d, int32_t elementSize, const std::vector<std::shared_ptr<CNNBuffer>>& exclusions,
    mtl::Device& device) {
  const int64_t size = d.byteSize(elementSize);
  if (size < 1) return nullptr;
  for (const auto& b : bufferCache_) {
    // Only the byte count has to match, not the shape: at 4 bytes per value, 64 channels of 10 x
    // 10 x 4 and 16 channels of 20 x 20 x 4 both take 102400 bytes and can share a buffer.
    if (b->length() != static_cast<size_t>(size)) continue;
    bool excluded = false;
    // Exclusions are compared by device buffer, not by image object, so naming one image also
    // rules out its buffer for other images that share it.
    for (const auto& e : exclusions)
      if (e && e->mtlBuffer() == b) excluded = true;
    // The cached buffer keeps the storage mode it was made with. After enableImageDebug, a hit on
    // an older private buffer still has no readable contents until clean() empties the cache.
    if (!excluded) return CNNTemporaryImage::initWithDimension(d, elementSize, b);
  }
  auto image = CNNTemporaryImage::initWithDimension(d, elementSize, device);
  if (image && image->mtlBuffer()) bufferCache_.push_back(image->mtlBuffer());
  return image;
}

}  // namespace kelvo
