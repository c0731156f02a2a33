/*
 * Stretches PCM by sending it through a small FFmpeg filter graph whose functions are looked up at
 * run time. configure() has to succeed first; push() then wraps the samples in a frame, feeds the
 * graph's source and drains its sink into ready_, and pull() copies from ready_ without touching
 * the graph. The function table is loaded once for the whole process and shared by all filters,
 * while the graph, the timestamp and the ready samples belong to one filter.
 */
#include "platform/audio/TempoFilter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/foundation/SharedLibrary.h"

// Two steps are needed because # does not expand its argument: the outer macro first turns
// LIBAVUTIL_VERSION_MAJOR into its number, the inner one quotes that number for the library's file
// name.
#define HALCYRA_TEMPO_STRING2(x) #x
#define HALCYRA_TEMPO_STRING(x) HALCYRA_TEMPO_STRING2(x)

namespace platform::audio {
namespace {

// Every function the filter calls, with the library that exports it.
#define HALCYRA_TEMPO_FUNCTIONS(X)        \
  X(avutil, av_frame_alloc)               \
  X(avutil, av_frame_free)                \
  X(avutil, av_frame_unref)               \
  X(avutil, av_frame_get_buffer)          \
  X(avutil, av_channel_layout_default)    \
  X(avfilter, avfilter_get_by_name)       \
  X(avfilter, avfilter_graph_alloc)       \
  X(avfilter, avfilter_graph_free)        \
  X(avfilter, avfilter_graph_create_filter) \
  X(avfilter, avfilter_link)              \
  X(avfilter, avfilter_graph_config)      \
  X(avfilter, av_buffersrc_add_frame_flags) \
  X(avfilter, av_buffersink_get_frame)

// One pointer per entry of the list above. decltype takes each type from the FFmpeg headers
// without referring to the symbol itself, so the calls are type-checked yet need no linking
// against the libraries.
struct Functions {
#define HALCYRA_TEMPO_MEMBER(library, name) decltype(&::name) name = nullptr;
  HALCYRA_TEMPO_FUNCTIONS(HALCYRA_TEMPO_MEMBER)
#undef HALCYRA_TEMPO_MEMBER
};

// functions stays null when loading failed, and error then holds the reason.
struct Loaded {
  std::unique_ptr<Functions> functions;
  std::string error;
};

// The static is initialized once, even with several threads calling, and a failure is remembered
// like a success: there is no second try in the same process. The result is never deleted, so it
// outlives filters destroyed at exit.
const Loaded& loaded() {
  static const Loaded* l = [] {
    auto* result = new Loaded;
    std::string error;
    const auto avutil =
        SharedLibrary::open("FFmpeg", "libavutil.so." HALCYRA_TEMPO_STRING(LIBAVUTIL_VERSION_MAJOR), &error);
    // libavfilter is tried only after libavutil has opened, so error still tells of the first
    // failure.
    const auto avfilter =
        avutil ? SharedLibrary::open("FFmpeg", "libavfilter.so." HALCYRA_TEMPO_STRING(LIBAVFILTER_VERSION_MAJOR), &error)
               : std::nullopt;
    if (!avutil || !avfilter) {
      result->error = error;
      return result;
    }
    auto f = std::make_unique<Functions>();
    bool ok = true;
// Once ok is false the && skips the remaining lookups, which leaves the first missing function's
// error in place.
#define HALCYRA_TEMPO_RESOLVE(library, name) ok = ok && library->resolve(#name, &f->name, &error);
    HALCYRA_TEMPO_FUNCTIONS(HALCYRA_TEMPO_RESOLVE)
#undef HALCYRA_TEMPO_RESOLVE
    if (ok && f->avfilter_get_by_name("atempo") == nullptr) {
      // FFmpeg's filters are chosen when it is built, so both libraries can load and still lack
      // this one.
      ok = false;
      error = "FFmpeg's atempo filter is missing";
    }
    if (ok) {
      result->functions = std::move(f);
    } else {
      result->error = error;
    }
    return result;
  }();
  return *l;
}

// Dereferences the table unchecked, so it may be called only after available() returned true. A
// Graph that holds anything is proof of that.
const Functions& fx() { return *loaded().functions; }

}  // namespace

// Owns the graph and one frame that drain() reuses. source and sink belong to the graph and are
// freed along with it, so they are not released separately.
struct TempoFilter::Graph {
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  AVFrame* frame = nullptr;
  ~Graph() {
    if (frame) fx().av_frame_free(&frame);
    if (graph) fx().avfilter_graph_free(&graph);
  }
};

// Defined here because unique_ptr<Graph> needs the complete Graph type to destroy it, and the
// header only declares it.
TempoFilter::TempoFilter() = default;
TempoFilter::~TempoFilter() = default;

bool TempoFilter::available(std::string* error) {
  const Loaded& l = loaded();
  if (!l.functions && error) *error = l.error;
  return l.functions != nullptr;
}

bool TempoFilter::isConfigured() const { return graph_ != nullptr; }

// The old state goes first, so a failed call leaves the filter unconfigured rather than running at
// the previous tempo; tempo_ keeps its old value then.
bool TempoFilter::configure(double tempo, std::string* error) {
  graph_.reset();
  ready_.clear();
  readyOffsetFrames_ = 0;
  pts_ = 0;
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(tempo >= 0.5 && tempo <= 2.0)) {
    if (error) *error = "tempo out of range";
    return false;
  }
  if (!available(error)) return false;
  const Functions& f = fx();
  // Held locally until all is built: each early return frees whatever was made so far.
  auto g = std::make_unique<Graph>();
  g->graph = f.avfilter_graph_alloc();
  g->frame = f.av_frame_alloc();
  if (!g->graph || !g->frame) {
    if (error) *error = "out of memory";
    return false;
  }
  // With a time base of 1/44100 a timestamp is simply a count of frames, which is how push()
  // advances pts_.
  const std::string sourceArgs = "time_base=1/" + std::to_string(kSampleRate) +
                                 ":sample_rate=" + std::to_string(kSampleRate) + ":sample_fmt=s16:channel_layout=stereo";
  char tempoArgs[64];
  std::snprintf(tempoArgs, sizeof tempoArgs, "tempo=%.4f", tempo);
  AVFilterContext* atempo = nullptr;
  AVFilterContext* format = nullptr;
  // The chain is abuffer, atempo, aformat, abuffersink. The && stops at the first failure, and the
  // links come before avfilter_graph_config, which checks the finished graph. aformat guarantees
  // interleaved 16-bit stereo at the sink, the layout drain() assumes when it reads data[0].
  const bool built =
      f.avfilter_graph_create_filter(&g->source, f.avfilter_get_by_name("abuffer"), "in", sourceArgs.c_str(), nullptr,
                                     g->graph) >= 0 &&
      f.avfilter_graph_create_filter(&atempo, f.avfilter_get_by_name("atempo"), "tempo", tempoArgs, nullptr,
                                     g->graph) >= 0 &&
      f.avfilter_graph_create_filter(&format, f.avfilter_get_by_name("aformat"), "format",
                                     "sample_fmts=s16:sample_rates=44100:channel_layouts=stereo", nullptr, g->graph) >= 0 &&
      f.avfilter_graph_create_filter(&g->sink, f.avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     g->graph) >= 0 &&
      f.avfilter_link(g->source, 0, atempo, 0) >= 0 && f.avfilter_link(atempo, 0, format, 0) >= 0 &&
      f.avfilter_link(format, 0, g->sink, 0) >= 0 && f.avfilter_graph_config(g->graph, nullptr) >= 0;
  if (!built) {
    if (error) *error = "the tempo filter cannot be built";
    return false;
  }
  graph_ = std::move(g);
  tempo_ = tempo;
  return true;
}

