#include "platform/ui/ScaledImageBlend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <QThread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace {

// Weights carry 14 bits: the layers' and the background's shares of a pixel add up to exactly this.
constexpr int kOne = 1 << 14;
// Frames of at least this many pixels are split over up to this many threads, in chunks of rows.
constexpr int kSplitPixels = 256 * 256;
constexpr int kMaxThreads = 4;
constexpr int kChunkRows = 16;

// Where an image lands in the area, and which source columns its rows need.
struct Placed {
  const ScaledImagePlacement* p = nullptr;
  int x0 = 0, x1 = 0;  // covered columns [x0, x1) and rows [y0, y1) of the frame, within the area
  int y0 = 0, y1 = 0;
  int sourceX = 0;  // the first source column a row needs
  int span = 0;     // how many
  int alpha = 256;  // 0..256
  int scratch = 0;  // its PerImage
};

// A run of columns of a band with the images that cover it: per image where each column's source pair starts and
// its weights for the image's share of the pixel; the background's share is in `background`, rounding included.
struct Run {
  struct Layer {
    int image = 0;
    const std::int32_t* column = nullptr;
    const std::int16_t* weight = nullptr;
  };
  int x0 = 0, x1 = 0;
  int layerCount = 0;
  std::array<Layer, kMaxScaledImages> layers;
  std::int32_t background[4] = {};
};

// Rows [y0, y1) covered by the same images, with their runs.
struct Band {
  int y0 = 0, y1 = 0;
  std::array<int, kMaxScaledImages> images = {};
  int imageCount = 0;
  int firstRun = 0, runCount = 0;
};

}  // namespace

struct ScaledImageBlendBuffers::Scratch {
  // A layer's column weights for one share of the pixel: per covered column w0 four times, then w1 four times.
  struct Share {
    int share = -1;
    std::vector<std::int16_t> weight;
  };
  struct PerImage {
    std::vector<std::int32_t> column;  // per covered column: where its pair of source pixels starts in a row's pairs
    std::vector<std::uint16_t> right;  // per covered column: the right source pixel's weight, 0..255
    std::vector<Share> shares;
    int sharesUsed = 0;
  };
  std::array<PerImage, kMaxScaledImages> images;
  std::array<Placed, kMaxScaledImages> placed;
  std::vector<Band> bands;
  std::vector<Run> runs;
  // Per thread and image: the source row mixed vertically, pixel i and i + 1 by channel, 8 lanes a pixel.
  std::array<std::array<std::vector<std::int16_t>, kMaxScaledImages>, kMaxThreads> threadPairs;
};

ScaledImageBlendBuffers::ScaledImageBlendBuffers() : scratch_(std::make_unique<Scratch>()) {}
ScaledImageBlendBuffers::~ScaledImageBlendBuffers() = default;

namespace {

#if defined(__SSE2__)
// The aligned SSE2 loads and stores below rely on vectors' storage being 16-byte aligned.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);
#endif

// The first destination pixel whose centre lies at or after `edge`.
int firstCentreAtOrAfter(double edge) { return int(std::ceil(edge - 0.5)); }

// A source coordinate for a destination centre: the left (or top) pixel and the weight of the next one (0..255).
void sampleAt(double u, int size, int& index, int& weight) {
  u = std::clamp(u, 0.0, double(size - 1));
  index = int(u);
  weight = int(std::lround((u - index) * 256));
  if (weight == 256) {
    ++index;
    weight = 0;
  }
  if (index >= size - 1) {
    index = size - 1;
    weight = 0;
  }
}

// The source row mixed vertically (top · (256 − w) + bottom · w, rounded to 8 bits) as pairs: pairs[i] holds
// pixel i and pixel i + 1 interleaved by channel, 16 bits a lane, the last pixel repeated after it.
void mixRowsToPairs(const std::uint32_t* top, const std::uint32_t* bottom, int n, int w, std::int16_t* pairs) {
  const auto mixed = [&](int i, int c) {
    const unsigned a = (top[i] >> (8 * c)) & 0xff;
    const unsigned b = (bottom[i] >> (8 * c)) & 0xff;
    return std::int16_t((a * unsigned(256 - w) + b * unsigned(w) + 128) >> 8);
  };
  int i = 0;
#if defined(__SSE2__)
  // Blocks of four pixels give the pairs of their first three and the previous block's last.
  const __m128i zero = _mm_setzero_si128();
  const __m128i w1 = _mm_set1_epi16(std::int16_t(w));
  const __m128i w0 = _mm_set1_epi16(std::int16_t(256 - w));
  const __m128i half = _mm_set1_epi16(128);
  __m128i carry = zero;
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    __m128i lo = _mm_unpacklo_epi8(a, zero);
    __m128i hi = _mm_unpackhi_epi8(a, zero);
    if (w != 0) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
      lo = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(lo, w0), _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w1), half)),
          8);
      hi = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(hi, w0), _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w1), half)),
          8);
    }
    const __m128i lo1 = _mm_srli_si128(lo, 8);
    const __m128i hi1 = _mm_srli_si128(hi, 8);
    if (i > 0) _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8 * (i - 1)), _mm_unpacklo_epi16(carry, lo));
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8 * i), _mm_unpacklo_epi16(lo, lo1));
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8 * (i + 1)), _mm_unpacklo_epi16(lo1, hi));
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8 * (i + 2)), _mm_unpacklo_epi16(hi, hi1));
    carry = hi1;
  }
  if (i > 0) --i;  // the last block's last pair is still to make
