#include "platform/imageio/internal/Pixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "platform/foundation/DispatchQueue.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HALCYRA_PIXELS_AVX2 1
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform::imageio {
namespace {

#if defined(HALCYRA_PIXELS_AVX2)
// The wider loops below do the same integer and float operations, in the same order, as the SSE2 ones (no fused
// multiply-add: only AVX2 is enabled for them), so the bytes do not depend on which one runs.
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// halveRows, eight source pixels of each row at a time; returns the output pixels written.
__attribute__((target("avx2"))) int halveRowsAvx2(const std::uint8_t* a, const std::uint8_t* b, int width,
                                                  std::uint8_t* o) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i two = _mm256_set1_epi16(2);
  int x = 0;
  for (; x + 4 <= width / 2; x += 4) {
    const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 8 * static_cast<std::size_t>(x)));
    const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 8 * static_cast<std::size_t>(x)));
    // Per 128-bit half: columns of pixels 0 and 1, then of 2 and 3 (4 and 5, 6 and 7 in the upper half).
    const __m256i left = _mm256_add_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero));
    const __m256i right = _mm256_add_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero));
    const __m256i sums = _mm256_add_epi16(_mm256_unpacklo_epi64(left, right), _mm256_unpackhi_epi64(left, right));
    const __m256i means = _mm256_srli_epi16(_mm256_add_epi16(sums, two), 2);
    // Output pixels 0 and 1 in the low eight bytes of the lower half, 2 and 3 in those of the upper half.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(means, zero), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * static_cast<std::size_t>(x)), _mm256_castsi256_si128(packed));
  }
  return x;
}
#endif

// Where stored pixel (x, y) of a w x h image lands in the upright image, by EXIF orientation.
struct OrientationMap {
  int o, w, h;
  void map(int x, int y, int& ox, int& oy) const {
    switch (o) {
      case 2: ox = w - 1 - x; oy = y; break;
      case 3: ox = w - 1 - x; oy = h - 1 - y; break;
      case 4: ox = x; oy = h - 1 - y; break;
      case 5: ox = y; oy = x; break;
      case 6: ox = h - 1 - y; oy = x; break;
      case 7: ox = h - 1 - y; oy = w - 1 - x; break;
      case 8: ox = y; oy = w - 1 - x; break;
      default: ox = x; oy = y; break;
    }
  }
};

int normalOrientation(int o) { return o >= 1 && o <= 8 ? o : 1; }

// Writes stored rows into an upright bitmap.
class Placer {
 public:
  // With `overwrite`, a large buffer may be a recycled one still holding another picture's bytes: take() then
  // gives it only once every row was placed.
  bool start(int storedW, int storedH, int orientation, bool hasAlpha, bool overwrite = false) {
    map_ = {normalOrientation(orientation), storedW, storedH};
    const PixelSize up = orientedSize(storedW, storedH, map_.o);
    auto b = overwrite ? bitmapToOverwrite(up.width, up.height) : allocateBitmap(up.width, up.height);
    if (!b) return false;
    out_ = std::move(*b);
    out_.hasAlpha = hasAlpha;
    placed_.assign(static_cast<std::size_t>(storedH), false);
    return true;
  }
  // Upright rows written over `buffer` (at least width x height x 4 bytes, its bytes kept until written): every
  // pixel is written before take() gives the picture, which is then cut to its size.
  bool startInto(std::vector<std::uint8_t>&& buffer, int width, int height, bool hasAlpha) {
    if (buffer.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return false;
    map_ = {1, width, height};
    out_.pixels = std::move(buffer);
    out_.width = width;
    out_.height = height;
    out_.hasAlpha = hasAlpha;
    return true;
  }
  void place(int y, const std::uint8_t* rgba) {
    if (y < 0 || y >= map_.h) return;
    // A row given twice counts once, so that every row of the picture was written when take() gives it.
    if (static_cast<std::size_t>(y) < placed_.size()) {
      if (placed_[static_cast<std::size_t>(y)]) --rows_;
      placed_[static_cast<std::size_t>(y)] = true;
    }
    if (map_.o == 1) {
      std::memcpy(out_.pixel(0, y), rgba, out_.bytesPerRow());
    } else {
      for (int x = 0; x < map_.w; ++x) {
        int ox, oy;
        map_.map(x, y, ox, oy);
        std::memcpy(out_.pixel(ox, oy), rgba + static_cast<std::size_t>(x) * 4, 4);
      }
    }
    ++rows_;
  }
  std::optional<Bitmap> take() {
    if (rows_ < map_.h || out_.isNull()) return std::nullopt;
    out_.pixels.resize(out_.bytesPerRow() * static_cast<std::size_t>(out_.height));  // a shrink: no copy
    return std::move(out_);
  }
  // Row y of the upright picture being filled (orientation 1).
  const std::uint8_t* placed(int y) const { return out_.pixel(0, y); }
  // Where stored row y may be written in place (orientation 1), or null; written, it counts as placed.
  std::uint8_t* rowInPlace(int y) { return map_.o == 1 && y >= 0 && y < map_.h ? out_.pixel(0, y) : nullptr; }
  void placedInPlace() { ++rows_; }

 private:
  OrientationMap map_{1, 0, 0};
  Bitmap out_;
  int rows_ = 0;
  std::vector<bool> placed_;  // stored rows placed so far (start() only)
};

class FullSink : public RowSink {
 public:
  FullSink(int orientation, Bitmap* halved) : orientation_(orientation), halved_(halved) {}
  bool begin(int width, int height, bool hasAlpha) override {
    if (!placer_.start(width, height, orientation_, hasAlpha, true)) return false;
    if (halved_ != nullptr) {
      *halved_ = Bitmap();
      if (normalOrientation(orientation_) == 1 && !hasAlpha && width % 2 == 0 && height % 2 == 0) {
        // Every byte is written by the halving as the rows arrive (a decode that stops short leaves no copy).
        if (auto half = bitmapToOverwrite(width / 2, height / 2)) *halved_ = std::move(*half);
      }
    }
    return true;
  }
  void row(int y, const std::uint8_t* rgba) override {
    placer_.place(y, rgba);
    // An odd row completes a pair; both rows were just written (orientation 1: row y of the picture is row y).
    if (halved_ != nullptr && !halved_->isNull() && y % 2 == 1 && y / 2 < halved_->height) {
      halveRows(placer_.placed(y - 1), placer_.placed(y), halved_->width * 2, halved_->pixel(0, y / 2));
      ++halvedRows_;
    }
  }
  std::optional<Bitmap> finish() override {
    auto picture = placer_.take();
    // The halved copy's buffer may hold an earlier picture's bytes: it is handed out only when every row was written.
    if (halved_ != nullptr && (!picture || halvedRows_ != halved_->height)) *halved_ = Bitmap();
    return picture;
  }

