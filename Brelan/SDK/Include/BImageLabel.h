#pragma once
// The public interface of libBrelanSDK: scene labels and a feature vector for one image.
//
// The application and the library both compile this one header, so every record here crosses the library boundary
// with the same layout on both sides. It includes nothing of the library's internals. Only what carries
// BSDK_EXPORT is visible outside the shared library.
//
// Use: construct a bsdk::BImageLabel, Init it with a model file, Apply it to images, destroy it. An object serves
// one thread at a time; distinct objects may run on distinct threads. Nothing throws out of the library: failures
// are the int32 result codes below.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define BSDK_EXPORT __attribute__((visibility("default")))

// A broken invariant of this header (a caller's programming mistake, such as asking an image without a buffer for
// its height) stops the process with a report on standard error. Bad pixel data never reaches one of these: the
// library checks images before it touches them and answers with a result code.
#define BSDK_HEADER_CHECK(expr) \
  ((expr) ? static_cast<void>(0) : ::bsdk::detail::HeaderCheckFailed(#expr, __FILE__, __LINE__))

namespace bsdk::detail {
[[noreturn]] inline void HeaderCheckFailed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assert failed!\nFile: %s\nLine: %d\nExpression: %s\nProgram terminating!\n", file, line,
               expression);
  std::fflush(stderr);
  std::abort();
}
}  // namespace bsdk::detail

// An interleaved image of samples of type T (unsigned char or float). Copies share one pixel buffer, counted by
// reference; the buffer goes with its last copy. No locking of the pixels: share copies across threads read-only.
template <typename T>
class SimpleImage {
 public:
  // The shared buffer record; fields in this order.
  struct Imp {
    int32_t height = 0;
    int32_t width = 0;
    int32_t channels = 0;  // samples per pixel, interleaved
    int32_t step = 0;      // bytes from the start of one row to the start of the next
    int32_t order = 0;     // 0: the first three channels are R, G, B; any other value: B, G, R
    bool ownsData = false;
    T* data = nullptr;  // the first sample of row 0

    Imp() = default;
    Imp(const Imp&) = delete;
    Imp& operator=(const Imp&) = delete;
    ~Imp() {
      if (ownsData) delete[] data;
    }
  };

  // No buffer: Empty() is true and the accessors other than Data() and Empty() must not be called.
  SimpleImage() = default;

  // A new buffer of height x width x channels samples, rows dense (step = width x channels x sizeof(T)), contents
  // not initialised. Throws std::bad_array_new_length when a size is negative or the row step does not fit in
  // int32, and std::bad_alloc when memory runs out.
  SimpleImage(int32_t height, int32_t width, int32_t channels, int32_t order) {
    const int64_t stepBytes = int64_t{width} * channels * static_cast<int64_t>(sizeof(T));
    if (height < 0 || width < 0 || channels < 0 || stepBytes > INT32_MAX) throw std::bad_array_new_length();
    const size_t count = static_cast<size_t>(height) * static_cast<size_t>(width) * static_cast<size_t>(channels);
    auto imp = std::make_shared<Imp>();
    imp->data = new T[count];
    imp->ownsData = true;
    imp->height = height;
    imp->width = width;
    imp->channels = channels;
    imp->step = static_cast<int32_t>(stepBytes);
    imp->order = order;
    mImgBuf = std::move(imp);
  }

  // A view of pixels the caller owns (rows `step` bytes apart, padding allowed); never freed by the image. The
  // pixels must stay valid while any copy of the image exists. A null `data` makes an empty image.
  SimpleImage(int32_t height, int32_t width, int32_t channels, int32_t step, int32_t order, T* data) {
    auto imp = std::make_shared<Imp>();
    imp->height = height;
    imp->width = width;
    imp->channels = channels;
    imp->step = step;
    imp->order = order;
    imp->data = data;
    mImgBuf = std::move(imp);
  }

  int32_t Height() const { return Buf().height; }
  int32_t Width() const { return Buf().width; }
  int32_t Channels() const { return Buf().channels; }
  int32_t Step() const { return Buf().step; }
  int32_t Order() const { return Buf().order; }
  // Null when there is no buffer.
  T* Data() const { return mImgBuf ? mImgBuf->data : nullptr; }
  // True when there is no buffer or the buffer has no pixel data.
  bool Empty() const { return !mImgBuf || mImgBuf->data == nullptr; }

  // An independent copy with its own dense buffer: same size, channels and order. Requires: !Empty().
  SimpleImage clone() const {
    BSDK_HEADER_CHECK(!Empty());
    SimpleImage copy(Height(), Width(), Channels(), Order());
    const size_t rowBytes = static_cast<size_t>(Width()) * static_cast<size_t>(Channels()) * sizeof(T);
    const auto* src = reinterpret_cast<const unsigned char*>(Data());
    auto* dst = reinterpret_cast<unsigned char*>(copy.Data());
    for (int32_t y = 0; y < Height() && rowBytes != 0; ++y) {
      std::memcpy(dst + static_cast<ptrdiff_t>(y) * copy.Step(), src + static_cast<ptrdiff_t>(y) * Step(), rowBytes);
    }
    return copy;
  }