#endif
  for (; i < n; ++i) {
    const int next = std::min(i + 1, n - 1);
    for (int c = 0; c < 4; ++c) {
      pairs[8 * i + 2 * c] = mixed(i, c);
      pairs[8 * i + 2 * c + 1] = mixed(next, c);
    }
  }
}

// One covering layer of a run of destination pixels: its source pairs, and per pixel where its pair starts and
// its weights.
struct RunLayer {
  const std::int16_t* pairs;
  const std::int32_t* column;
  const std::int16_t* weight;
};

// out[x] = background + Σ layers' weighted samples, for a run of n destination pixels covered by K layers.
template <int K>
void blendRun(std::uint32_t* out, int n, const RunLayer* layers, const std::int32_t* background) {
  // Local copies: the stores to `out` could otherwise alias the tables and force their pointers to be reloaded.
  const std::int16_t* pairs[K];
  const std::int32_t* column[K];
  const std::int16_t* weight[K];
  for (int k = 0; k < K; ++k) {
    pairs[k] = layers[k].pairs;
    column[k] = layers[k].column;
    weight[k] = layers[k].weight;
  }
  int x = 0;
#if defined(__SSE2__)
  const __m128i bg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(background));
  const auto sampleOf = [&](int at) {
    __m128i acc = bg;
    for (int k = 0; k < K; ++k) {
      const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs[k] + column[k][at]));
      const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(weight[k] + 8 * at));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(p, w));
    }
    return _mm_srai_epi32(acc, 14);
  };
  for (; x + 4 <= n; x += 4) {
    const __m128i a = _mm_packs_epi32(sampleOf(x), sampleOf(x + 1));
    const __m128i b = _mm_packs_epi32(sampleOf(x + 2), sampleOf(x + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
  }
  for (; x < n; ++x) {
    const __m128i a = _mm_packs_epi32(sampleOf(x), _mm_setzero_si128());
    out[x] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
  }
#else
  for (; x < n; ++x) {
    std::uint32_t pixel = 0;
    for (int c = 0; c < 4; ++c) {
      std::int32_t acc = background[c];
      for (int k = 0; k < K; ++k) {
        const std::int16_t* p = pairs[k] + column[k][x];
        const std::int16_t* w = weight[k] + 8 * x;
        acc += std::int32_t(p[2 * c]) * w[2 * c] + std::int32_t(p[2 * c + 1]) * w[2 * c + 1];
      }
      pixel |= std::uint32_t(std::clamp(acc >> 14, 0, 255)) << (8 * c);
    }
    out[x] = pixel;
  }
#endif
}

void fillRun(std::uint32_t* out, int n, std::uint32_t colour) { std::fill(out, out + n, colour); }

bool validPlacement(const ScaledImagePlacement& p) {
  return p.image && !p.image->isNull() && p.image->format() == QImage::Format_RGB32 && std::isfinite(p.left) &&
         std::isfinite(p.top) && std::isfinite(p.scaleX) && std::isfinite(p.scaleY) && p.scaleX > 0 &&
         p.scaleY > 0 && std::isfinite(p.opacity);
}

// Keeps the placement's frame coordinates well inside int, so covers and spans never overflow.
bool withinReach(const ScaledImagePlacement& p) {
  constexpr double kReach = 1 << 24;
  return std::abs(p.left) < kReach && std::abs(p.top) < kReach && p.image->width() * p.scaleX < kReach &&
         p.image->height() * p.scaleY < kReach;
}

// The weights of an image's covered columns for one share of the pixel, made once a frame.
const std::int16_t* weightsFor(ScaledImageBlendBuffers::Scratch::PerImage& s, int share) {
  for (int i = 0; i < s.sharesUsed; ++i) {
    if (s.shares[size_t(i)].share == share) return s.shares[size_t(i)].weight.data();
  }
  if (s.sharesUsed == int(s.shares.size())) s.shares.emplace_back();
  auto& made = s.shares[size_t(s.sharesUsed++)];
  made.share = share;
  made.weight.resize(s.right.size() * 8);
  for (size_t x = 0; x < s.right.size(); ++x) {
    const auto w1 = std::int16_t((int(s.right[x]) * share + 128) >> 8);
    const auto w0 = std::int16_t(share - w1);
    for (size_t c = 0; c < 4; ++c) {
      made.weight[8 * x + 2 * c] = w0;
      made.weight[8 * x + 2 * c + 1] = w1;
    }
  }
  return made.weight.data();
}

// The frame's rows [from, to), on one thread: each row mixes the source rows of the images that cover it, then
// blends its runs.
void paintRowRange(ScaledImageBlendBuffers::Scratch& scratch, uchar* bits, qsizetype bytesPerLine,
                   std::uint32_t background, int thread, int from, int to) {
  auto& pairs = scratch.threadPairs[size_t(thread)];
  size_t b = 0;
  for (int y = from; y < to; ++y) {
    while (b < scratch.bands.size() && scratch.bands[b].y1 <= y) ++b;
    if (b == scratch.bands.size()) break;
    const Band& band = scratch.bands[b];
    auto* out = reinterpret_cast<std::uint32_t*>(bits + bytesPerLine * y);
    for (int k = 0; k < band.imageCount; ++k) {
      const Placed& q = scratch.placed[size_t(band.images[size_t(k)])];
      const QImage& image = *q.p->image;
      int row = 0, weight = 0;
      sampleAt((y + 0.5 - q.p->top) / q.p->scaleY - 0.5, image.height(), row, weight);
      const auto* top = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row)) + q.sourceX;
      const auto* bottom =
          reinterpret_cast<const std::uint32_t*>(image.constScanLine(std::min(row + 1, image.height() - 1))) +
          q.sourceX;
      mixRowsToPairs(top, bottom, q.span, weight, pairs[size_t(q.scratch)].data());
    }
    for (int r = band.firstRun; r < band.firstRun + band.runCount; ++r) {
      const Run& run = scratch.runs[size_t(r)];
      std::array<RunLayer, kMaxScaledImages> layers;
      for (int k = 0; k < run.layerCount; ++k) {
        const auto& l = run.layers[size_t(k)];
        layers[size_t(k)] = {pairs[size_t(l.image)].data(), l.column, l.weight};
      }
      const int n = run.x1 - run.x0;
      switch (run.layerCount) {
        case 0: fillRun(out + run.x0, n, background); break;
        case 1: blendRun<1>(out + run.x0, n, layers.data(), run.background); break;
        case 2: blendRun<2>(out + run.x0, n, layers.data(), run.background); break;
        case 3: blendRun<3>(out + run.x0, n, layers.data(), run.background); break;
        default: blendRun<4>(out + run.x0, n, layers.data(), run.background); break;
      }
    }
  }
}

