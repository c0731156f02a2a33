// Devices: the ratio to the reference in the same run is what to compare, not the machine.
//
//   ./build/bin/bench_devices
// BM_DeviceBackup: a device backup (KyFileOperationDeviceSyncTask over the download manager and libgphoto2's
// "Directory Browse" driver) of 300 photos of 200 KB and 2 videos of 20 MB into a fresh folder; it reports
// "gphoto2_ms" (gphoto2 --camera "Directory Browse" --port disk:DIR -P into a fresh folder, measured just before)
// and "x_gphoto2" (goal: at most 1); "cpu_ms" is the backup's CPU time (all the process's threads, user and
// system), "gphoto2_cpu_ms" gphoto2's, and "x_gphoto2_cpu" their ratio; "mismatched" counts the camera's files that
// some backup lacks or holds with other bytes (must be 0). "disk_ms" is the time to write the camera's bytes as one
// file and flush it (its write-back started every 4 MB as it is written), measured just after the backups: no copy
// that makes its bytes durable ends sooner on this disk; "x_disk" is the backup's time over it, and "gphoto2_over_disk"
// gphoto2's (below 1: this disk cannot let any durable copy reach 1x gphoto2).
// BM_Grouping/<type>: the device page's root set for 50,000 files by month (5), size (2), type (3) and name (6);
// each reports "sort_ms" (std::sort of the same names with ICU's numeric collator) and "x_sort" (goal: at most 1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unicode/coll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"
#include "Lumarch/Components/DeviceManager/KyDeviceImageSet.h"
#include "Lumarch/Components/DeviceManager/KyFileOperationDeviceSyncTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "platform/capture/Camera.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User and system CPU time of this process (RUSAGE_SELF) or of its waited-for children, in ms.
double cpuMs(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto tvMs = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return tvMs(u.ru_utime) + tvMs(u.ru_stime);
}

fs::path scratch() {
  const char* t = std::getenv("TMPDIR");
  std::string tmpl = (fs::path(t && *t ? t : "/tmp") / "halcyra-bench-devices-XXXXXX").string();
  return ::mkdtemp(tmpl.data());
}

void writeBytes(const fs::path& p, std::size_t size, std::mt19937& rng, std::time_t mtime) {
  fs::create_directories(p.parent_path());
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  std::ofstream(p, std::ios::binary) << bytes;
  timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// Writes `bytes` of `rng`'s bytes to a new file at `p` through 1 MB writes, starting their write-back every 4 MB,
// and flushes it: the disk's own time for that many bytes (a copy's reading side is left out). -1 on a failure. The
// file stays until the fixture goes, so that freeing its blocks does not land in a timed backup.
double durableWriteMs(const fs::path& p, std::uint64_t bytes, std::mt19937& rng) {
  std::string block(1 << 20, '\0');
  for (auto& c : block) c = static_cast<char>(rng());
  const auto t0 = Clock::now();
  const int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = true;
  std::uint64_t done = 0, writtenBack = 0;
  while (ok && done < bytes) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - done));
    const ssize_t w = ::write(fd, block.data(), n);
    ok = w == static_cast<ssize_t>(n);
    done += n;
    if (done - writtenBack >= (4u << 20)) {
      ::sync_file_range(fd, static_cast<off64_t>(writtenBack), static_cast<off64_t>(done - writtenBack),
                        SYNC_FILE_RANGE_WRITE);
      writtenBack = done;
    }
  }
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  const double elapsed = ms(Clock::now() - t0);
  return ok ? elapsed : -1;
}

struct Ends : KyFileOperationSessionDelegate {
  std::atomic<int> done{0};
  void fileOperationSessionTaskDidBegan(KyFileOperationSession&, KyFileOperationTask&) override {}
  void fileOperationSessionTaskDidFinished(KyFileOperationSession&, KyFileOperationTask&) override { ++done; }
  void fileOperationSessionTaskDidCancelled(KyFileOperationSession&, KyFileOperationTask&) override { ++done; }
};

