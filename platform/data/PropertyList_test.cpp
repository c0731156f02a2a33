/*
 * Exercises the property list reader and writer from three sides: values written and read back,
 * byte sequences assembled by hand to be refused, and real files on disk. Damage cases come from
 * small builders that emit a header, objects, an offset table and a 32-byte trailer, so a test can
 * falsify one field and leave the rest sound. Table-driven tests pair an input with the expected
 * error code and name the row in failure output. The file tests share a fixture that gives each
 * test its own temporary folder. The last tests drive the reusable-buffer reader through a helper
 * that records the runs passed to its callback.
 */
#include "platform/data/PropertyList.h"

#include "platform/data/internal/BinaryPlist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The sizes are picked to cross encoding boundaries. 200 fits one byte but has its top bit set, so
// reading that byte as signed would give -56. 70000 needs more than two bytes, and the
// 300-character string and 1000-byte data have counts too large for one byte.
Value sampleDocument() {
  Value::Dictionary nested{{"empty array", Value(Value::Array{})}, {"empty dict", Value(Value::Dictionary{})}};
  return Value(Value::Dictionary{
      {"ascii", "plain text"},
      {"unicode", "照片 – café 📷"},  // CJK, Latin-1, and a character outside the BMP (a surrogate pair in UTF-16)
      {"long", std::string(300, 'x')},
      {"empty", ""},
      {"zero", 0},
      {"small", 200},
      {"medium", 70000},
      {"negative", -5},
      {"int64 min", std::numeric_limits<std::int64_t>::min()},
      {"int64 max", std::numeric_limits<std::int64_t>::max()},
      {"uint64 max", std::numeric_limits<std::uint64_t>::max()},
      {"real", 0.1},
      {"negative real", -1e300},
      {"true", true},
      {"false", false},
      {"date", Date::fromTimeIntervalSince1970(1700000000)},
      {"far past", Date::fromTimeIntervalSince1970(-2208988800)},    // 1900: outside 32-bit seconds of 2001
      {"far future", Date::fromTimeIntervalSince1970(4102444800)},   // 2100
      {"data", Data{0, 1, 2, 255}},
      {"big data", Data(1000, 7)},
      {"empty data", Data{}},
      {"array", Value(Value::Array{1, "two", 3.5, Value(Value::Array{Value(Value::Array{})})})},
      {"nested", Value(std::move(nested))},
      {"$dollar key", "kept"},
  });
}

TEST(PropertyListTest, RoundTripsEveryKindInBothFormats) {
  const Value doc = sampleDocument();
  for (auto format : {PlistFormat::Binary, PlistFormat::Xml}) {
    SCOPED_TRACE(format == PlistFormat::Binary ? "binary" : "xml");
    Error error;
    auto bytes = PropertyList::write(doc, format, &error);
    ASSERT_TRUE(bytes) << error.description();
    // Left unset because read fills it in; it is looked at only after the assertion that the read
    // succeeded.
    PlistFormat found;
    auto back = PropertyList::read(*bytes, &error, &found);
    ASSERT_TRUE(back) << error.description();
    EXPECT_EQ(found, format);
    EXPECT_EQ(*back, doc);
    // Unsigned values above INT64_MAX stay unsigned, and ordinary numbers come back signed.
    EXPECT_TRUE(back->valueForKey("uint64 max").isUnsignedInteger());
    // Value 200 is positive and would fit an unsigned type too, so this pins down that only the
    // size of the number, not its sign, makes it come back unsigned.
    EXPECT_FALSE(back->valueForKey("small").isUnsignedInteger());
  }
}

TEST(PropertyListTest, KeepsTextThatIsNotUtf8ByteForByteInBinaryForm) {
  // 0xE9 would open a three-byte UTF-8 sequence, but the '.' after it is no continuation byte, so
  // the text is invalid UTF-8. The dot also ends the hex escape, which would otherwise swallow any
  // hex digits that follow.
  const std::string latin1 = "caf\xe9.jpg";  // a file name from another encoding
  auto bytes = PropertyList::write(Value(latin1), PlistFormat::Binary);
  ASSERT_TRUE(bytes);
  auto back = PropertyList::read(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stringValue(), latin1);
}