// Copies the samples, so the caller may reuse pcm afterwards. On false, pts_ has not moved.
bool TempoFilter::push(const std::int16_t* pcm, int frames) {
  if (!graph_ || frames <= 0) return false;
  const Functions& f = fx();
  AVFrame* frame = f.av_frame_alloc();
  if (!frame) return false;
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = kSampleRate;
  f.av_channel_layout_default(&frame->ch_layout, kChannels);
  frame->nb_samples = frames;
  frame->pts = pts_;
  // The buffer is sized from the format, layout and sample count, so those must be set before this
  // call.
  bool ok = f.av_frame_get_buffer(frame, 0) >= 0;
  if (ok) {
    std::memcpy(frame->data[0], pcm, static_cast<std::size_t>(frames) * kChannels * sizeof(std::int16_t));
    // Without flags the source takes over the frame's data reference when it succeeds; the
    // av_frame_free below then frees only the empty frame, or the data as well after a failure.
    ok = f.av_buffersrc_add_frame_flags(graph_->source, frame, 0) >= 0;
  }
  f.av_frame_free(&frame);
  if (!ok) return false;
  // Two pushes of 1024 frames are stamped 0 and 1024.
  pts_ += frames;
  drain();
  return true;
}

void TempoFilter::drain() {
  const Functions& f = fx();
  // Compact what was already pulled before appending more.
  if (readyOffsetFrames_ > 0) {
    // The offset counts frames and the vector samples: with 600 of 1000 frames pulled, 1200
    // samples are erased and 400 frames remain.
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(readyOffsetFrames_ * kChannels));
    readyOffsetFrames_ = 0;
  }
  // A negative result ends the loop; usually it means the graph wants more input before it can
  // give another frame.
  while (f.av_buffersink_get_frame(graph_->sink, graph_->frame) >= 0) {
    const auto* data = reinterpret_cast<const std::int16_t*>(graph_->frame->data[0]);
    ready_.insert(ready_.end(), data, data + static_cast<std::size_t>(graph_->frame->nb_samples) * kChannels);
    // The frame is reused, so its data must be released before the next fetch.
    f.av_frame_unref(graph_->frame);
  }
}

// Gives only what earlier pushes made ready. 0 can mean that atempo needs more input, not that the
// sound has ended. A negative maxFrames counts as 0.
int TempoFilter::pull(std::int16_t* out, int maxFrames) {
  const int take = static_cast<int>(std::min<std::size_t>(readyFrames(), static_cast<std::size_t>(std::max(0, maxFrames))));
  if (take <= 0) return 0;
  std::memcpy(out, ready_.data() + readyOffsetFrames_ * kChannels,
              static_cast<std::size_t>(take) * kChannels * sizeof(std::int16_t));
  // Only the offset moves here; the samples are erased in one go at the next push.
  readyOffsetFrames_ += static_cast<std::size_t>(take);
  return take;
}

// Rebuilds the graph, which discards the samples held inside atempo as well. If that fails the
// filter ends up unconfigured, which isConfigured() shows.
void TempoFilter::reset() {
  if (!graph_) return;
  const double tempo = tempo_;
  configure(tempo, nullptr);
}

}  // namespace platform::audio