 private:
  int orientation_;
  Bitmap* halved_;
  int halvedRows_ = 0;
  Placer placer_;
};

// Four channels of one pixel in one vector register (GCC and Clang vector extensions, on every target): the same
// arithmetic, in the same order, as channel by channel, so results do not depend on it.
typedef float Channels __attribute__((vector_size(16)));
typedef std::uint8_t Bytes4 __attribute__((vector_size(4)));

typedef std::int32_t Ints __attribute__((vector_size(16)));

Channels channelsOf(const std::uint8_t* p) {
#if defined(__SSE2__)
  // The four bytes widened by interleaving with zeros, then converted at once.
  std::int32_t word;
  std::memcpy(&word, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  return reinterpret_cast<Channels>(_mm_cvtepi32_ps(lanes));
#else
  Bytes4 b;
  std::memcpy(&b, p, 4);
  return __builtin_convertvector(b, Channels);
#endif
}

// Four channels of 0 to 255, truncated to bytes.
struct Pixel4 {
  std::uint8_t b[4];
};
Pixel4 bytesOf(Channels c) {
  Pixel4 out;
#if defined(__SSE2__)
  // Narrowed with saturating packs, exact for values already within 0..255.
  const __m128i lanes = _mm_cvttps_epi32(reinterpret_cast<__m128>(c));
  const __m128i narrow = _mm_packus_epi16(_mm_packs_epi32(lanes, lanes), lanes);
  const std::int32_t word = _mm_cvtsi128_si32(narrow);
  std::memcpy(out.b, &word, 4);
#else
  const Bytes4 b = __builtin_convertvector(__builtin_convertvector(c, Ints), Bytes4);
  std::memcpy(out.b, &b, 4);
#endif
  return out;
}

#if defined(HALCYRA_PIXELS_AVX2)
// Widens source pixels [0, count) to floats, eight at a time; returns the pixels done.
__attribute__((target("avx2"))) int convertRowAvx2(const std::uint8_t* src, int count, Channels* in) {
  int x = 0;
  for (; x + 2 <= count; x += 2) {
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<std::size_t>(x) * 4));
    _mm256_storeu_ps(reinterpret_cast<float*>(in + x), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(two)));
  }
  return x;
}