// The threads this process may run on at once (Qt reads the process's CPU affinity).
int idealThreads() { return std::max(1, QThread::idealThreadCount()); }

// Runs `rows(thread, from, to)` over [from, to) in chunks, on the calling thread (0) and `helpers` blocks of the
// high-priority global queue (1..helpers). Chunks are claimed, not assigned: a helper that starts late finds fewer
// (or none) left, so the caller never waits for a helper that has not begun, only for chunks being painted.
void runSplit(int from, int to, int helpers, const std::function<void(int, int, int)>& rows) {
  struct Job {
    std::atomic<int> next{0};
    int chunks = 0;
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
    const std::function<void(int, int, int)>* rows = nullptr;  // read only while chunks are left
    int from = 0, to = 0;
  };
  auto job = std::make_shared<Job>();
  job->chunks = (to - from + kChunkRows - 1) / kChunkRows;
  job->rows = &rows;
  job->from = from;
  job->to = to;
  const auto work = [](Job& j, int thread) {
    for (int c = j.next.fetch_add(1); c < j.chunks; c = j.next.fetch_add(1)) {
      const int y = j.from + c * kChunkRows;
      (*j.rows)(thread, y, std::min(y + kChunkRows, j.to));
      std::lock_guard<std::mutex> lock(j.mutex);
      if (++j.done == j.chunks) j.finished.notify_all();
    }
  };
  const DispatchQueue queue = DispatchQueue::global(kDispatchPriorityHigh);
  for (int h = 1; h <= helpers; ++h) queue.async([job, h, work] { work(*job, h); });
  work(*job, 0);
  std::unique_lock<std::mutex> lock(job->mutex);
  job->finished.wait(lock, [&] { return job->done == job->chunks; });
}

}  // namespace

