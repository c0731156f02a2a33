// Keyed archives checked against an independent reader and writer of binary property lists (libplist): over many
// generated records, libplist reads our archives as the same values our reader sees, and our unarchiver reads the
// archive as libplist lays it out (another object order, no shared strings, other reference widths) to the same
// record. Then the same archives with damaged bytes: the reader fails or succeeds, never reads outside them.
#include <plist/plist.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/PropertyList.h"

namespace platform {
namespace {

// A record shaped like the stored ones, with any plain value inside.
class Sample : public Coding {
 public:
  std::string name;
  std::int64_t count = 0;
  std::uint64_t inode = 0;
  double ratio = 0;
  bool flag = false;
  std::optional<Date> when;
  Data blob;
  std::string url;
  Value extra;
  std::shared_ptr<Sample> child;

  std::string className() const override { return "DiffSample"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(KeyedArchiver& c) const override {
    c.encodeString(name, "name");
    c.encodeInt64(count, "count");
    c.encodeUInt64(inode, "inode");
    c.encodeDouble(ratio, "ratio");
    c.encodeBool(flag, "flag");
    if (when) c.encodeDate(*when, "when");
    c.encodeData(blob, "blob");
    if (!url.empty()) c.encodeUrl(url, "url");
    c.encodeObject(extra, "extra");
    c.encodeObject(child, "child");
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    name = c.decodeString("name").value_or("");
    count = c.decodeInt64("count");
    inode = c.decodeUInt64("inode");
    ratio = c.decodeDouble("ratio");
    flag = c.decodeBool("flag");
    when = c.decodeDate("when");
    blob = c.decodeData("blob").value_or(Data{});
    url = c.decodeUrl("url").value_or("");
    extra = c.decodeObjectOfClasses("extra", {ArchiveClass::kDictionary, ArchiveClass::kArray, ArchiveClass::kString,
                                              ArchiveClass::kNumber, ArchiveClass::kData, ArchiveClass::kDate});
    child = c.decodeObjectOfClass<Sample>("child", "DiffSample");
    return true;
  }
  bool sameAs(const Sample& o) const {
    return name == o.name && count == o.count && inode == o.inode &&
           (ratio == o.ratio || (std::isnan(ratio) && std::isnan(o.ratio))) && flag == o.flag && when == o.when &&
           blob == o.blob && url == o.url && extra == o.extra && (child == nullptr) == (o.child == nullptr) &&
           (!child || child->sameAs(*o.child));
  }
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string text() {
    static const char* const kPieces[] = {"IMG_", "0042", ".JPG", "中国", "上海市", "📷", "é", " ", "$", "{GPS}",
                                          "a", "Latitude", "南京东路", "\xf0\x9f\x8c\x8a", "/home/user/Pictures/"};
    std::string s;
    const int n = pick(6);
    for (int i = 0; i < n; ++i) s += kPieces[pick(std::size(kPieces))];
    if (pick(8) == 0) s += std::string(20 + pick(40), 'x');  // longer than one marker can count
    return s;
  }
  std::int64_t integer() {
    static const std::int64_t kEdges[] = {0, 1, 14, 15, 255, 256, 65535, 65536, 4294967295ll, 4294967296ll, -1,
                                          -255, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()};
    if (pick(2) == 0) return kEdges[pick(std::size(kEdges))];
    return static_cast<std::int64_t>(rng_()) >> pick(60);
  }
  Value plain(int depth) {
    switch (pick(depth > 3 ? 6 : 8)) {
      case 0: return Value(text());
      case 1: return Value(integer());
      case 2: return Value(static_cast<double>(integer()) / 7.0);
      case 3: return Value(pick(2) == 0);
      case 4: {  // the picks in a fixed order (the order of a call's arguments is the compiler's choice)
        const auto byte = static_cast<std::uint8_t>(pick(256));
        const auto length = static_cast<std::size_t>(pick(40));
        return Value(Data(length, byte));
      }
      case 5: return Value(Date::fromTimeIntervalSince1970(static_cast<double>(pick(2000000000)) + 0.5));
      case 6: {
        Value::Array a;
        for (int i = 0, n = pick(18); i < n; ++i) a.push_back(plain(depth + 1));
        return Value(std::move(a));
      }
      default: {
        Value::Dictionary d;
        for (int i = 0, n = pick(18); i < n; ++i) {
          Value value = plain(depth + 1);
          d.insert_or_assign(text(), std::move(value));
        }
        return Value(std::move(d));
      }
    }
  }
  std::shared_ptr<Sample> sample(int depth = 0) {
    auto s = std::make_shared<Sample>();
    s->name = text();
    s->count = integer();
    s->inode = static_cast<std::uint64_t>(integer());
    s->ratio = static_cast<double>(integer()) / 3.0;
    s->flag = pick(2) == 0;
    if (pick(2) == 0) s->when = Date::fromTimeIntervalSince1970(static_cast<double>(pick(2000000000)));
    s->blob = Data(pick(30), 7);
    if (pick(2) == 0) s->url = "file://" + text();
    s->extra = plain(0);
    if (depth < 2 && pick(3) == 0) s->child = sample(depth + 1);
    return s;
  }

 private:
  int pick(std::size_t n) { return static_cast<int>(rng_() % n); }
  std::mt19937_64 rng_;
};

// libplist's reading of `bytes` written out again by libplist; nothing when it cannot read them.
std::optional<Data> throughLibplist(const Data& bytes) {
  plist_t tree = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &tree);
  if (tree == nullptr) return std::nullopt;
  char* out = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(tree, &out, &length);
  plist_free(tree);
  if (out == nullptr) return std::nullopt;
  Data copy(reinterpret_cast<const std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(out) + length);
  plist_to_bin_free(out);
  return copy;
}

class KeyedArchiveDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = CodingRegistry::registerClass<Sample>("DiffSample");
    (void)registered;
  }
};