// The opaque two-tap sums of sumTaps, two destination pixels at a time, each stored (`fresh`) or added into one or
// two destination rows with its weight: sum = w0 * p0 + w1 * p1, its fourth lane 1, then a[X] (+)= sum * wa.
// Returns the destination pixels done.
__attribute__((target("avx2"))) int twoTapsOpaqueAvx2(const Channels* in, const int* xStart, const float* w, int dw,
                                                      Channels* a, float wa, bool aFresh, Channels* b, float wb,
                                                      bool bFresh) {
  const __m256i firstWeight = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i thirdWeight = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 va = _mm256_set1_ps(wa), vb = _mm256_set1_ps(wb);
  const float* base = reinterpret_cast<const float*>(in);
  float* outA = reinterpret_cast<float*>(a);
  float* outB = reinterpret_cast<float*>(b);
  int X = 0;
  for (; X + 2 <= dw; X += 2) {
    // Both taps of X side by side, then both of X + 1.
    const __m256 s0 = _mm256_loadu_ps(base + static_cast<std::size_t>(xStart[X]) * 4);
    const __m256 s1 = _mm256_loadu_ps(base + static_cast<std::size_t>(xStart[X + 1]) * 4);
    const __m256 weights = _mm256_castps128_ps256(_mm_loadu_ps(w + static_cast<std::size_t>(X) * 2));
    const __m256 p0 = _mm256_mul_ps(s0, _mm256_permutevar8x32_ps(weights, firstWeight));
    const __m256 p1 = _mm256_mul_ps(s1, _mm256_permutevar8x32_ps(weights, thirdWeight));
    __m256 sum = _mm256_add_ps(_mm256_permute2f128_ps(p0, p1, 0x20), _mm256_permute2f128_ps(p0, p1, 0x31));
    sum = _mm256_blend_ps(sum, one, 0x88);
    const std::size_t at = static_cast<std::size_t>(X) * 4;
    const __m256 ta = _mm256_mul_ps(sum, va);
    _mm256_storeu_ps(outA + at, aFresh ? ta : _mm256_add_ps(_mm256_loadu_ps(outA + at), ta));
    if (outB != nullptr) {
      const __m256 tb = _mm256_mul_ps(sum, vb);
      _mm256_storeu_ps(outB + at, bFresh ? tb : _mm256_add_ps(_mm256_loadu_ps(outB + at), tb));
    }
  }
  return X;
}
// Two pixels' channels clamped to [0, 255], rounded half up and truncated (red and blue swapped first if asked).
__attribute__((target("avx2"))) inline __m256i truncatedAvx2(const float* p, bool blueFirst) {
  __m256 a = _mm256_loadu_ps(p);
  if (blueFirst) a = _mm256_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 1, 2));
  a = _mm256_min_ps(_mm256_max_ps(a, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(a, _mm256_set1_ps(0.5f)));
}

// The opaque narrowing of emitFirst, eight pixels at a time: clamped to [0, 255], rounded half up, truncated, packed
// (red and blue swapped first for blue-first rows), alpha 255. Returns the pixels done.
__attribute__((target("avx2"))) int narrowOpaqueAvx2(const Channels* acc, int count, bool blueFirst,
                                                     std::uint8_t* out) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
  // After the in-lane packs the pixels stand 0 2 4 6 | 1 3 5 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const float* in = reinterpret_cast<const float*>(acc);
  int X = 0;
  for (; X + 8 <= count; X += 8) {
    const float* p = in + static_cast<std::size_t>(X) * 4;
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(truncatedAvx2(p, blueFirst), truncatedAvx2(p + 8, blueFirst)),
                            _mm256_packs_epi32(truncatedAvx2(p + 16, blueFirst), truncatedAvx2(p + 24, blueFirst)));
    const __m256i pixels = _mm256_permutevar8x32_epi32(bytes, order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(X) * 4),
                        _mm256_or_si256(_mm256_and_si256(pixels, colours), alpha));
  }
  return X;
}
#endif

// Area-average resampling, one source row at a time. Positions are kept as integers: source pixel x spans
// [x*dw, (x+1)*dw) and destination pixel X spans [X*sw, (X+1)*sw) on a common grid, so overlaps are exact.
class ResamplingSink : public RowSink {
 public:
  ResamplingSink(PixelSize uprightTarget, int orientation, ByteOrder order = ByteOrder::RGBA)
      : target_(uprightTarget), orientation_(normalOrientation(orientation)), blueFirst_(order == ByteOrder::BGRA) {}

  bool begin(int width, int height, bool hasAlpha) override {
    return prepare(width, height, hasAlpha) && placer_.start(dw_, dh_, orientation_, hasAlpha);
  }
  // Upright rows only, no larger than the source either way: each destination row is written once the source
  // rows it covers were read, and it ends before the first source row still to come, so it may overwrite the
  // source's own buffer (`buffer`, the source's pixels, moved in: their address stays).
  bool beginInto(int width, int height, bool hasAlpha, std::vector<std::uint8_t>&& buffer) {
    if (orientation_ != 1 || target_.width > width || target_.height > height) return false;
    return prepare(width, height, hasAlpha) && placer_.startInto(std::move(buffer), dw_, dh_, hasAlpha);
  }