TEST(PropertyListTest, ReadsXmlWrittenByOtherTools) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <!-- a comment with <dict> inside is not nesting -->
  <key>Name</key><string>a &amp; b</string>
  <key>Count</key><integer>-3</integer>
  <key>Big</key><integer>18446744073709551615</integer>
  <key>Ratio</key><real>2.5</real>
  <key>On</key><true/>
  <key>When</key><date>2020-01-02T03:04:05Z</date>
  <key>Bytes</key><data>AAEC</data>
  <key>List</key><array><string>x</string><dict/></array>
</dict>
</plist>
)";
  Error error;
  // The span covers exactly the characters of the string, without the terminating zero, so the
  // parser must stop by length.
  auto v = PropertyList::read(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()), &error);
  ASSERT_TRUE(v) << error.description();
  EXPECT_EQ(v->valueForKey("Name"), Value("a & b"));
  EXPECT_EQ(v->valueForKey("Count"), Value(-3));
  // 18446744073709551615 is 2^64 - 1, which a parser going through a signed 64-bit integer would
  // lose.
  EXPECT_EQ(v->valueForKey("Big"), Value(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(v->valueForKey("Ratio"), Value(2.5));
  EXPECT_EQ(v->valueForKey("On"), Value(true));
  // 1577836800 is the start of 2020 in UTC; one day (86400) and 03:04:05 (11045 seconds) more give
  // 1577934245. A parser that applied the local time zone would miss it.
  EXPECT_EQ(v->valueForKey("When"), Value(Date::fromTimeIntervalSince1970(1577934245)));
  // "AAEC" is four base64 digits of values 0, 0, 4 and 2, which join to the 24 bits of the bytes
  // 0, 1, 2.
  EXPECT_EQ(v->valueForKey("Bytes"), Value(Data{0, 1, 2}));
  EXPECT_EQ(v->valueForKey("List").at(1), Value(Value::Dictionary{}));
}

// Binary documents built by hand, for damage the writer never makes.
struct Doc {
  // Encoded objects, marker byte included, in reference order: the object at index 0 is the one a
  // reference of 0 names. Their contents are copied into the document unchecked.
  std::vector<Data> objects;
  std::uint8_t refSize = 1;
  std::uint8_t offsetSize = 4;
  std::uint64_t top = 0;
  // When set, these two replace the true object count and table position in the trailer only. The
  // table itself is still written correctly, so the trailer is the sole lie in the document.
  std::optional<std::uint64_t> countOverride;
  std::optional<std::uint64_t> tableOverride;

  Data build() const {
    Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
      // The offset is taken before the object is appended, so it points at the marker byte. The
      // first object lands at 8, just after the header.
      offsets.push_back(out.size());
      out.insert(out.end(), o.begin(), o.end());
    }
    const std::uint64_t table = out.size();
    // Appends the low n bytes of v with the most significant first, as the format stores its
    // numbers: put(0x0109, 2) appends 0x01, then 0x09. Higher bytes are dropped silently, so
    // offsetSize must be wide enough for the offsets.
    auto put = [&](std::uint64_t v, int n) {
      for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (auto o : offsets) put(o, offsetSize);
    // The trailer is 32 bytes: six unused, two widths, then three 8-byte numbers. Readers find it
    // by counting back from the end, so nothing may be appended after it.
    for (int i = 0; i < 6; ++i) out.push_back(0);
    out.push_back(offsetSize);
    out.push_back(refSize);
    put(countOverride.value_or(objects.size()), 8);
    put(top, 8);
    put(tableOverride.value_or(table), 8);
    return out;
  }
};

// A chain of `depth` one-element arrays, each object referring to the next (4-byte references).
Data deepChain(std::uint32_t depth) {
  Doc d;
  // A chain of 100000 objects has indexes beyond what one-byte or two-byte references can reach.
  d.refSize = 4;
  // Makes depth - 1 arrays, and the leaf below completes the count: depth 3 gives two arrays
  // around one simple value. Comparing i + 1 rather than depth - 1 keeps a depth of 0 from
  // wrapping round.
  for (std::uint32_t i = 0; i + 1 < depth; ++i) {
    const std::uint32_t next = i + 1;
    d.objects.push_back(Data{0xA1, static_cast<std::uint8_t>(next >> 24), static_cast<std::uint8_t>(next >> 16),
                             static_cast<std::uint8_t>(next >> 8), static_cast<std::uint8_t>(next)});
  }
  d.objects.push_back(Data{0x08});
  return d.build();
}

// Each array holds the next one twice: tiny on disk, 2^levels leaves when expanded.
Data exponentialTree(int levels) {
  // References keep their default width of one byte, so levels must not exceed 255. With 60 levels
  // the document has 61 objects and 465 bytes, yet stands for 2^60 leaves.
  Doc d;
  for (int i = 0; i < levels; ++i)
    d.objects.push_back(Data{0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
  d.objects.push_back(Data{0x09});
  return d.build();
}

TEST(PropertyListTest, RefusesDamagedOrHostileDocuments) {
  auto doc = [](std::vector<Data> objects) {
    Doc d;
    d.objects = std::move(objects);
    return d;
  };
  // The single object holds no references, so the refusal has to come from the width in the
  // trailer and not from following a reference.
  Doc badRefSize = doc({Data{0x09}});
  badRefSize.refSize = 3;
  Doc countTooLarge = doc({Data{0x09}});
  // 2^60 entries in a 45-byte document: a reader that reserved memory for the count before
  // comparing it with the bytes present would fail here.
  countTooLarge.countOverride = 1ull << 60;
  Doc tableOutside = doc({Data{0x09}});
  tableOutside.tableOverride = 1ull << 40;
  Doc topOutside = doc({Data{0x09}});
  topOutside.top = 5;
  const std::string deepXml = [] {
    std::string s = "<plist><array>";
    for (int i = 0; i < 100000; ++i) s += "<array>";
    return s + "<true/>";  // unterminated as well: the depth check comes first
  }();

  // Only the code varies by row; the domain is the same for the whole table and is checked in the
  // loop. In the rows, references are one byte: {0xD1, 1, 0} is a dictionary of one pair whose key
  // is object 1 and whose value is object 0, the dictionary itself.
  struct Row {
    const char* name;
    Data bytes;
    std::int64_t code;
  } rows[] = {
      {"empty", Data{}, kDataErrorMalformed},
      {"not a plist", dataFromString("hello"), kDataErrorMalformed},
      {"header only", dataFromString("bplist00"), kDataErrorMalformed},
      {"bad reference size", badRefSize.build(), kDataErrorMalformed},
      {"object count beyond the table", countTooLarge.build(), kDataErrorMalformed},
      {"offset table outside", tableOutside.build(), kDataErrorMalformed},
      {"top object outside", topOutside.build(), kDataErrorMalformed},
      {"reference out of range", doc({Data{0xA1, 9}}).build(), kDataErrorMalformed},
      {"array containing itself", doc({Data{0xA1, 0}}).build(), kDataErrorMalformed},
      {"dictionary cycle through a value", doc({Data{0xD1, 1, 0}, Data{0x51, 'k'}}).build(), kDataErrorMalformed},
      {"dictionary key not a string", doc({Data{0xD1, 1, 1}, Data{0x10, 1}}).build(), kDataErrorMalformed},
      {"huge element count", doc({Data{0xAF, 0x13, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}).build(),
       kDataErrorMalformed},
      {"string longer than the document", doc({Data{0x5F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}}).build(),
       kDataErrorMalformed},
      {"128-bit integer out of range", doc({Data{0x14, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}).build(),
       kDataErrorMalformed},
      {"truncated real", doc({Data{0x23, 1, 2}}).build(), kDataErrorMalformed},
      {"unknown marker", doc({Data{0x70}}).build(), kDataErrorMalformed},
      {"binary nesting beyond the limit", deepChain(100000), kDataErrorLimitExceeded},
      {"exponential expansion", exponentialTree(60), kDataErrorLimitExceeded},
      {"XML nesting beyond the limit", dataFromString(deepXml), kDataErrorLimitExceeded},
      {"XML that is not a plist", dataFromString("<html><body/></html>"), kDataErrorMalformed},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh error for each row, so that a read which failed without filling it in could not pass
    // on the previous row's code.
    Error error;
    EXPECT_FALSE(PropertyList::read(r.bytes, &error));
    EXPECT_EQ(error.domain, kDataErrorDomain);
    EXPECT_EQ(error.code, r.code) << error.message;
  }
  // Nesting up to the limit is fine.
  EXPECT_TRUE(PropertyList::read(deepChain(PlistLimits{}.maxDepth)));
}

TEST(PropertyListTest, SurvivesRandomDamageToAValidDocument) {
  const auto valid = *PropertyList::write(sampleDocument(), PlistFormat::Binary);
  // The fixed seed makes mt19937 yield the same numbers on each run, so a failing round can be
  // reproduced. Adding or reordering calls to rng changes every later document.
  std::mt19937 rng(1234);
  for (int i = 0; i < 3000; ++i) {
    Data bytes = valid;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Positions may repeat and a new byte may equal the old one, so some rounds change less than
    // the edit count suggests.
    for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    // About one document in eight is also cut short. The remainder is below the current size, so
    // this never grows the data, and it can leave nothing at all.
    if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
    Error error;
    auto v = PropertyList::read(bytes, &error);
    // Damage inside a string or number can still leave a valid document, so success is accepted. A
    // failure must explain itself.
    if (!v) {
      EXPECT_FALSE(error.message.empty());
    }
  }
}

TEST(PropertyListTest, ComparesShortRunsOfBytesWhereverTheyDiffer) {
  // Every length up to a few words, with a difference at each position: the word-wise comparison must see it
  // in the first word, the overlapping last word and the bytes between.
  const std::string base = "abcdefghijklmnopqrstuvwxyz0123";
  for (std::size_t n = 0; n <= base.size(); ++n) {
    // The copy puts equal bytes at a different address, so the comparison cannot succeed merely
    // because both pointers are the same. The temporary lives until the call has returned.
    EXPECT_TRUE(internal::sameBytes(base.data(), std::string(base).data(), n)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string other = base;
      // '#' does not occur in base, so the strings are sure to differ, and at < n keeps the
      // difference inside the compared range.
      other[at] = '#';
      EXPECT_FALSE(internal::sameBytes(base.data(), other.data(), n)) << n << " " << at;
    }
  }
}

TEST(PropertyListTest, ChecksEachObjectAgainstTheEndOfTheObjectArea) {
  // A document of one object (offsets and references one byte wide): the object must end before the offset
  // table, whether its size is in its marker, in a one-byte count after it, or in a longer count.
  auto document = [](std::vector<std::uint8_t> object) {
    Data d{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    d.insert(d.end(), object.begin(), object.end());
    // The table position is stored in one byte, so header and object together must stay below 256
    // bytes. The longest object here is 17 bytes, which puts the table at 25.
    const std::uint8_t table = static_cast<std::uint8_t>(d.size());
    d.push_back(8);  // the object's offset
    // The two ones side by side are the widths of offsets and references, and the next one is the
    // low byte of the object count. The top object is 0, and the last byte gives the table
    // position.
    const std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, table};
    d.insert(d.end(), std::begin(trailer), std::end(trailer));
    return d;
  };
  struct Row {
    const char* name;
    std::vector<std::uint8_t> object;
    bool ok;
    // The count is in the object's own units: two for UTF-16 text of four bytes, one for a
    // dictionary of one pair, eight bytes for a date. The start is a position in the whole
    // document: 8 header bytes and the marker give 9, and a one-byte count adds two more, giving
    // 11.
    std::uint64_t count, start;  // when ok
  } rows[] = {
      {"text sized by its marker", {0x53, 'a', 'b', 'c'}, true, 3, 9},
      {"text longer than the area", {0x55, 'a', 'b', 'c'}, false, 0, 0},
      {"text with a one-byte count", {0x5F, 0x10, 0x03, 'a', 'b', 'c'}, true, 3, 11},
      {"one-byte count past the area", {0x5F, 0x10, 0x05, 'a', 'b', 'c'}, false, 0, 0},
      {"two-byte count", {0x5F, 0x11, 0x00, 0x03, 'a', 'b', 'c'}, true, 3, 12},
      {"count marker cut off", {0x5F, 0x10}, false, 0, 0},
      {"count that is not an integer", {0x5F, 0x53, 0x03, 'a', 'b', 'c'}, false, 0, 0},
      {"UTF-16 text with a one-byte count", {0x6F, 0x10, 0x02, 0, 'a', 0, 'b'}, true, 2, 11},
      {"UTF-16 text one byte short", {0x6F, 0x10, 0x02, 0, 'a', 0}, false, 0, 0},
      {"array with a one-byte count", {0xAF, 0x10, 0x02, 0, 0}, true, 2, 11},
      {"dictionary one reference short", {0xDF, 0x10, 0x02, 0, 0, 0}, false, 0, 0},
      {"dictionary sized by its marker", {0xD1, 0, 0}, true, 1, 9},
      {"date", {0x33, 0, 0, 0, 0, 0, 0, 0, 0}, true, 8, 9},
      {"date cut short", {0x33, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0},
      {"true", {0x09}, true, 0, 9},
      {"unknown simple object", {0x0C}, false, 0, 0},
      {"integer of 16 bytes", {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true, 16, 9},
      {"integer of 32 bytes", {0x15, 0}, false, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Data d = document(r.object);
    internal::BplistView view;
    Error error;
    // Opening must succeed for the bad rows too, since their trailer and offset table are sound.
    // That pins the refusal on the object lookup.
    ASSERT_TRUE(view.open(d, &error)) << error.message;
    internal::BplistView::Object o;
    // The array and dictionary rows refer to object 0, which is themselves, and still count as
    // good: this call is expected to check extent, not cycles.
    ASSERT_EQ(view.object(0, &o), r.ok) << view.error().message;
    if (!r.ok) continue;
    EXPECT_EQ(o.count, r.count);
    EXPECT_EQ(o.start, r.start);
  }
}

TEST(PropertyListTest, RefusesToWriteValuesTheFormatCannotHold) {
  struct Row {
    const char* name;
    Value value;
    PlistFormat format;
  } rows[] = {
      {"null", Value(), PlistFormat::Binary},
      {"null inside an array", Value(Value::Array{1, Value()}), PlistFormat::Xml},
      {"UID in XML", Value(Value::Dictionary{{"u", Uid{3}}}), PlistFormat::Xml},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Error error;
    EXPECT_FALSE(PropertyList::write(r.value, r.format, &error));
    EXPECT_EQ(error.code, kDataErrorUnsupportedValue);
  }
  Value deep = 1;
  // 600 arrays around a number exceed the default depth limit of 512, so the writer has to stop
  // with the limit error instead of recursing on.
  for (int i = 0; i < 600; ++i) deep = Value(Value::Array{deep});
  Error error;
  EXPECT_FALSE(PropertyList::write(deep, PlistFormat::Binary, &error));
  EXPECT_EQ(error.code, kDataErrorLimitExceeded);
}

class PropertyListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "plist-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, hence the mutable string, and the name is
    // kept only after it has succeeded.
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PropertyListFileTest, ReplacesFilesWholeAndKeepsTheirPermissions) {
  const fs::path file = dir_ / "settings.plist";
  ASSERT_TRUE(PropertyList::writeFile(file, Value(Value::Dictionary{{"a", 1}}), PlistFormat::Binary));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ::chmod(file.c_str(), 0640);
  // The second write changes the format as well as the value, so the file is replaced by a
  // document of another kind while its mode has to survive.
  ASSERT_TRUE(PropertyList::writeFile(file, Value(Value::Dictionary{{"a", 2}}), PlistFormat::Xml));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(PropertyList::readFile(file)->valueForKey("a"), Value(2));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // A failed write (a null value) leaves the old document in place.
  EXPECT_FALSE(PropertyList::writeFile(file, Value(Value::Array{Value()}), PlistFormat::Binary));
  // Also shows that the failed binary write did not touch the XML document from the earlier step.
  EXPECT_EQ(PropertyList::readFile(file)->valueForKey("a"), Value(2));
}

TEST_F(PropertyListFileTest, ReportsMissingOversizedAndUnwritableFiles) {
  Error error;
  EXPECT_FALSE(PropertyList::readFile(dir_ / "missing.plist", &error));
  EXPECT_EQ(error.domain, Error::kPosixDomain);
  EXPECT_EQ(error.code, ENOENT);

  const fs::path big = dir_ / "big.plist";
  // The unnamed stream closes at the end of the statement, so the bytes are in the file before it
  // is read. Spaces are no property list, so the limit code expected below shows that size is
  // judged before content.
  std::ofstream(big) << std::string(2000, ' ');
  PlistLimits small;
  small.maxInputBytes = 1000;
  EXPECT_FALSE(PropertyList::readFile(big, &error, nullptr, small));
  EXPECT_EQ(error.code, kDataErrorLimitExceeded);

  EXPECT_FALSE(PropertyList::writeFile(dir_ / "no-such-folder" / "x.plist", Value(1), PlistFormat::Binary, &error));
  EXPECT_EQ(error.domain, Error::kPosixDomain);
  EXPECT_FALSE(PropertyList::readFile(dir_, &error));  // a folder is not a document
}

// Bytes that differ at every offset, so that a run read twice or out of order shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // i * 131 alone repeats every 256 bytes, which divides the run length, so all runs would look
  // alike. The i / 251 term shifts the pattern: offset 0 holds 0, while offset 262144, the start
  // of the second run, holds 20.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

// Reads `path` into `out`, gathering the runs handed over.
struct ChunkedRead {
  bool ok = false;
  std::string runs;
  std::size_t count = 0, longest = 0;
  Error error;
  // Does the read during construction, so the results are ready once the object exists. The
  // handler captures this and must copy the bytes it is given, because they are only lent for the
  // call.
  ChunkedRead(const fs::path& path, std::size_t maxBytes, Data& out) {
    ok = readWholeFileInto(
        path, maxBytes, out,
        [this](const std::uint8_t* bytes, std::size_t length) {
          runs.append(reinterpret_cast<const char*>(bytes), length);
          ++count;
          longest = std::max(longest, length);
        },
        &error);
  }
};

TEST_F(PropertyListFileTest, ReadsIntoAReusedBufferHandingOverEachRunInOrder) {
  // Sizes around the run length; the buffer starts empty, larger than the file (stale bytes) or smaller.
  const std::size_t run = kFileChunkBytes;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, run - 1, run, run + 1, 3 * run + 7}) {
    for (std::size_t before : {std::size_t{0}, std::size_t{10}, 4 * run}) {
      SCOPED_TRACE(testing::Message() << size << " bytes into a buffer of " << before);
      const std::string bytes = patterned(size);
      const fs::path file = dir_ / "photo.jpg";
      std::ofstream(file, std::ios::binary) << bytes;
      // The 0xEE filling makes leftovers visible: a read that failed to shrink a larger buffer, or
      // left a gap, would not compare equal to the file.
      Data out(before, 0xEE);
      const ChunkedRead read(file, 1u << 30, out);
      ASSERT_TRUE(read.ok);
      EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
      EXPECT_EQ(read.runs, bytes);
      EXPECT_LE(read.longest, run);
      // Rounds up: an empty file gives no call, run + 1 bytes give 2 and 3 * run + 7 give 4. This
      // demands full runs apart from the last.
      EXPECT_EQ(read.count, (size + run - 1) / run);
      EXPECT_EQ(readWholeFile(file, 1u << 30), out);
    }
  }

  // A buffer large enough is filled where it is: no new memory for the next, shorter file.
  Data out;
  std::ofstream(dir_ / "a", std::ios::binary) << patterned(2 * run);
  std::ofstream(dir_ / "b", std::ios::binary) << patterned(run + 3);
  ASSERT_TRUE(readWholeFileInto(dir_ / "a", 1u << 30, out));
  // Kept to compare addresses later; an unchanged address shows that the vector did not
  // reallocate.
  const std::uint8_t* const memory = out.data();
  ASSERT_TRUE(readWholeFileInto(dir_ / "b", 1u << 30, out));
  EXPECT_EQ(out.data(), memory);
  EXPECT_EQ(std::string(out.begin(), out.end()), patterned(run + 3));

  // One that must grow gets room to spare: the next file, a little longer again, fits where it is.
  std::ofstream(dir_ / "c", std::ios::binary) << patterned(4 * run);
  std::ofstream(dir_ / "d", std::ios::binary) << patterned(4 * run + run / 4);
  // The buffer has room for about two runs and is in use, so four runs force it to grow with an
  // eighth to spare: 1048576 bytes become room for 1179648. The next file has 1114112 and fits
  // without moving.
  ASSERT_TRUE(readWholeFileInto(dir_ / "c", 1u << 30, out));
  const std::uint8_t* const grown = out.data();
  ASSERT_TRUE(readWholeFileInto(dir_ / "d", 1u << 30, out));
  EXPECT_EQ(out.data(), grown);
  EXPECT_EQ(std::string(out.begin(), out.end()), patterned(4 * run + run / 4));
}

TEST_F(PropertyListFileTest, ReadsFilesLongerThanTheirStatusSaysWithinTheLimit) {
  // The kernel's files give a length of 0 and have bytes all the same: read until the end, within the limit.
  const fs::path cmdline = "/proc/self/cmdline";
  std::ifstream in(cmdline, std::ios::binary);
  // The extra parentheses round the first argument keep this from being parsed as a function
  // declaration.
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The refusals below use a limit of 2 bytes, so they mean something only if the command line is
  // longer than that.
  ASSERT_GT(expected.size(), 2u);
  for (std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 16}) {
    SCOPED_TRACE(before);
    Data out(before, 0xEE);
    const ChunkedRead read(cmdline, 1u << 20, out);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    EXPECT_EQ(read.runs, expected);
  }
  // Past the limit while being read: refused.
  Data out;
  // The reported length of 0 passes any check made up front, so the limit has to be enforced again
  // as bytes arrive. The runs are not checked, because the handler may have seen some before the
  // refusal.
  const ChunkedRead over(cmdline, 2, out);
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.error.domain, kDataErrorDomain);
  EXPECT_EQ(over.error.code, kDataErrorLimitExceeded);
  Error error;
  EXPECT_FALSE(readWholeFile(cmdline, 2, &error));
  EXPECT_EQ(error.code, kDataErrorLimitExceeded);
}

TEST_F(PropertyListFileTest, ReadIntoReportsMissingOversizedAndOtherFiles) {
  std::ofstream(dir_ / "big", std::ios::binary) << std::string(2000, 'x');
  ::mkfifo((dir_ / "pipe").c_str(), 0600);
  // Names are joined to the test folder, so "." is the folder itself. The file of 2000 bytes
  // exceeds the limit of 1000 passed below.
  const struct {
    const char* name;
    std::string domain;
    std::int64_t code;
  } cases[] = {
      {"missing", Error::kPosixDomain, ENOENT},
      {"big", kDataErrorDomain, kDataErrorLimitExceeded},
      {".", Error::kPosixDomain, EINVAL},     // a folder
      {"pipe", Error::kPosixDomain, EINVAL},  // never waited on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data out(10, 1);
    int runs = 0;
    Error error;
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that waited would hang the test instead of failing it.
    EXPECT_FALSE(readWholeFileInto(dir_ / c.name, 1000, out, [&runs](const std::uint8_t*, std::size_t) { ++runs; },
                                   &error));
    EXPECT_EQ(error.domain, c.domain);
    EXPECT_EQ(error.code, c.code);
    // Zero runs means the refusal came before any byte was handed over, even for the oversized
    // file, whose length is known from its status.
    EXPECT_EQ(runs, 0);
  }
}

}  // namespace
}  // namespace platform