TEST_F(KeyedArchiveDifferentialTest, LibplistAndOurReaderAgreeOnEveryArchive) {
  Generator gen(20261217);
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const auto record = gen.sample();
    Error error;
    const auto bytes = KeyedArchiver::archivedData(Value(record), true, &error);
    ASSERT_TRUE(bytes) << error.description();

    const auto relaid = throughLibplist(*bytes);
    ASSERT_TRUE(relaid) << "libplist cannot read the archive";
    const auto ours = PropertyList::read(*bytes);
    const auto theirs = PropertyList::read(*relaid);
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(*ours, *theirs) << "libplist reads other values from the archive";

    for (const Data* layout : {&*bytes, &*relaid}) {
      auto back = KeyedUnarchiver::unarchivedObjectOfClass<Sample>(*layout, "DiffSample", &error);
      ASSERT_TRUE(back) << error.description();
      EXPECT_TRUE(back->sameAs(*record)) << (layout == &*bytes ? "our layout" : "libplist's layout");
    }
  }
}

// Archives of generated records as the archiver wrote them, each as its length (4 bytes big-endian) then its bytes:
// the archiver must keep writing the same bytes for the same records (stored records and the other process
// depend on the exact layout). HALCYRA_WRITE_ARCHIVES=FILE writes the file afresh, for a deliberate format change.
TEST_F(KeyedArchiveDifferentialTest, GeneratedRecordsKeepTheBytesTheyWereStoredWith) {
  Generator gen(20261219);
  Data written;
  std::vector<Data> archives;
  for (int i = 0; i < 32; ++i) {
    const auto bytes = KeyedArchiver::archivedData(Value(gen.sample()), true);
    ASSERT_TRUE(bytes);
    const auto n = static_cast<std::uint32_t>(bytes->size());
    written.insert(written.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    written.insert(written.end(), bytes->begin(), bytes->end());
    archives.push_back(*bytes);
  }
  const auto path = std::filesystem::path(PLATFORM_DATA_TESTDATA) / "keyed-archives" / "generated.archives";
  if (const char* out = std::getenv("HALCYRA_WRITE_ARCHIVES")) {
    ASSERT_TRUE(writeFileAtomically(out, written));
  }
  const auto stored = readWholeFile(path, 4 << 20);
  ASSERT_TRUE(stored);
  std::size_t at = 0;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    ASSERT_LE(at + 4, stored->size());
    const std::size_t n = std::size_t{(*stored)[at]} << 24 | std::size_t{(*stored)[at + 1]} << 16 |
                          std::size_t{(*stored)[at + 2]} << 8 | (*stored)[at + 3];
    ASSERT_LE(at + 4 + n, stored->size());
    EXPECT_TRUE(std::equal(archives[i].begin(), archives[i].end(), stored->begin() + static_cast<std::ptrdiff_t>(at + 4),
                           stored->begin() + static_cast<std::ptrdiff_t>(at + 4 + n)))
        << "the archive's bytes changed";
    at += 4 + n;
  }
  EXPECT_EQ(at, stored->size());
}

TEST_F(KeyedArchiveDifferentialTest, DamagedArchivesFailOrDecodeButNeverReadOutside) {
  Generator gen(7);
  std::mt19937 rng(11);
  for (int i = 0; i < 60; ++i) {
    const Data valid = *KeyedArchiver::archivedData(Value(gen.sample()), true);
    // Every truncation of the first record; random damage to the others.
    if (i == 0) {
      for (std::size_t n = 0; n < valid.size(); ++n) {
        const Data cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(cut).isNull());
      }
      continue;
    }
    for (int round = 0; round < 100; ++round) {
      Data bytes = valid;
      for (int e = 0, n = 1 + static_cast<int>(rng() % 4); e < n; ++e)
        bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
      Error error;
      const Value out = KeyedUnarchiver::unarchiveObject(bytes, &error);
      // What decodes may be another entry than the root; break any cycle the damage made between samples.
      auto s = out.object<Sample>();
      for (int hops = 0; s && hops < 8; ++hops) s = std::exchange(s->child, nullptr);
    }
  }
}

}  // namespace
}  // namespace platform