  void row(int y, const std::uint8_t* rgba) override {
    if (y != nextRow_ || y >= sh_) return;
    ++nextRow_;
    convertRow(rgba);
    const std::int64_t top = std::int64_t{y} * dh_, bottom = top + dh_;
    const std::int64_t firstRow = top / sh_;
    int rows = 0;
    for (std::int64_t i = firstRow; i < dh_ && i * sh_ < bottom; ++i) ++rows;
    auto weightOf = [&](std::int64_t i) {
      const std::int64_t overlap = std::min(bottom, (i + 1) * sh_) - std::max(top, i * sh_);
      return overlap > 0 ? static_cast<float>(overlap) / static_cast<float>(sh_) : 0.0f;
    };
    // Every term is at least +0, so the first one stored equals it added to zeros (the same bits).
    if (rows <= 2) {
      // A reduction: each summed pixel goes straight into the one or two destination rows it falls in.
      Pending* into[2] = {nullptr, nullptr};
      float w[2] = {0, 0};
      int n = 0;
      for (int k = 0; k < rows; ++k) {
        const float weight = weightOf(firstRow + k);
        if (weight <= 0.0f) continue;
        into[n] = &accumulator(static_cast<int>(firstRow + k));
        w[n++] = weight;
      }
      int done = 0;
#if defined(HALCYRA_PIXELS_AVX2)
      if (n > 0 && taps_ == 2 && !alpha_ && hasAvx2())
        done = twoTapsOpaqueAvx2(srow_.data(), xStart_.data(), weights_.data(), dw_, into[0]->sums.data(), w[0],
                                 into[0]->fresh, n == 2 ? into[1]->sums.data() : nullptr, w[1],
                                 n == 2 && into[1]->fresh);
#endif
      if (done == dw_) {
      } else if (n == 1) {
        Channels* __restrict a = into[0]->sums.data();
        const float w0 = w[0];
        if (into[0]->fresh)
          sumTaps([=](int X, Channels sum) { a[X] = sum * w0; }, done);
        else
          sumTaps([=](int X, Channels sum) { a[X] += sum * w0; }, done);
      } else if (n == 2) {
        Channels* __restrict a = into[0]->sums.data();
        Channels* __restrict b = into[1]->sums.data();
        const float w0 = w[0], w1 = w[1];
        // The first row has had earlier source rows unless it starts here; the second starts here.
        if (into[0]->fresh && into[1]->fresh)
          sumTaps([=](int X, Channels sum) { a[X] = sum * w0; b[X] = sum * w1; }, done);
        else if (into[1]->fresh)
          sumTaps([=](int X, Channels sum) { a[X] += sum * w0; b[X] = sum * w1; }, done);
        else
          sumTaps([=](int X, Channels sum) { a[X] += sum * w0; b[X] += sum * w1; }, done);
      }
      for (int k = 0; k < n; ++k) into[k]->fresh = false;
    } else {
      Channels* __restrict h = hrow_.data();
      sumTaps([=](int X, Channels sum) { h[X] = sum; });
      for (int k = 0; k < rows; ++k) {
        const float weight = weightOf(firstRow + k);
        if (weight <= 0.0f) continue;
        Pending& row = accumulator(static_cast<int>(firstRow + k));
        Channels* __restrict acc = row.sums.data();
        if (row.fresh) {
          for (int X = 0; X < dw_; ++X) acc[X] = h[X] * weight;
          row.fresh = false;
        } else {
          for (int X = 0; X < dw_; ++X) acc[X] += h[X] * weight;
        }
      }
    }
    // Destination rows that end within this source row are complete.
    while (!pending_.empty() && (std::int64_t{firstPending_} + 1) * sh_ <= bottom) emitFirst();
  }

  std::optional<Bitmap> finish() override {
    while (!pending_.empty()) emitFirst();
    if (nextRow_ < sh_) return std::nullopt;
    return placer_.take();
  }

