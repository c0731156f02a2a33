// Keyed archives and user defaults, per second.
//
// Archives: a record shaped like the stored (reduced) image record, about fifteen fields: strings, a file URL,
// integers, doubles, a date, a small data blob, the image property dictionary and one nested object (a place),
// encoded and decoded securely. Baseline: the same fields as a plain property-list dictionary, written and read
// through the same binary codec, which shows what the object layout and the class checks cost on top.
//
// User defaults: reads and coalesced writes of a private suite, writes of a shared ("group.*") suite, which go to
// the disk inside the setter, and a baseline of a mutex-guarded map.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/PropertyList.h"
#include "platform/data/UserDefaults.h"

namespace {

using platform::ArchiveClass;
using platform::Data;
using platform::Date;
using platform::Value;

// The nested object of a Record. Fields are found by key, so each key in encodeWithCoder must be
// spelled the same in initWithCoder.
class Place : public platform::Coding {
 public:
  std::string country, city, street;
  double latitude = 0, longitude = 0;

  // The same name is used to register the class in makeRecord and to ask for it in
  // Record::initWithCoder; the three have to agree.
  std::string className() const override { return "BenchPlace"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(platform::KeyedArchiver& c) const override {
    c.encodeString(country, "country");
    c.encodeString(city, "city");
    c.encodeString(street, "street");
    c.encodeDouble(latitude, "latitude");
    c.encodeDouble(longitude, "longitude");
  }
  bool initWithCoder(platform::KeyedUnarchiver& c) override {
    // A missing string becomes an empty one, so it doesn't make the decode fail.
    country = c.decodeString("country").value_or("");
    city = c.decodeString("city").value_or("");
    street = c.decodeString("street").value_or("");
    latitude = c.decodeDouble("latitude");
    longitude = c.decodeDouble("longitude");
    return true;
  }
};

// The archived record. Several keys differ from the member names: fileUrl is stored as "filePath",
// size as "imageSize", grade as "imageGrade" and created as "createdDateTime". plainRecord repeats
// the same fifteen keys, so a field added here belongs there as well.
class Record : public platform::Coding {
 public:
  std::string fileName, fileUrl, videoTime;
  std::uint64_t iNodeNumber = 0, nodeType = 0;
  std::int64_t usingFaceIndex = 0, grade = 0, size = 0;
  double width = 0, height = 0;
  bool external = false;
  // Optional because a record may have no date; encodeWithCoder then writes no key for it at all.
  std::optional<Date> created;
  Data blob;
  Value imageHeader;
  std::shared_ptr<Place> placeMark;