bool blendScaledImages(QImage& frame, const QRect& area, std::uint32_t background,
                       const std::vector<ScaledImagePlacement>& images, ScaledImageBlendBuffers& buffers) {
  if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32_Premultiplied) return false;
  if ((background >> 24) != 0xff || images.size() > size_t(kMaxScaledImages)) return false;
  for (const auto& p : images) {
    if (!validPlacement(p) || !withinReach(p)) return false;
  }
  const QRect a = area.intersected(frame.rect());
  if (a.isEmpty()) return true;
  auto& scratch = buffers.scratch();

  // Each image's cover and columns; an opaque image that covers the whole area hides the background and
  // everything under it.
  auto& placed = scratch.placed;
  int count = 0;
  for (const auto& p : images) {
    Placed q;
    q.p = &p;
    q.alpha = int(std::lround(std::clamp(p.opacity, 0.0, 1.0) * 256));
    q.x0 = std::max(a.left(), firstCentreAtOrAfter(p.left));
    q.x1 = std::min(a.right() + 1, firstCentreAtOrAfter(p.left + p.image->width() * p.scaleX));
    q.y0 = std::max(a.top(), firstCentreAtOrAfter(p.top));
    q.y1 = std::min(a.bottom() + 1, firstCentreAtOrAfter(p.top + p.image->height() * p.scaleY));
    if (q.alpha == 0 || q.x0 >= q.x1 || q.y0 >= q.y1) continue;
    if (q.alpha == 256 && q.x0 == a.left() && q.x1 == a.right() + 1 && q.y0 == a.top() && q.y1 == a.bottom() + 1) {
      count = 0;
    }
    placed[size_t(count++)] = q;
  }
  for (int i = 0; i < count; ++i) {
    Placed& q = placed[size_t(i)];
    q.scratch = i;
    auto& s = scratch.images[size_t(i)];
    const int n = q.x1 - q.x0;
    const int w = q.p->image->width();
    s.column.resize(size_t(n));
    s.right.resize(size_t(n));
    s.sharesUsed = 0;
    for (int x = 0; x < n; ++x) {
      int index = 0, weight = 0;
      sampleAt((q.x0 + x + 0.5 - q.p->left) / q.p->scaleX - 0.5, w, index, weight);
      s.column[size_t(x)] = index;
      s.right[size_t(x)] = std::uint16_t(weight);
    }
    // Columns only grow from left to right: a row needs the source columns from the first to one past the last.
    q.sourceX = s.column.front();
    q.span = std::min(s.column.back() + 2, w) - q.sourceX;
    for (auto& c : s.column) c = 8 * (c - q.sourceX);
  }

  // Bands of rows covered by the same images, and in each the runs of columns covered by the same images with
  // the shares of the pixel, from the top layer down; what the layers leave is the background's.
  const std::int32_t backgroundLanes[4] = {std::int32_t(background & 0xff), std::int32_t((background >> 8) & 0xff),
                                           std::int32_t((background >> 16) & 0xff), 0xff};
  std::array<int, 2 * kMaxScaledImages + 2> rowEdges;
  int rowEdgeCount = 0;
  rowEdges[size_t(rowEdgeCount++)] = a.top();
  rowEdges[size_t(rowEdgeCount++)] = a.bottom() + 1;
  for (int i = 0; i < count; ++i) {
    rowEdges[size_t(rowEdgeCount++)] = placed[size_t(i)].y0;
    rowEdges[size_t(rowEdgeCount++)] = placed[size_t(i)].y1;
  }
  std::sort(rowEdges.begin(), rowEdges.begin() + rowEdgeCount);
  scratch.bands.clear();
  scratch.runs.clear();
  for (int b = 0; b + 1 < rowEdgeCount; ++b) {
    const int top = rowEdges[size_t(b)], bottom = rowEdges[size_t(b + 1)];
    if (top >= bottom) continue;
    Band band;
    band.y0 = top;
    band.y1 = bottom;
    band.firstRun = int(scratch.runs.size());
    std::array<int, 2 * kMaxScaledImages + 2> edges;
    int edgeCount = 0;
    edges[size_t(edgeCount++)] = a.left();
    edges[size_t(edgeCount++)] = a.right() + 1;
    for (int i = 0; i < count; ++i) {
      const Placed& q = placed[size_t(i)];
      if (top < q.y0 || top >= q.y1) continue;
      band.images[size_t(band.imageCount++)] = i;
      edges[size_t(edgeCount++)] = q.x0;
      edges[size_t(edgeCount++)] = q.x1;
    }
    std::sort(edges.begin(), edges.begin() + edgeCount);
    for (int e = 0; e + 1 < edgeCount; ++e) {
      const int from = edges[size_t(e)], to = edges[size_t(e + 1)];
      if (from >= to) continue;
      Run run;
      run.x0 = from;
      run.x1 = to;
      int left = kOne;
      for (int k = band.imageCount - 1; k >= 0 && left > 0; --k) {
        const Placed& q = placed[size_t(band.images[size_t(k)])];
        if (from < q.x0 || to > q.x1) continue;
        const int share = (left * q.alpha + 128) >> 8;
        left -= share;
        if (share == 0) continue;
        auto& s = scratch.images[size_t(q.scratch)];
        run.layers[size_t(run.layerCount)] = {q.scratch, s.column.data() + (from - q.x0),
                                              weightsFor(s, share) + 8 * (from - q.x0)};
        ++run.layerCount;
      }
      for (int c = 0; c < 4; ++c) run.background[c] = backgroundLanes[c] * left + kOne / 2;
      scratch.runs.push_back(run);
    }
    band.runCount = int(scratch.runs.size()) - band.firstRun;
    scratch.bands.push_back(band);
  }

  // Every row is its own work: split them over the cores the process may use, the calling thread among them.
  const int rows = a.height();
  const int helpers = rows * a.width() >= kSplitPixels ? std::min(idealThreads(), kMaxThreads) - 1 : 0;
  for (int t = 0; t <= helpers; ++t) {
    auto& pairs = scratch.threadPairs[size_t(t)];
    for (int i = 0; i < count; ++i) pairs[size_t(i)].resize(size_t(placed[size_t(i)].span) * 8);
  }
  uchar* bits = frame.bits();  // detaches here, once, on the calling thread
  const qsizetype bytesPerLine = frame.bytesPerLine();
  if (helpers <= 0) {
    paintRowRange(scratch, bits, bytesPerLine, background, 0, a.top(), a.bottom() + 1);
    return true;
  }
  runSplit(a.top(), a.bottom() + 1, helpers, [&](int thread, int from, int to) {
    paintRowRange(scratch, bits, bytesPerLine, background, thread, from, to);
  });
  return true;
}

}  // namespace platform