void BM_DeviceBackup(benchmark::State& state) {
  const fs::path root = scratch();
  const fs::path camera = root / "camera";
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i)
    writeBytes(camera / "DCIM/100BENCH" / ("IMG_" + std::to_string(1000 + i) + ".JPG"), 200 * 1024, rng,
               1546300800 + i * 86400);
  for (int i = 0; i < 2; ++i)
    writeBytes(camera / "DCIM/100BENCH" / ("MOV_" + std::to_string(i) + ".MOV"), 20 * 1024 * 1024, rng, 1556668800);

  // gphoto2's own copy of everything, in the same run.
  const fs::path g = root / "gphoto2";
  fs::create_directories(g);
  const std::string command = "cd '" + g.string() + "' && gphoto2 --camera 'Directory Browse' --port 'disk:" +
                              camera.string() + "' -P --quiet >/dev/null 2>&1";
  const double gc0 = cpuMs(RUSAGE_CHILDREN);
  const auto g0 = Clock::now();
  const int rc = std::system(command.c_str());
  const double gphotoMs = ms(Clock::now() - g0);
  const double gphotoCpuMs = cpuMs(RUSAGE_CHILDREN) - gc0;

  auto backend = platform::capture::makeGphoto2Backend({camera.string()});
  platform::Error error;
  auto connection = backend->open({"Directory Browse", "disk:" + camera.string()}, &error);
  if (!connection) {
    state.SkipWithError(("cannot open the camera: " + error.message).c_str());
    std::error_code ec;
    fs::remove_all(root, ec);  // 200 MB of fixture and gphoto2's copy
    return;
  }
  auto device = KyCameraDevice::create(backend, {"Directory Browse", "disk:" + camera.string()}, "BENCH", "bench",
                                       std::move(connection));
  device->requestOpenSession();
  // A camera listed in part would make a smaller backup and a ratio that flatters it.
  if (!platform::RunLoop::main().runUntil([&] { return device->mediaFiles().size() == 302; }, 60))
    return state.SkipWithError("the camera did not list its 302 files within 60 s");
  auto ends = std::make_shared<Ends>();
  KyFileOperationSessionConfiguration c;
  c.setQueue(platform::DispatchQueue::serial("bench.session"));
  c.setDelegateQueue(platform::DispatchQueue::main());
  auto session = KyFileOperationSession::sessionWithConfiguration(c, ends);
  int run = 0;
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const double c0 = cpuMs(RUSAGE_SELF);
    const auto t0 = Clock::now();
    const fs::path dest = root / ("backup" + std::to_string(run++));
    auto task = KyFileOperationDeviceSyncTask::create(session, device, device->mediaFiles(), dest.string());
    const int before = ends->done;
    task->resume();
    if (!platform::RunLoop::main().runUntil([&] { return ends->done == before + 1; }, 600))
      return state.SkipWithError("the backup did not end within 600 s");
    total += ms(Clock::now() - t0);
    cpu += cpuMs(RUSAGE_SELF) - c0;
  }
  std::uint64_t cameraBytes = 0;
  for (const auto& e : fs::directory_iterator(camera / "DCIM/100BENCH")) cameraBytes += e.file_size();
  const double diskMs = durableWriteMs(root / "disk-probe", cameraBytes, rng);
  state.counters["gphoto2_ms"] = rc == 0 ? gphotoMs : -1;
  if (state.iterations() > 0) state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
  if (rc == 0 && state.iterations() > 0) {
    state.counters["x_gphoto2"] = total / static_cast<double>(state.iterations()) / gphotoMs;
    state.counters["gphoto2_cpu_ms"] = gphotoCpuMs;
    state.counters["x_gphoto2_cpu"] = cpu / static_cast<double>(state.iterations()) / gphotoCpuMs;
  }
  if (diskMs > 0 && state.iterations() > 0) {
    state.counters["disk_ms"] = diskMs;
    state.counters["x_disk"] = total / static_cast<double>(state.iterations()) / diskMs;
    if (rc == 0) state.counters["gphoto2_over_disk"] = gphotoMs / diskMs;
  }
  state.counters["files"] = static_cast<double>(device->mediaFiles().size());
  // Every backup holds every camera file byte for byte (under its month folder, found by name: names are unique).
  auto bytesOf = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  int mismatched = 0;
  for (int r = 0; r < run; ++r) {
    std::map<std::string, fs::path> copies;
    for (const auto& e : fs::recursive_directory_iterator(root / ("backup" + std::to_string(r))))
      if (e.is_regular_file()) copies[e.path().filename().string()] = e.path();
    for (const auto& e : fs::directory_iterator(camera / "DCIM/100BENCH")) {
      const auto it = copies.find(e.path().filename().string());
      if (it == copies.end() || bytesOf(it->second) != bytesOf(e.path())) ++mismatched;
    }
  }
  state.counters["mismatched"] = mismatched;
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_DeviceBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

KyCameraDevice::Files& manyFiles() {
  static KyCameraDevice::Files files = [] {
    auto device = KyCameraDevice::create(nullptr, {"m", "p"}, "U", "bench", nullptr);
    std::mt19937 rng(11);
    const char* ext[] = {".JPG", ".png", ".heic", ".MOV", ".mp4", ".gif"};
    std::vector<platform::capture::FileEntry> entries;
    entries.reserve(50000);
    for (int i = 0; i < 50000; ++i)
      entries.push_back({"/DCIM/" + std::to_string(100 + i / 1000), "IMG_" + std::to_string(rng() % 100000) + ext[i % 6],
                         rng() % 40000000, platform::Date::fromTimeIntervalSince1970(1400000000.0 + rng() % 300000000),
                         ""});
    return device->makeFilesForTesting(entries);
  }();
  return files;
}

double icuSortMs() {
  std::vector<icu::UnicodeString> names;
  for (const auto& f : manyFiles()) names.push_back(icu::UnicodeString::fromUTF8(f->name()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  coll->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  coll->setStrength(icu::Collator::SECONDARY);
  const auto t0 = Clock::now();
  std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) {
    UErrorCode s = U_ZERO_ERROR;
    return coll->compare(a, b, s) == UCOL_LESS;
  });
  return ms(Clock::now() - t0);
}

void BM_Grouping(benchmark::State& state) {
  const auto& files = manyFiles();
  const double sortMs = icuSortMs();
  const auto t0 = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(KyDeviceImageSetFactory::buildImageSetWithModels(files, static_cast<unsigned>(state.range(0))));
  const double each = ms(Clock::now() - t0) / static_cast<double>(state.iterations());
  state.counters["sort_ms"] = sortMs;
  state.counters["x_sort"] = each / sortMs;
}
BENCHMARK(BM_Grouping)->Arg(5)->Arg(2)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
