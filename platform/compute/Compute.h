#pragma once
// A CPU stand-in for a GPU compute API: a device makes buffers, pipeline states from named kernel functions of a
// library, and command queues; command buffers record compute dispatches and texture-to-buffer blits and run them
// in order on the committing thread. A dispatch runs the kernel once per thread position of its grid
// (threadgroups x threads per threadgroup), like a compute shader; kernels check their own bounds.
//
// Objects are used by one thread at a time. Nothing here is asynchronous: commit() has finished the work when it
// returns, and waitUntilCompleted() returns at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::compute {

inline constexpr const char* kErrorDomain = "platform.compute";

struct Size3 {
  uint64_t x = 1, y = 1, z = 1;
  uint64_t volume() const { return x * y * z; }
  bool operator==(const Size3&) const = default;
};

// Storage of a buffer: Shared is visible to the CPU side (contents() readable), Private is the GPU's own.
enum class StorageMode : uint32_t { Shared = 0, Private = 32 };

class Device;

class Buffer {
 public:
  // Fresh storage of `length` bytes (zeroed), or a wrapper of caller memory that must outlive the buffer.
  Buffer(size_t length, StorageMode mode);
  Buffer(void* external, size_t length);
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void* contents() { return data_; }
  const void* contents() const { return data_; }
  size_t length() const { return length_; }
  StorageMode storageMode() const { return mode_; }
  std::string label;

 private:
  std::vector<unsigned char> own_;
  void* data_ = nullptr;
  size_t length_ = 0;
  StorageMode mode_ = StorageMode::Shared;
};

// An RGBA 8-bit texture (4 bytes per pixel, rows tightly packed).
class Texture {
 public:
  Texture(uint32_t width, uint32_t height);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Copies `bytesPerRow`-strided pixels in or out of the region (x, y, w, h); false when it lies outside.
  bool replaceRegion(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void* bytes, size_t bytesPerRow);
  bool getBytes(void* bytes, size_t bytesPerRow, uint32_t x, uint32_t y, uint32_t w, uint32_t h) const;

 private:
  uint32_t width_, height_;
  std::vector<unsigned char> pixels_;
};

// What a kernel sees of its dispatch: the bound buffers and the grid.
class KernelContext {
 public:
  struct Binding {
    unsigned char* data = nullptr;
    size_t length = 0;  // bytes from the binding's offset to the buffer's end
  };
  // The buffer bound at `index` as T, or null when nothing is bound there; count<T>() elements are in bounds.
  template <typename T>
  T* buffer(size_t index) const {
    return index < bindings.size() ? reinterpret_cast<T*>(bindings[index].data) : nullptr;
  }
  template <typename T>
  size_t count(size_t index) const {
    return index < bindings.size() ? bindings[index].length / sizeof(T) : 0;
  }

  std::vector<Binding> bindings;
  Size3 threadgroupsPerGrid;
  Size3 threadsPerThreadgroup;
  Size3 threadsPerGrid;
};

using KernelFn = std::function<void(const KernelContext& ctx, Size3 threadPositionInGrid)>;

class Function {
 public:
  Function(std::string name, KernelFn fn) : name_(std::move(name)), fn_(std::move(fn)) {}
  const std::string& name() const { return name_; }
  const KernelFn& kernel() const { return fn_; }

 private:
  std::string name_;
  KernelFn fn_;
};

// Kernel functions by name: registered ones, and resolvers that build a function for a family of names.
class Library {
 public:
  using Resolver = std::function<std::optional<KernelFn>(const std::string& name)>;
  void add(const std::string& name, KernelFn fn);
  void addResolver(Resolver resolver);
  // The function of that name, or null.
  std::shared_ptr<Function> newFunction(const std::string& name) const;

 private:
  std::map<std::string, KernelFn> functions_;
  std::vector<Resolver> resolvers_;
};

class PipelineState {
 public:
  PipelineState(std::shared_ptr<Function> fn, std::shared_ptr<Device> device)
      : fn_(std::move(fn)), device_(std::move(device)) {}
  const Function& function() const { return *fn_; }
  std::shared_ptr<Device> device() const { return device_; }
  uint64_t maxTotalThreadsPerThreadgroup() const { return 1024; }
  uint64_t threadExecutionWidth() const { return 32; }

 private:
  std::shared_ptr<Function> fn_;
  std::shared_ptr<Device> device_;
};

class CommandBuffer;

class ComputeEncoder {
 public:
  explicit ComputeEncoder(CommandBuffer* owner) : owner_(owner) {}
  void setComputePipelineState(std::shared_ptr<PipelineState> pipeline) { pipeline_ = std::move(pipeline); }
  void setBuffer(std::shared_ptr<Buffer> buffer, size_t offset, size_t index);
  // Records one dispatch of the current pipeline with the current bindings; ignored without a pipeline.
  void dispatchThreadgroups(Size3 threadgroupsPerGrid, Size3 threadsPerThreadgroup);
  void endEncoding() { ended_ = true; }
  std::string label;

 private:
  CommandBuffer* owner_;
  std::shared_ptr<PipelineState> pipeline_;
  std::vector<std::pair<std::shared_ptr<Buffer>, size_t>> bindings_;
  bool ended_ = false;
};

class BlitEncoder {
 public:
  explicit BlitEncoder(CommandBuffer* owner) : owner_(owner) {}
  // Records a copy of a texture region into a buffer (rows of bytesPerRow, images of bytesPerImage).
  void copyFromTexture(std::shared_ptr<Texture> texture, uint32_t slice, uint32_t level, Size3 origin, Size3 size,
                       std::shared_ptr<Buffer> buffer, size_t offset, size_t bytesPerRow, size_t bytesPerImage);
  void endEncoding() {}

 private:
  CommandBuffer* owner_;
};

class CommandBuffer {
 public:
  enum class Status { NotEnqueued, Committed, Completed, Error };
  ComputeEncoder* computeCommandEncoder();
  BlitEncoder* blitCommandEncoder();
  // Runs every recorded command in order. A command that would reach outside a buffer or texture is skipped and
  // the buffer ends in Error with error() set.
  void commit();
  void waitUntilCompleted() {}
  Status status() const { return status_; }
  const std::optional<Error>& error() const { return error_; }
  std::string label;

 private:
  friend class ComputeEncoder;
  friend class BlitEncoder;
  std::vector<std::function<bool()>> commands_;
  std::vector<std::unique_ptr<ComputeEncoder>> compute_;
  std::vector<std::unique_ptr<BlitEncoder>> blit_;
  Status status_ = Status::NotEnqueued;
  std::optional<Error> error_;
};

class CommandQueue {
 public:
  std::shared_ptr<CommandBuffer> commandBuffer() { return std::make_shared<CommandBuffer>(); }
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  static std::shared_ptr<Device> createSystemDefault();
  std::string name() const { return "CPU compute stand-in"; }
  std::shared_ptr<Buffer> newBuffer(size_t length, StorageMode mode = StorageMode::Shared);
  std::shared_ptr<Buffer> newBuffer(const void* bytes, size_t length, StorageMode mode = StorageMode::Shared);
  std::shared_ptr<Buffer> newBufferNoCopy(void* bytes, size_t length);
  // A pipeline for `fn`, or null with `error` set when there is no function.
  std::shared_ptr<PipelineState> newComputePipelineState(std::shared_ptr<Function> fn, std::optional<Error>* error);
  std::shared_ptr<CommandQueue> newCommandQueue() { return std::make_shared<CommandQueue>(); }
};

}  // namespace platform::compute
