// Thumbnails: 600-pixel thumbnails (decoded and stored as JPEG, as the thumbnail cache does) of generated 24 MP and
// 12 MP camera-like JPEGs, on one thread and on every thread, beside `vipsthumbnail --size 600` over the same files
// in the same run (skipped when libvips-tools is not installed), and both on one thread in the same iterations with
// their ratio ("x_vips_rate"); a RAW's embedded preview against its full decode;
// and the peak memory of paging through 50 MP images as the viewer does (screen picture, then the full bitmap).
//   ./build/bin/bench_imageio --benchmark_filter='Thumb|Vips|Raw|Paging' --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/testsupport/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// A camera-like JPEG (4:2:0, quality 90) with texture, so the entropy decoder has real work.
void writeCameraJpeg(const fs::path& path, int width, int height, unsigned seed) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  unsigned s = seed;
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      s = s * 1103515245u + 12345u;
      const int noise = static_cast<int>((s >> 16) & 31);
      row[x * 3] = static_cast<std::uint8_t>((x * 255 / width + noise) & 255);
      row[x * 3 + 1] = static_cast<std::uint8_t>((y * 255 / height + noise) & 255);
      row[x * 3 + 2] = static_cast<std::uint8_t>(((x ^ y) >> 3) + noise);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

struct Corpus {
  fs::path dir;
  std::vector<fs::path> mp24, mp12, mp50;
  fs::path raw;
  Corpus() {
    std::string tmpl = (fs::temp_directory_path() / "bench-thumbs-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    for (int i = 0; i < 6; ++i) {
      mp24.push_back(dir / ("24mp_" + std::to_string(i) + ".jpg"));
      writeCameraJpeg(mp24.back(), 6000, 4000, 1 + i);
      mp12.push_back(dir / ("12mp_" + std::to_string(i) + ".jpg"));
      writeCameraJpeg(mp12.back(), 4032, 3024, 100 + i);
    }
    for (int i = 0; i < 3; ++i) {
      mp50.push_back(dir / ("50mp_" + std::to_string(i) + ".jpg"));
      writeCameraJpeg(mp50.back(), 8688, 5792, 200 + i);
    }
    raw = dir / "camera.dng";
    std::string preview;
    {
      const fs::path p = dir / "preview.jpg";
      writeCameraJpeg(p, 1620, 1080, 7);
      std::FILE* f = std::fopen(p.c_str(), "rb");
      char buf[65536];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) preview.append(buf, n);
      std::fclose(f);
    }
    imageio::testing::writeDng(raw, 3000, 2000, preview, 1620, 1080, 1);
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Corpus& corpus() {
  static Corpus c;
  return c;
}

bool thumbnailAndStore(const fs::path& p) {
  auto reader = ImageReader::createWithPath(p);
  if (!reader) return false;
  auto thumb = reader->thumbnail({.maxPixelSize = 600});
  if (!thumb) return false;
  auto jpeg = ImageEncoder::jpeg(*thumb, 0.75);
  benchmark::DoNotOptimize(jpeg);
  return jpeg.has_value();
}

void thumbnails(benchmark::State& state, const std::vector<fs::path>& files) {
  std::size_t i = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) {
    if (!thumbnailAndStore(files[i++ % files.size()])) state.SkipWithError("thumbnail failed");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Thumb600_24MP(benchmark::State& state) { thumbnails(state, corpus().mp24); }
void BM_Thumb600_12MP(benchmark::State& state) { thumbnails(state, corpus().mp12); }
const int kThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
BENCHMARK(BM_Thumb600_24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(kThreads);
BENCHMARK(BM_Thumb600_12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(kThreads);

// vipsthumbnail over the same files: `processes` processes at once (one worker thread each), each over the whole
// list; the time per image is the run's wall time over the images made.
bool haveVips() { return std::system("command -v vipsthumbnail >/dev/null 2>&1") == 0; }

double runVips(const std::vector<fs::path>& files, int processes, const fs::path& out) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("VIPS_CONCURRENCY", "1", 1);
      std::vector<std::string> args = {"vipsthumbnail", "--size", "600", "-o",
                                       (out / ("p" + std::to_string(p) + "_%s.jpg[Q=75]")).string()};
      for (const auto& f : files) args.push_back(f.string());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("vipsthumbnail", argv.data());
      _exit(127);
    }
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ok) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void vips(benchmark::State& state, const std::vector<fs::path>& files) {
  if (!haveVips()) {
    state.SkipWithError("vipsthumbnail not installed (libvips-tools)");
    return;
  }
  const int processes = static_cast<int>(state.range(0));
  const fs::path out = corpus().dir / "vips";
  fs::create_directories(out);
  for (auto _ : state) {
    const double seconds = runVips(files, processes, out);
    if (seconds < 0) {
      state.SkipWithError("vipsthumbnail failed");
      break;
    }
    state.SetIterationTime(seconds / static_cast<double>(files.size() * processes));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["processes"] = processes;
}
void BM_Vips600_24MP(benchmark::State& state) { vips(state, corpus().mp24); }
void BM_Vips600_12MP(benchmark::State& state) { vips(state, corpus().mp12); }
BENCHMARK(BM_Vips600_24MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(1)->Arg(kThreads);
BENCHMARK(BM_Vips600_12MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(1)->Arg(kThreads);

// The goal's ratio (run it pinned to one core): each iteration makes the thumbnails of every file on one thread
// (timed), then runs one vipsthumbnail over the same files (untimed), so that load weighs on both sides alike.
// "x_vips_rate" is our rate over vipsthumbnail's (at least 2 is the goal).
void againstVips(benchmark::State& state, const std::vector<fs::path>& files) {
  if (!haveVips()) return state.SkipWithError("vipsthumbnail not installed (libvips-tools)");
  const fs::path out = corpus().dir / "vips_against";
  fs::create_directories(out);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& f : files)
      if (!thumbnailAndStore(f)) return state.SkipWithError("thumbnail failed");
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    const double seconds = runVips(files, 1, out);
    if (seconds < 0) return state.SkipWithError("vipsthumbnail failed");
    theirs += seconds;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
  if (ours > 0) state.counters["x_vips_rate"] = theirs / ours;
}
void BM_Thumb600AgainstVips_24MP(benchmark::State& state) { againstVips(state, corpus().mp24); }
void BM_Thumb600AgainstVips_12MP(benchmark::State& state) { againstVips(state, corpus().mp12); }
BENCHMARK(BM_Thumb600AgainstVips_24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Thumb600AgainstVips_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPreviewThumbnail(benchmark::State& state) {
  const fs::path raw = corpus().raw;  // made before the timing starts
  for (auto _ : state) {
    auto reader = ImageReader::createWithPath(raw);
    auto t = reader ? reader->thumbnail({.maxPixelSize = 600}) : std::nullopt;
    if (!t) state.SkipWithError("preview failed");
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_RawPreviewThumbnail)->Unit(benchmark::kMillisecond);

void BM_RawFullDecode(benchmark::State& state) {
  const fs::path raw = corpus().raw;
  for (auto _ : state) {
    auto reader = ImageReader::createWithPath(raw);
    auto b = reader ? reader->decode() : std::nullopt;
    if (!b) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_RawFullDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

// Paging through 50 MP photos as the viewer does: the screen-sized picture first, then the full bitmap; only the
// current image is held. Reports the process's peak resident size afterwards (it includes everything run before).
void BM_Paging50MP(benchmark::State& state) {
  const auto& files = corpus().mp50;
  std::optional<Bitmap> current;
  std::size_t i = 0;
  for (auto _ : state) {
    current.reset();
    auto reader = ImageReader::createWithPath(files[i++ % files.size()]);
    auto screen = reader ? reader->thumbnail({.maxPixelSize = 2560}) : std::nullopt;
    current = reader ? reader->decode() : std::nullopt;
    if (!screen || !current) state.SkipWithError("decode failed");
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["bitmap_MiB"] = 8688.0 * 5792 * 4 / (1024 * 1024);
}
BENCHMARK(BM_Paging50MP)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
