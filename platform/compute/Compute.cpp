/*
 * Runs compute and blit work on the CPU by recording each command as a closure and calling the
 * closures in order inside commit(). Encoders append to the list of the command buffer that owns
 * them, so they are usable only while it lives. The closures share ownership of the pipelines,
 * buffers and textures they use until commit() clears the list. A closure that returns false turns
 * the final status to Error.
 */
#include "platform/compute/Compute.h"

#include <cstring>

namespace platform::compute {

// own_ is never resized afterwards and copying is deleted, so data_ stays valid for the buffer's
// life.
Buffer::Buffer(size_t length, StorageMode mode) : own_(length, 0), length_(length), mode_(mode) {
  data_ = own_.data();
}

// own_ stays empty and nothing is copied: writes through contents() land in the caller's memory.
Buffer::Buffer(void* external, size_t length) : data_(external), length_(length) {}

Texture::Texture(uint32_t width, uint32_t height)
    : width_(width), height_(height), pixels_(size_t{width} * height * 4, 0) {}

bool Texture::replaceRegion(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void* bytes, size_t bytesPerRow) {
  // Sums are made in 64 bits so they cannot wrap: x = 4294967295 with w = 2 gives 4294967297, not
  // 1. A stride above w * 4 is fine; the padding is skipped.
  if (uint64_t{x} + w > width_ || uint64_t{y} + h > height_ || bytesPerRow < size_t{w} * 4) return false;
  for (uint32_t r = 0; r < h; ++r)
    std::memcpy(&pixels_[(size_t{y + r} * width_ + x) * 4], static_cast<const unsigned char*>(bytes) + r * bytesPerRow,
                size_t{w} * 4);
  return true;
}

bool Texture::getBytes(void* bytes, size_t bytesPerRow, uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
  if (uint64_t{x} + w > width_ || uint64_t{y} + h > height_ || bytesPerRow < size_t{w} * 4) return false;
  for (uint32_t r = 0; r < h; ++r)
    std::memcpy(static_cast<unsigned char*>(bytes) + r * bytesPerRow, &pixels_[(size_t{y + r} * width_ + x) * 4],
                size_t{w} * 4);
  return true;
}

void Library::add(const std::string& name, KernelFn fn) { functions_[name] = std::move(fn); }

void Library::addResolver(Resolver resolver) { resolvers_.push_back(std::move(resolver)); }

std::shared_ptr<Function> Library::newFunction(const std::string& name) const {
  // A registered name wins over the resolvers, which are tried in the order they were added until
  // one returns a kernel.
  auto it = functions_.find(name);
  if (it != functions_.end()) return std::make_shared<Function>(name, it->second);
  for (const auto& r : resolvers_)
    if (auto fn = r(name)) return std::make_shared<Function>(name, std::move(*fn));
  return nullptr;
}

void ComputeEncoder::setBuffer(std::shared_ptr<Buffer> buffer, size_t offset, size_t index) {
  // Skipped indices become null bindings, which a kernel sees as null data of length 0.
  if (bindings_.size() <= index) bindings_.resize(index + 1);
  bindings_[index] = {std::move(buffer), offset};
}

void ComputeEncoder::dispatchThreadgroups(Size3 groups, Size3 threads) {
  if (!pipeline_ || ended_) return;
  // Copies, so later changes to the encoder don't reach this dispatch. Only the bindings are
  // frozen: buffer contents are read when commit() runs.
  auto pipeline = pipeline_;
  auto bindings = bindings_;
  owner_->commands_.push_back([pipeline, bindings, groups, threads]() {
    KernelContext ctx;
    for (const auto& [buf, offset] : bindings) {
      KernelContext::Binding b;
      // An offset equal to the length gives an empty binding. A larger one leaves the data null
      // without failing the command.
      if (buf && offset <= buf->length()) {
        b.data = static_cast<unsigned char*>(buf->contents()) + offset;
        b.length = buf->length() - offset;
      }
      ctx.bindings.push_back(b);
    }
    ctx.threadgroupsPerGrid = groups;
    ctx.threadsPerThreadgroup = threads;
    // Groups {3, 2, 1} of threads {4, 1, 1} give a 12 x 2 x 1 grid, 24 calls. A zero on any axis
    // means no calls.
    ctx.threadsPerGrid = {groups.x * threads.x, groups.y * threads.y, groups.z * threads.z};
    const KernelFn& fn = pipeline->function().kernel();
    for (uint64_t z = 0; z < ctx.threadsPerGrid.z; ++z)
      for (uint64_t y = 0; y < ctx.threadsPerGrid.y; ++y)
        for (uint64_t x = 0; x < ctx.threadsPerGrid.x; ++x) fn(ctx, Size3{x, y, z});
    return true;
  });
}

void BlitEncoder::copyFromTexture(std::shared_ptr<Texture> texture, uint32_t slice, uint32_t level, Size3 origin,
                                  Size3 size, std::shared_ptr<Buffer> buffer, size_t offset, size_t bytesPerRow,
                                  size_t bytesPerImage) {
  // Arguments are checked when the command runs, so a bad blit shows up in the status after
  // commit(), not here.
  owner_->commands_.push_back([=]() {
    if (!texture || !buffer || slice != 0 || level != 0 || size.z != 1) return false;
    if (bytesPerRow < size.x * 4 || bytesPerImage < bytesPerRow * size.y) return false;
    // The offset is compared first so that the subtraction cannot wrap.
    if (offset > buffer->length() || buffer->length() - offset < bytesPerRow * size.y) return false;
    return texture->getBytes(static_cast<unsigned char*>(buffer->contents()) + offset, bytesPerRow,
                             static_cast<uint32_t>(origin.x), static_cast<uint32_t>(origin.y),
                             static_cast<uint32_t>(size.x), static_cast<uint32_t>(size.y));
  });
}

ComputeEncoder* CommandBuffer::computeCommandEncoder() {
  // Held by pointer, so encoders handed out earlier stay valid when the vector grows.
  compute_.push_back(std::make_unique<ComputeEncoder>(this));
  return compute_.back().get();
}

BlitEncoder* CommandBuffer::blitCommandEncoder() {
  blit_.push_back(std::make_unique<BlitEncoder>(this));
  return blit_.back().get();
}

void CommandBuffer::commit() {
  // A command buffer runs once; a second commit() changes nothing.
  if (status_ != Status::NotEnqueued) return;
  status_ = Status::Committed;
  bool ok = true;
  // A failed command does not stop the ones after it.
  for (auto& cmd : commands_)
    if (!cmd()) ok = false;
  commands_.clear();
  status_ = ok ? Status::Completed : Status::Error;
  if (!ok) error_ = Error(kErrorDomain, 1, "a command reached outside its buffer or texture");
}

std::shared_ptr<Device> Device::createSystemDefault() { return std::make_shared<Device>(); }

std::shared_ptr<Buffer> Device::newBuffer(size_t length, StorageMode mode) {
  return std::make_shared<Buffer>(length, mode);
}

std::shared_ptr<Buffer> Device::newBuffer(const void* bytes, size_t length, StorageMode mode) {
  auto b = std::make_shared<Buffer>(length, mode);
  if (bytes && length) std::memcpy(b->contents(), bytes, length);
  return b;
}

std::shared_ptr<Buffer> Device::newBufferNoCopy(void* bytes, size_t length) {
  return std::make_shared<Buffer>(bytes, length);
}

std::shared_ptr<PipelineState> Device::newComputePipelineState(std::shared_ptr<Function> fn,
                                                               std::optional<Error>* error) {
  if (!fn) {
    if (error) *error = Error(kErrorDomain, 2, "no function for the pipeline");
    return nullptr;
  }
  // shared_from_this() needs the device to be owned by a shared_ptr, as createSystemDefault()
  // makes it.
  return std::make_shared<PipelineState>(std::move(fn), shared_from_this());
}

}  // namespace platform::compute