 private:
  bool prepare(int width, int height, bool hasAlpha) {
    if (width <= 0 || height <= 0 || target_.width <= 0 || target_.height <= 0) return false;
    sw_ = width;
    sh_ = height;
    // The target is upright; rows arrive stored.
    dw_ = orientation_ >= 5 ? target_.height : target_.width;
    dh_ = orientation_ >= 5 ? target_.width : target_.height;
    alpha_ = hasAlpha;
    try {
      buildHorizontalWeights();
      hrow_.assign(static_cast<std::size_t>(dw_), Channels{});
      srow_.assign(static_cast<std::size_t>(sw_), Channels{});
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Every destination pixel sums the same number of source pixels (`taps_`, the most any of them covers): those
  // it does not cover weigh +0, and as every term is at least +0 the sums keep their bits, without a loop of
  // varying length per pixel.
  void buildHorizontalWeights() {
    std::vector<int> first(static_cast<std::size_t>(dw_)), count(static_cast<std::size_t>(dw_));
    std::vector<float> covered;
    taps_ = 1;
    for (int X = 0; X < dw_; ++X) {
      const std::int64_t left = std::int64_t{X} * sw_, right = left + sw_;
      const int x0 = static_cast<int>(left / dw_);
      first[X] = x0;
      int n = 0;
      for (int x = x0; x < sw_ && std::int64_t{x} * dw_ < right; ++x) {
        const std::int64_t overlap = std::min(right, (std::int64_t{x} + 1) * dw_) - std::max(left, std::int64_t{x} * dw_);
        covered.push_back(static_cast<float>(std::max<std::int64_t>(overlap, 0)) / static_cast<float>(sw_));
        ++n;
      }
      count[X] = n;
      taps_ = std::max(taps_, n);
    }
    taps_ = std::min(taps_, sw_);
    xStart_.resize(static_cast<std::size_t>(dw_));
    weights_.assign(static_cast<std::size_t>(dw_) * taps_, 0.0f);
    const float* w = covered.data();
    for (int X = 0; X < dw_; ++X) {
      // Near the right edge the window starts earlier; the pixels before the covered ones weigh +0.
      const int start = std::min(first[X], sw_ - taps_);
      xStart_[X] = start;
      for (int k = 0; k < count[X]; ++k) weights_[static_cast<std::size_t>(X) * taps_ + (first[X] - start) + k] = w[k];
      w += count[X];
    }
  }

  // Hands each destination pixel's sum over the current source row to `use` (X, sum), left to right, from `from`.
  template <class Use>
  void sumTaps(Use use, int from = 0) const {
    switch (taps_) {
      case 1: sumTaps<1>(use, from); break;
      case 2: sumTaps<2>(use, from); break;
      case 3: sumTaps<3>(use, from); break;
      case 4: sumTaps<4>(use, from); break;
      default: sumTaps<0>(use, from); break;
    }
  }
  template <int kTaps, class Use>
  void sumTaps(Use use, int from) const {
    const int n = kTaps > 0 ? kTaps : taps_;
    const Channels* __restrict in = srow_.data();
    const float* w = weights_.data() + static_cast<std::size_t>(from) * n;
    for (int X = from; X < dw_; ++X, w += n) {
      const Channels* p = in + xStart_[X];
      Channels sum{};
      if (alpha_) {
        // Colours weighted by alpha; the fourth lane sums the weights (alpha itself).
        for (int k = 0; k < n; ++k) {
          Channels c = p[k];
          const float wa = w[k] * c[3];
          c[3] = 1.0f;
          sum += wa * c;
        }
      } else {
        for (int k = 0; k < n; ++k) sum += w[k] * p[k];
        sum[3] = 1.0f;
      }
      use(X, sum);
    }
  }

  void convertRow(const std::uint8_t* src) {
    // Each source pixel converted once (most are covered by two destination pixels).
    Channels* __restrict in = srow_.data();
    int x = 0;
#if defined(HALCYRA_PIXELS_AVX2)
    if (hasAvx2()) x = convertRowAvx2(src, sw_, in);
#endif
#if defined(__SSE2__)
    // Four pixels widened together: the same values as channelsOf gives each.
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= sw_; x += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<std::size_t>(x) * 4));
      const __m128i low = _mm_unpacklo_epi8(four, zero), high = _mm_unpackhi_epi8(four, zero);
      in[x] = reinterpret_cast<Channels>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
      in[x + 1] = reinterpret_cast<Channels>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
      in[x + 2] = reinterpret_cast<Channels>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
      in[x + 3] = reinterpret_cast<Channels>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
    }
#endif
    for (; x < sw_; ++x) in[x] = channelsOf(src + static_cast<std::size_t>(x) * 4);
  }

  // A destination row still receiving source rows; its sums hold nothing until the first one (`fresh`).
  struct Pending {
    std::vector<Channels> sums;
    bool fresh = true;
  };
  Pending& accumulator(int i) {
    if (pending_.empty()) firstPending_ = i;
    while (firstPending_ + static_cast<int>(pending_.size()) <= i) {
      // Rows already emitted lend their buffers: no allocation per destination row.
      Pending fresh;
      if (!spare_.empty()) {
        fresh.sums = std::move(spare_.back());
        spare_.pop_back();
      }
      fresh.sums.resize(hrow_.size());
      pending_.push_back(std::move(fresh));
    }
    return pending_[static_cast<std::size_t>(i - firstPending_)];
  }

  void emitFirst() {
    if (pending_.front().fresh) std::fill(pending_.front().sums.begin(), pending_.front().sums.end(), Channels{});
    const std::vector<Channels>& acc = pending_.front().sums;
    // Upright rows are narrowed straight into the picture; turned ones go through a line first.
    std::uint8_t* const inPlace = placer_.rowInPlace(firstPending_);
    if (inPlace == nullptr) line_.resize(static_cast<std::size_t>(dw_) * 4);
    std::uint8_t* const line = inPlace != nullptr ? inPlace : line_.data();
    auto clamp8 = [](float v) {
      return static_cast<std::uint8_t>(v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<int>(v + 0.5f));
    };
    if (alpha_) {
      for (int X = 0; X < dw_; ++X) {
        const Channels a = acc[static_cast<std::size_t>(X)];
        std::uint8_t* o = line + static_cast<std::size_t>(X) * 4;
        // a[3] is the covered alpha (0..255); colours were weighted by alpha so transparent pixels do not bleed.
        if (a[3] > 0.0f) {
          o[blueFirst_ ? 2 : 0] = clamp8(a[0] / a[3]);
          o[1] = clamp8(a[1] / a[3]);
          o[blueFirst_ ? 0 : 2] = clamp8(a[2] / a[3]);
        } else {
          o[0] = o[1] = o[2] = 0;
        }
        o[3] = clamp8(a[3]);
      }
    } else {
      // clamp8 of each channel, four at once: clamped to [0, 255] first, then rounded half up (the same bytes).
      const Channels zero{}, top{255.0f, 255.0f, 255.0f, 255.0f}, half{0.5f, 0.5f, 0.5f, 0.5f};
      auto rounded = [&](Channels a) {
        if (blueFirst_) a = __builtin_shufflevector(a, a, 2, 1, 0, 3);
        a = a < zero ? zero : a;
        a = a > top ? top : a;
        a += half;
        a[3] = 255.0f;
        return a;
      };
      int X = 0;
#if defined(HALCYRA_PIXELS_AVX2)
      if (hasAvx2()) X = narrowOpaqueAvx2(acc.data(), dw_, blueFirst_, line);
#endif
#if defined(__SSE2__)
      // Four pixels narrowed together: the same clamps (the sums are finite, so min and max are the comparisons
      // above), the same rounding, truncation and exact packs as bytesOf; opaque alpha set as bytes.
      const __m128 low = _mm_setzero_ps(), high = _mm_set1_ps(255.0f), halfUp = _mm_set1_ps(0.5f);
      const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
      const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
      auto truncated = [&](Channels c) {
        __m128 a = reinterpret_cast<__m128>(c);
        if (blueFirst_) a = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(a, low), high), halfUp));
      };
      for (; X + 4 <= dw_; X += 4) {
        const Channels* a = &acc[static_cast<std::size_t>(X)];
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(truncated(a[0]), truncated(a[1])),
                                               _mm_packs_epi32(truncated(a[2]), truncated(a[3])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + static_cast<std::size_t>(X) * 4),
                         _mm_or_si128(_mm_and_si128(bytes, colours), alpha));
      }