 private:
  const Imp& Buf() const {
    BSDK_HEADER_CHECK(mImgBuf != nullptr);
    return *mImgBuf;
  }

  std::shared_ptr<Imp> mImgBuf;
};

using SimpleImageU8 = SimpleImage<unsigned char>;
using SimpleImageF32 = SimpleImage<float>;

namespace bsdk {

// The engine build this header was made with; Init refuses to run against an engine of another build.
inline constexpr uint32_t VelkExpectedAbbrevCommitHash = 0x7e1c0a31u;

// Result codes of Init and Apply.
inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultNotInitialized = 1;
inline constexpr int32_t kResultModelFailed = 2;       // loading, compiling or preparing the model failed
inline constexpr int32_t kResultInvalidArgument = 3;   // empty path, bad band count, unusable image, topK <= 0
inline constexpr int32_t kResultProcessingFailed = 7;  // input tensor, normalisation or the network run failed

// Input of Apply.
struct ImageLabelRequest {
  // 3 or 4 channels of 8-bit samples, at least 2 x 2 pixels, rows at least width x channels bytes apart and the
  // row step a multiple of the channel count. The channel order flag says R, G, B (0) or B, G, R (non-zero).
  SimpleImage<unsigned char> image;
  int32_t topK = 3;  // how many of the best-scoring classes are considered; must be > 0
};

// One label of the result.
struct ImageLabelCategoryPair {
  std::string label;  // UTF-8 label text of the class
  float score = 0.0f;
};

// Timings of one Apply, in milliseconds of the monotonic clock.
struct NetElapsedTime {
  float preprocessMs = 0.0f;   // resizing and normalising the image into the network input
  float netMs = 0.0f;          // running the network
  float postprocessMs = 0.0f;  // reading the outputs, ranking the classes, filling the results
};

// Scene labels of images from one label model. Not copyable; movable. Use from one thread at a time. Init calls
// of distinct objects may overlap.
//
// States: uninitialised (no model) --Init ok--> initialised --Release--> uninitialised. Init on an initialised
// object returns 0 and keeps the model it has; Apply on an uninitialised one returns 1 and touches nothing.
class BSDK_EXPORT BImageLabel {
 public:
  class Impl;  // the library's side; not usable by callers

  BImageLabel();
  ~BImageLabel();
  BImageLabel(const BImageLabel&) = delete;
  BImageLabel& operator=(const BImageLabel&) = delete;
  BImageLabel(BImageLabel&& other) noexcept;
  BImageLabel& operator=(BImageLabel&& other) noexcept;

  // Reads and compiles the model at `modelPath`; `bandCount` (>= 1) is the number of row bands the input
  // preparation works in. Returns 0 (also when already initialised, without looking at the arguments), 3 for an
  // empty path or a band count below 1, 2 when the model cannot be loaded, compiled or prepared (the object stays
  // uninitialised). Logs the reason at error level.
  int32_t Init(const std::string& modelPath, int32_t bandCount);

  // Labels `request.image`. On 0: `pairs` holds at most min(topK, 81) labels, best first, each reaching its class
  // threshold; `features` the 128 feature values; `times` the three stage timings. On failure `pairs` and
  // `features` are untouched; 1 when not initialised, 3 for an unusable image or topK <= 0 (topK is checked after
  // the network has run), 7 when processing fails. The object stays initialised whatever the result.
  int32_t Apply(const ImageLabelRequest& request, std::vector<ImageLabelCategoryPair>& pairs,
                std::vector<float>& features, NetElapsedTime& times);

  // Drops the model; the object is uninitialised afterwards. Does nothing when it already is.
  void Release();
  bool IsInited() const;

 private:
  std::unique_ptr<Impl> mImpl;
};

}  // namespace bsdk

// Exported helpers for tools and tests around the library.

// Kept for callers that pick a thread role; the library starts no threads and ignores it.
enum class CPUCoreRole : int32_t { All = 0, Big = 1, Little = 2 };

// The library's module folder ("./" unless the engine was given one) followed by `name`. Null counts as "".
BSDK_EXPORT std::string MakePath(const char* name);

// Does nothing; returns true.
BSDK_EXPORT bool SetOpenMPThreadsRole(int32_t threadCount, CPUCoreRole role);

// Read an image stored as a NumPy .npy array of 8-bit unsigned samples of shape (N, H, W, C) and keep its first
// item, as R, G, B (order 0) or B, G, R (order 1). False, with "LoadFromNumpy() failed." on standard output and
// `image` untouched, when the file is missing or not such an array.
BSDK_EXPORT bool LoadRgbDataFromNumpy(SimpleImage<unsigned char>& image, const char* path);
BSDK_EXPORT bool LoadBgrDataFromNumpy(SimpleImage<unsigned char>& image, const char* path);
