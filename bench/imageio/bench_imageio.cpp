// Image-property reading: the full property dictionary of camera JPEGs with EXIF and GPS, next to the plain way of
// getting only the EXIF block (Exiv2's own metadata read of the same files).
//   ./build/bin/bench_imageio --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/testsupport/Fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::imageio::testing;

constexpr int kFiles = 200;

// Made once per run in a private temporary folder, removed at exit.
struct Corpus {
  fs::path dir;
  std::vector<fs::path> files;
  Corpus() {
    std::string tmpl = (fs::temp_directory_path() / "bench-imageio-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    for (int i = 0; i < kFiles; ++i) {
      const fs::path p = dir / ("IMG_" + std::to_string(1000 + i) + ".JPG");
      writeJpeg(p, {.width = 1024, .height = 768, .components = 3, .dpi = 72});
      ExifSpec exif;
      exif.orientation = 1 + i % 8;
      exif.make = "Orvane";
      exif.model = "Bench";
      exif.dateTimeOriginal = "2024:05:01 12:00:00";
      exif.iso = 100 + i;
      exif.latitude = 30.0 + i * 0.01;
      exif.latitudeRef = "N";
      exif.longitude = 120.0 + i * 0.01;
      exif.longitudeRef = "E";
      exif.altitude = 10;
      exif.gpsTime = "08:09:10";
      writeExif(p, exif);
      files.push_back(p);
    }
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

void BM_ImagePropertiesOfCameraJpeg(benchmark::State& state) {
  const auto& files = corpus().files;
  std::size_t i = 0;
  for (auto _ : state) {
    auto props = platform::imagePropertiesAtPath(files[i++ % files.size()]);
    if (!props || props->size() < 5) state.SkipWithError("properties missing");
    benchmark::DoNotOptimize(props);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImagePropertiesOfCameraJpeg)->Unit(benchmark::kMicrosecond);

void BM_BaselineExiv2MetadataOnly(benchmark::State& state) {
  const auto& files = corpus().files;
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  std::size_t i = 0;
  for (auto _ : state) {
    auto image = Exiv2::ImageFactory::open(files[i++ % files.size()].string());
    image->readMetadata();
    benchmark::DoNotOptimize(image->exifData().count());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineExiv2MetadataOnly)->Unit(benchmark::kMicrosecond);

void BM_ImagePropertiesFourThreads(benchmark::State& state) {
  const auto& files = corpus().files;
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 50;
  for (auto _ : state) {
    auto props = platform::imagePropertiesAtPath(files[i++ % files.size()]);
    benchmark::DoNotOptimize(props);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImagePropertiesFourThreads)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