#endif
      for (; X < dw_; ++X)
        std::memcpy(line + static_cast<std::size_t>(X) * 4, bytesOf(rounded(acc[static_cast<std::size_t>(X)])).b, 4);
    }
    if (inPlace != nullptr)
      placer_.placedInPlace();
    else
      placer_.place(firstPending_, line_.data());
    spare_.push_back(std::move(pending_.front().sums));
    pending_.pop_front();
    ++firstPending_;
  }

  const PixelSize target_;
  const int orientation_;
  const bool blueFirst_;
  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  bool alpha_ = false;
  std::vector<int> xStart_;    // the first source pixel each destination pixel sums
  std::vector<float> weights_;  // taps_ weights for each destination pixel
  int taps_ = 1;
  std::vector<Channels> hrow_;
  std::vector<Channels> srow_;  // the source row being read, as floats
  std::deque<Pending> pending_;  // destination rows still receiving source rows
  std::vector<std::vector<Channels>> spare_;   // buffers of emitted rows, for the next ones
  int firstPending_ = 0;
  int nextRow_ = 0;
  std::vector<std::uint8_t> line_;
  Placer placer_;
};

}  // namespace

bool zeroFilledPixels(std::vector<std::uint8_t>& pixels, std::size_t bytes) {
  try {
    std::vector<std::uint8_t> fresh;
    fresh.reserve(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A picture of many megabytes is written through at once: in 2 MiB pages its first touch costs a few dozen
    // faults instead of thousands, and reading it back misses the TLB far less. Advice only (the whole 2 MiB
    // pages inside the buffer); without huge pages nothing changes.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes >= 4 * kHuge) {
      const auto begin = reinterpret_cast<std::uintptr_t>(fresh.data());
      const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
      const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
      if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    fresh.assign(bytes, 0);
    pixels = std::move(fresh);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

namespace {

// The buffers recyclePixels() keeps (two: a photo's full picture and its view's copy, about a quarter of it, are
// let go at about the same time while paging), each with a count that tells its expiry which buffer it was set
// for. Never destroyed: an expiry may still run on a worker while the process ends.
constexpr std::size_t kRecycledMinBytes = std::size_t{8} << 20;
constexpr double kRecycledSeconds = 1.0;
constexpr std::size_t kRecycledSlots = 2;
struct Recycled {
  std::mutex mu;  // guards the members below
  std::vector<std::uint8_t> buffer[kRecycledSlots];
  std::uint64_t generation[kRecycledSlots] = {};
  std::uint64_t handedBack[kRecycledSlots] = {};  // when each was kept, in hand-backs (the oldest goes first)
  std::uint64_t handBacks = 0;
};
Recycled& recycled() {
  static Recycled* const kept = new Recycled();
  return *kept;
}

// A kept buffer of `bytes` or up to a quarter larger (the pages held beyond the picture stay few).
bool fits(const std::vector<std::uint8_t>& buffer, std::size_t bytes) {
  return buffer.capacity() >= bytes && buffer.capacity() - bytes <= bytes / 4;
}

}  // namespace

}  // namespace platform::imageio

namespace platform {

void recyclePixels(std::vector<std::uint8_t>&& pixels) {
  std::vector<std::uint8_t> dropped = std::move(pixels);  // freed outside the lock
  if (dropped.capacity() < imageio::kRecycledMinBytes) return;
  imageio::Recycled& r = imageio::recycled();
  std::uint64_t generation = 0;
  std::size_t slot = 0;
  {
    std::lock_guard lock(r.mu);
    // The slot of a buffer of about this size, else an empty one, else the one kept longest goes.
    auto near = [&](const std::vector<std::uint8_t>& kept) {
      const std::size_t big = std::max(kept.capacity(), dropped.capacity());
      const std::size_t small = std::min(kept.capacity(), dropped.capacity());
      return big - small <= small / 4;
    };
    std::size_t chosen = imageio::kRecycledSlots;
    for (std::size_t i = 0; i < imageio::kRecycledSlots && chosen == imageio::kRecycledSlots; ++i)
      if (r.buffer[i].capacity() > 0 && near(r.buffer[i])) chosen = i;
    for (std::size_t i = 0; i < imageio::kRecycledSlots && chosen == imageio::kRecycledSlots; ++i)
      if (r.buffer[i].capacity() == 0) chosen = i;
    for (std::size_t i = 0; i < imageio::kRecycledSlots && chosen == imageio::kRecycledSlots; ++i)
      if (r.handedBack[i] <= r.handedBack[(i + 1) % imageio::kRecycledSlots]) chosen = i;
    slot = chosen;
    std::swap(dropped, r.buffer[slot]);
    r.handedBack[slot] = ++r.handBacks;
    generation = ++r.generation[slot];
  }
  // Not taken within the moment, it goes: a viewer left alone holds no spare picture.
  DispatchQueue::global(QualityOfService::Background).after(imageio::kRecycledSeconds, [slot, generation] {
    imageio::Recycled& kept = imageio::recycled();
    std::vector<std::uint8_t> expired;
    std::lock_guard lock(kept.mu);
    if (generation == kept.generation[slot]) std::swap(expired, kept.buffer[slot]);
  });
}

}  // namespace platform

namespace platform::imageio {

namespace {

// `pixels` made `bytes` long for a caller that writes every byte before any is read: a kept buffer where its size
// fits (its old bytes stay until written over), a zero-filled one otherwise. False when memory runs out.
bool pixelsToOverwrite(std::vector<std::uint8_t>& pixels, std::size_t bytes) {
  if (bytes >= kRecycledMinBytes) {
    Recycled& r = recycled();
    std::vector<std::uint8_t> taken;
    {
      std::lock_guard lock(r.mu);
      for (std::size_t i = 0; i < kRecycledSlots; ++i) {
        if (fits(r.buffer[i], bytes)) {
          taken = std::move(r.buffer[i]);
          r.buffer[i] = {};
          ++r.generation[i];
          break;
        }
      }
    }
    if (taken.capacity() >= bytes) {
      taken.resize(bytes);  // within its capacity: no new buffer
      pixels = std::move(taken);
      return true;
    }
  }
  return zeroFilledPixels(pixels, bytes);
}

// A width x height bitmap whose pixels `fill` provides; nothing for a size out of bounds or when memory runs out.
std::optional<Bitmap> makeBitmap(int width, int height, bool (*fill)(std::vector<std::uint8_t>&, std::size_t)) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  if (pixels > kMaxBitmapPixels) return std::nullopt;
  Bitmap b;
  if (!fill(b.pixels, static_cast<std::size_t>(pixels) * 4)) return std::nullopt;
  b.width = width;
  b.height = height;
  return b;
}

}  // namespace

std::optional<Bitmap> allocateBitmap(int width, int height) { return makeBitmap(width, height, zeroFilledPixels); }

std::optional<Bitmap> bitmapToOverwrite(int width, int height) { return makeBitmap(width, height, pixelsToOverwrite); }

PixelSize orientedSize(int storedWidth, int storedHeight, int orientation) {
  if (orientation >= 5 && orientation <= 8) return {storedHeight, storedWidth};
  return {storedWidth, storedHeight};
}

std::optional<Bitmap> applyOrientation(Bitmap stored, int orientation) {
  orientation = normalOrientation(orientation);
  if (orientation == 1 || stored.isNull()) return stored;
  FullSink sink(orientation, nullptr);
  return feedBitmap(stored, sink);
}

std::unique_ptr<RowSink> makeFullSink(int orientation, Bitmap* halved) {
  return std::make_unique<FullSink>(orientation, halved);
}

void halveRows(const std::uint8_t* a, const std::uint8_t* b, int width, std::uint8_t* o) {
  // Two source pixels side by side are one 64-bit word; their channels are summed in 16-bit lanes (at most
  // 4 x 255), even bytes (red, blue) and odd bytes (green, alpha) apart.
  static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
  constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFull;
  int x = 0;
#if defined(HALCYRA_PIXELS_AVX2)
  if (hasAvx2()) x = halveRowsAvx2(a, b, width, o);
#endif
#if defined(__SSE2__)
  // Four source pixels of each row at a time, every channel widened to 16 bits: the same sums and rounding.
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  for (; x + 2 <= width / 2; x += 2) {
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * static_cast<std::size_t>(x)));
    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * static_cast<std::size_t>(x)));
    // Columns of pixels 0 and 1, then of pixels 2 and 3.
    const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    // Each pair's two columns added: output pixel 0's channels, then output pixel 1's.
    const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
    const __m128i means = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 4 * static_cast<std::size_t>(x)), _mm_packus_epi16(means, zero));
  }