  std::string className() const override { return "BenchRecord"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(platform::KeyedArchiver& c) const override {
    c.encodeString(fileName, "fileName");
    // Goes through the URL call, not encodeString, and is therefore read back with decodeUrl.
    c.encodeUrl(fileUrl, "filePath");
    c.encodeUInt64(iNodeNumber, "iNodeNumber");
    c.encodeObject(placeMark, "placeMark");
    c.encodeDouble(width, "width");
    c.encodeDouble(height, "height");
    if (created) c.encodeDate(*created, "createdDateTime");
    c.encodeInt64(size, "imageSize");
    c.encodeInt64(grade, "imageGrade");
    c.encodeInt64(usingFaceIndex, "usingFaceIndex");
    c.encodeUInt64(nodeType, "nodeType");
    c.encodeObject(imageHeader, "imageHeader");
    c.encodeData(blob, "blob");
    c.encodeBool(external, "external");
    c.encodeString(videoTime, "videoTime");
  }
  bool initWithCoder(platform::KeyedUnarchiver& c) override {
    fileName = c.decodeString("fileName").value_or("");
    fileUrl = c.decodeUrl("filePath").value_or("");
    iNodeNumber = c.decodeUInt64("iNodeNumber");
    // States the expected type twice, as the C++ type and as the archived class name, so that only
    // a Place is accepted here.
    placeMark = c.decodeObjectOfClass<Place>("placeMark", "BenchPlace");
    width = c.decodeDouble("width");
    height = c.decodeDouble("height");
    created = c.decodeDate("createdDateTime");
    size = c.decodeInt64("imageSize");
    grade = c.decodeInt64("imageGrade");
    usingFaceIndex = c.decodeInt64("usingFaceIndex");
    nodeType = c.decodeUInt64("nodeType");
    // Secure decoding needs the classes of everything inside the dictionary, not just of the
    // dictionary itself: the header built in makeRecord holds numbers, strings, an array and
    // nested dictionaries. A value of some other kind added there needs its class in this list.
    imageHeader = c.decodeObjectOfClasses("imageHeader", {ArchiveClass::kDictionary, ArchiveClass::kNumber,
                                                          ArchiveClass::kString, ArchiveClass::kMutableArray,
                                                          ArchiveClass::kArray, ArchiveClass::kData});
    blob = c.decodeData("blob").value_or(Data{});
    external = c.decodeBool("external");
    videoTime = c.decodeString("videoTime").value_or("");
    return true;
  }
};

// Returns a new, filled record on each call. It also registers both classes, which has to happen
// before an archive is decoded, since decoding finds the class to create by its name.
std::shared_ptr<Record> makeRecord() {
  // The static initializer runs its lambda once, however many benchmarks call this function.
  static const bool registered = [] {
    platform::CodingRegistry::registerClass<Record>("BenchRecord");
    platform::CodingRegistry::registerClass<Place>("BenchPlace");
    return true;
  }();
  (void)registered;
  auto r = std::make_shared<Record>();
  r->fileName = "IMG_20230514_181233.JPG";
  r->fileUrl = "file:///home/user/Pictures/2023/05/IMG_20230514_181233.JPG";
  r->videoTime = "----";
  // Above the largest signed 64-bit value and 615 below the largest unsigned one, so it only
  // survives if the archive keeps it unsigned.
  r->iNodeNumber = 18446744073709551000ull;
  r->nodeType = 1;
  r->usingFaceIndex = 2;
  r->size = 4823112;
  r->width = 4032;
  r->height = 3024;
  r->created = Date::fromTimeIntervalSince1970(1684080753.5);
  r->blob = Data(256, 0x5A);
  // A mix of integers, doubles, strings, an array and two nested dictionaries, so that the codec
  // has to walk a small tree and not just a flat list.
  r->imageHeader = Value(Value::Dictionary{
      {"PixelWidth", 4032},
      {"PixelHeight", 3024},
      {"Orientation", 6},
      {"ColorModel", "RGB"},
      {"DPIWidth", 72},
      {"DPIHeight", 72},
      {"{Exif}", Value(Value::Dictionary{{"ExposureTime", 0.008}, {"FNumber", 1.8}, {"ISOSpeedRatings", Value(Value::Array{100})},
                                         {"DateTimeOriginal", "2023:05:14 18:12:33"}})},
      {"{GPS}", Value(Value::Dictionary{{"Latitude", 31.2304}, {"LatitudeRef", "N"}, {"Longitude", 121.4737},
                                        {"LongitudeRef", "E"}})},
  });
  r->placeMark = std::make_shared<Place>();
  // Text outside ASCII, so the codec's handling of such strings is measured too: these two
  // characters take six bytes in UTF-8.
  r->placeMark->country = "中国";
  r->placeMark->city = "上海市";
  r->placeMark->street = "南京东路";
  r->placeMark->latitude = 31.2304;
  r->placeMark->longitude = 121.4737;
  return r;
}

// The same fields as a plain dictionary.
Value plainRecord(const Record& r) {
  // Dereferences created and placeMark without a test, so both must be set; makeRecord sets them.
  return Value(Value::Dictionary{
      {"fileName", r.fileName},
      {"filePath", r.fileUrl},
      {"iNodeNumber", r.iNodeNumber},
      {"placeMark", Value(Value::Dictionary{{"country", r.placeMark->country}, {"city", r.placeMark->city},
                                            {"street", r.placeMark->street}, {"latitude", r.placeMark->latitude},
                                            {"longitude", r.placeMark->longitude}})},
      {"width", r.width},
      {"height", r.height},
      {"createdDateTime", *r.created},
      {"imageSize", r.size},
      {"imageGrade", r.grade},
      {"usingFaceIndex", r.usingFaceIndex},
      {"nodeType", r.nodeType},
      {"imageHeader", r.imageHeader},
      {"blob", r.blob},
      {"external", r.external},
      {"videoTime", r.videoTime},
  });
}

void BM_ArchiveEncode(benchmark::State& state) {
  // Built before the loop, so only the archiving is timed.
  const Value record(makeRecord());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto data = platform::KeyedArchiver::archivedData(record, true);
    // The record doesn't change between iterations, so the last size stands for all of them. It is
    // reported as a plain number, not as a rate.
    bytes = data->size();
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["archive_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ArchiveEncode);

void BM_ArchiveDecode(benchmark::State& state) {
  // Encoded once, outside the timing. The call to makeRecord matters here even when this benchmark
  // runs alone, because it registers the classes that the loop decodes.
  const Data data = *platform::KeyedArchiver::archivedData(Value(makeRecord()), true);
  for (auto _ : state) {
    auto r = platform::KeyedUnarchiver::unarchivedObjectOfClass<Record>(data, "BenchRecord");
    if (!r) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveDecode);

void BM_PlainPlistWrite_Baseline(benchmark::State& state) {
  // The conversion to a dictionary is done up front, so the loop times the binary writer alone.
  // Compare with BM_ArchiveEncode.
  const Value plain = plainRecord(*makeRecord());
  for (auto _ : state) {
    auto data = platform::PropertyList::write(plain, platform::PlistFormat::Binary);
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainPlistWrite_Baseline);

void BM_PlainPlistRead_Baseline(benchmark::State& state) {
  // The counterpart of BM_ArchiveDecode: the same fields, but the result is a generic value with
  // no objects to create.
  const Data data = *platform::PropertyList::write(plainRecord(*makeRecord()), platform::PlistFormat::Binary);
  for (auto _ : state) {
    auto v = platform::PropertyList::read(data);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainPlistRead_Baseline);

// Suites live in a private folder for the run.
const std::filesystem::path& benchConfigHome() {
  // A static initializer, so the folder is made and the environment variable set only once. Each
  // defaults benchmark calls this before it constructs its UserDefaults, so that the suite is
  // looked up in this folder and not in the user's real settings.
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-defaults-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why it gets the string's own
    // buffer. On failure the program stops before any benchmark could write to the real
    // configuration.
    if (!::mkdtemp(tmpl.data())) std::abort();
    ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

void BM_DefaultsGet(benchmark::State& state) {
  benchConfigHome();
  platform::UserDefaults d("com.bench.private");
  d.registerDefaults({{"Preference_DirectorySortKey", "relativePath"}});
  // Gives the timed key a stored value. The synchronize that follows brings the pending write to
  // an end before the loop, so that it doesn't run during the reads.
  d.setInteger(10, "Preference_ImageRowItemCount");
  (void)d.synchronize();
  std::int64_t sum = 0;
  for (auto _ : state) {
    sum += d.integerForKey("Preference_ImageRowItemCount");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultsGet);

void BM_DefaultsGetSharedSuite(benchmark::State& state) {
  benchConfigHome();
  platform::UserDefaults d("group.bench.shared");
  // A shared suite writes inside the setter, so no synchronize is needed before timing.
  d.setInteger(2, "KyPrefFaceClusterState");
  std::int64_t sum = 0;
  for (auto _ : state) {
    sum += d.integerForKey("KyPrefFaceClusterState");  // looks at the file's identity on every read
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultsGetSharedSuite);

void BM_DefaultsSet(benchmark::State& state) {
  benchConfigHome();
  platform::UserDefaults d("com.bench.private");
  std::int64_t i = 0;
  // The value grows each time, so no call sets what is already stored. The loop times the setter;
  // the synchronize that flushes the coalesced result comes after it.
  for (auto _ : state) d.setInteger(++i, "Preference_ImageRowItemCount");
  state.SetItemsProcessed(state.iterations());
  (void)d.synchronize();
}
BENCHMARK(BM_DefaultsSet);

void BM_DefaultsSetSharedSuite(benchmark::State& state) {
  benchConfigHome();
  platform::UserDefaults d("group.bench.shared");
  std::int64_t i = 0;
  for (auto _ : state) d.setInteger(++i, "KyPrefFaceClusterState");  // lock, merge, write, fsync, rename
  state.SetItemsProcessed(state.iterations());
}
// Much of the time goes into waiting for the disk, which CPU time leaves out; a rate based on CPU
// time would look far too high.
BENCHMARK(BM_DefaultsSetSharedSuite)->UseRealTime();

// The least a thread-shared settings read can cost: one lock and one map lookup, with no suites,
// defaults or files behind it.
void BM_LockedMapGet_Baseline(benchmark::State& state) {
  std::mutex mu;
  // std::less<> lets find() take a string_view directly, so no std::string is built for each
  // lookup.
  std::map<std::string, Value, std::less<>> map{{"Preference_ImageRowItemCount", 10}};
  std::int64_t sum = 0;
  for (auto _ : state) {
    std::lock_guard lock(mu);
    sum += map.find(std::string_view("Preference_ImageRowItemCount"))->second.int64Value();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockedMapGet_Baseline);

}  // namespace