#endif
  for (; x < width / 2; ++x) {
    std::uint64_t top, bottom;
    std::memcpy(&top, a + 8 * static_cast<std::size_t>(x), 8);
    std::memcpy(&bottom, b + 8 * static_cast<std::size_t>(x), 8);
    std::uint64_t even = (top & kLanes) + (bottom & kLanes);
    std::uint64_t odd = ((top >> 8) & kLanes) + ((bottom >> 8) & kLanes);
    even += even >> 32;  // the left pixel's lanes plus the right one's, in the low half
    odd += odd >> 32;
    const auto mean = [](std::uint64_t sum) {
      return static_cast<std::uint32_t>(((sum + 0x0002000200020002ull) >> 2) & 0x00FF00FFull);
    };
    const std::uint32_t pixel = mean(even) | (mean(odd) << 8);
    std::memcpy(o + 4 * static_cast<std::size_t>(x), &pixel, 4);
  }
}

std::unique_ptr<RowSink> makeResamplingSink(PixelSize uprightTarget, int orientation) {
  return std::make_unique<ResamplingSink>(uprightTarget, orientation);
}

std::optional<Bitmap> feedBitmap(const Bitmap& stored, RowSink& sink) {
  if (stored.isNull() || !sink.begin(stored.width, stored.height, stored.hasAlpha)) return std::nullopt;
  for (int y = 0; y < stored.height; ++y) sink.row(y, stored.pixel(0, y));
  return sink.finish();
}

std::optional<Bitmap> resampleBitmap(const Bitmap& upright, PixelSize target, ByteOrder order) {
  if (upright.width == target.width && upright.height == target.height) {
    if (order == ByteOrder::RGBA) return upright;
    Bitmap swapped = upright;
    for (std::size_t i = 0; i + 3 < swapped.pixels.size(); i += 4) std::swap(swapped.pixels[i], swapped.pixels[i + 2]);
    return swapped;
  }
  ResamplingSink sink(target, 1, order);
  return feedBitmap(upright, sink);
}

std::optional<Bitmap> resampleHalvedBitmap(const Bitmap& upright, PixelSize target, ByteOrder order) {
  if (upright.isNull() || upright.hasAlpha || upright.width % 2 != 0 || upright.height % 2 != 0)
    return std::nullopt;
  const int width = upright.width / 2, height = upright.height / 2;
  ResamplingSink sink(target, 1, order);
  if (!sink.begin(width, height, false)) return std::nullopt;
  std::vector<std::uint8_t> line;
  try {
    line.resize(static_cast<std::size_t>(width) * 4);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  for (int y = 0; y < height; ++y) {
    halveRows(upright.pixel(0, 2 * y), upright.pixel(0, 2 * y + 1), width * 2, line.data());
    sink.row(y, line.data());
  }
  return sink.finish();
}

std::optional<Bitmap> resampleBitmap(Bitmap&& upright, PixelSize target, ByteOrder order) {
  if (upright.isNull() || target.width <= 0 || target.height <= 0) return std::nullopt;
  if (upright.width == target.width && upright.height == target.height) {
    Bitmap same = std::move(upright);
    if (order == ByteOrder::BGRA)
      for (std::size_t i = 0; i + 3 < same.pixels.size(); i += 4) std::swap(same.pixels[i], same.pixels[i + 2]);
    return same;
  }
  // Written over the source only when the result keeps most of its buffer (the rest stays allocated with it).
  const std::uint64_t sourcePixels = std::uint64_t(upright.width) * std::uint64_t(upright.height);
  const std::uint64_t targetPixels = std::uint64_t(target.width) * std::uint64_t(target.height);
  if (target.width > upright.width || target.height > upright.height || 4 * targetPixels < 3 * sourcePixels) {
    auto result = resampleBitmap(static_cast<const Bitmap&>(upright), target, order);
    upright = Bitmap();
    return result;
  }
  const int width = upright.width, height = upright.height;
  const bool alpha = upright.hasAlpha;
  const std::size_t stride = upright.bytesPerRow();
  const std::uint8_t* rows = upright.pixels.data();  // stays valid: the buffer moves into the sink
  ResamplingSink sink(target, 1, order);
  const bool started = sink.beginInto(width, height, alpha, std::move(upright.pixels));
  upright = Bitmap();
  if (!started) return std::nullopt;
  for (int y = 0; y < height; ++y) sink.row(y, rows + static_cast<std::size_t>(y) * stride);
  return sink.finish();
}

}  // namespace platform::imageio
