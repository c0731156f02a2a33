#include "crashreporter/kvt/KvtStream.h"

#include <gtest/gtest.h>

#include <functional>

namespace statrelay {
namespace {

std::string hex(const std::vector<std::uint8_t>& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> l) {
  std::vector<std::uint8_t> v;
  for (int x : l) v.push_back(static_cast<std::uint8_t>(x));
  return v;
}

struct Pair {
  std::int32_t a = 0;
  std::string b;
  void writeTo(KvtOutputStream& os) const {
    os.write(a, 0);
    os.write(b, 1);
  }
  void readFrom(KvtInputStream& is) {
    is.read(a, 0, true);
    is.read(b, 1, false);
  }
};

TEST(KvtStream, WritesTheNarrowestFormForEveryValue) {
  struct Row {
    const char* name;
    std::function<void(KvtOutputStream&)> write;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"int32 zero", [](auto& os) { os.write(std::int32_t{0}, 3); }, "3C"},
      {"int32 100", [](auto& os) { os.write(std::int32_t{100}, 1); }, "10 64"},
      {"int32 -1", [](auto& os) { os.write(std::int32_t{-1}, 4); }, "40 FF"},
      {"int32 300", [](auto& os) { os.write(std::int32_t{300}, 1); }, "11 01 2C"},
      {"int32 70000", [](auto& os) { os.write(std::int32_t{70000}, 2); }, "22 00 01 11 70"},
      {"int64 5e9", [](auto& os) { os.write(std::int64_t{5000000000}, 0); }, "03 00 00 00 01 2A 05 F2 00"},
      {"int8 at tag 20", [](auto& os) { os.write(std::int8_t{1}, 20); }, "F0 14 01"},
      {"int8 at tag 15", [](auto& os) { os.write(std::int8_t{7}, 15); }, "F0 0F 07"},
      {"string", [](auto& os) { os.write(std::string("abc"), 5); }, "56 03 61 62 63"},
      {"bytes", [](auto& os) { os.write(bytes({1, 2}), 7); }, "7D 00 00 02 01 02"},
      {"empty map", [](auto& os) { os.write(std::map<std::string, std::string>{}, 9); }, "98 0C"},
      {"false", [](auto& os) { os.write(false, 0); }, "0C"},
      {"struct", [](auto& os) { os.write(Pair{2, "x"}, 1); }, "1A 00 02 16 01 78 0B"},
  };
  for (const auto& r : rows) {
    KvtOutputStream os;
    r.write(os);
    EXPECT_EQ(hex(os.bytes()), r.expected) << r.name;
  }
}

TEST(KvtStream, StringsSwitchToTheLongFormAt256Bytes) {
  for (size_t n : {size_t{255}, size_t{256}}) {
    KvtOutputStream os;
    os.write(std::string(n, 'a'), 0);
    const auto b = os.bytes();
    EXPECT_EQ(b[0] & 0x0F, n < 256 ? kKvtString1 : kKvtString4) << n;
    KvtInputStream is(b);
    std::string back;
    is.read(back, 0, true);
    EXPECT_EQ(back.size(), n);
  }
}

TEST(KvtStream, RoundTripsIntegersAcrossWidths) {
  const std::int64_t values[] = {0, 1, -1, 127, -128, 128, 32767, -32769, 70000, INT32_MIN, INT32_MAX,
                                 std::int64_t{INT32_MAX} + 1, INT64_MIN, INT64_MAX};
  for (std::int64_t v : values) {
    KvtOutputStream os;
    os.write(v, 2);
    const auto b = os.bytes();
    KvtInputStream is(b);
    std::int64_t back = 12345;
    is.read(back, 2, true);
    EXPECT_EQ(back, v);
  }
  // A zero written as a 4-byte integer reads back as any wider kind.
  KvtOutputStream os;
  os.write(std::int32_t{0}, 0);
  const auto zero = os.bytes();
  KvtInputStream is(zero);
  std::int64_t wide = 9;
  is.read(wide, 0, true);
  EXPECT_EQ(wide, 0);
}

TEST(KvtStream, FindsFieldsByTagAndKeepsDefaultsOfAbsentOnes) {
  KvtOutputStream os;
  os.write(std::int32_t{11}, 1);
  os.write(std::int32_t{22}, 2);
  os.write(std::int32_t{55}, 5);
  const auto b = os.bytes();
  KvtInputStream is(b);
  std::int32_t v3 = -7, v5 = 0;
  is.read(v3, 3, false);
  EXPECT_EQ(v3, -7);
  std::uint8_t type = 0, tag = 0;
  is.readHead(type, tag);
  EXPECT_EQ(tag, 5);  // left on the first greater tag
  is.read(v5, 5, true);
  EXPECT_EQ(v5, 55);
  // A smaller tag than the current field reads as absent, and the end of the bytes ends a record.
  std::int32_t v6 = 3;
  testing::internal::CaptureStdout();
  is.read(v6, 6, false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("WARN: skipToTag '6' occur a KvtDecodeException"),
            std::string::npos);
  EXPECT_EQ(v6, 3);
}

TEST(KvtStream, ReportsEveryDecodeFaultWithItsMessage) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> input;
    std::function<void(KvtInputStream&)> read;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"required absent", bytes({0x10, 0x01}),
       [](auto& is) {
         std::int32_t v;
         is.read(v, 0, true);
       },
       "require field not exist, tag: 0"},
      {"required int8 absent", bytes({0x10, 0x01}),
       [](auto& is) {
         std::int8_t v;
         is.read(v, 0, true);
       },
       "require field not exist, tag: 0."},
      {"int8 mismatch", bytes({0x01, 0x00, 0x01}),
       [](auto& is) {
         std::int8_t v;
         is.read(v, 0, true);
       },
       "read 'Char' type mismatch, tag: 0, get type: 1."},
      {"int32 mismatch", bytes({0x06, 0x00}),
       [](auto& is) {
         std::int32_t v;
         is.read(v, 0, true);
       },
       "read 'Int32' type mismatch, tag: 0, get type: 6."},
      {"string mismatch", bytes({0x00, 0x05}),
       [](auto& is) {
         std::string v;
         is.read(v, 0, true);
       },
       "read 'string' type mismatch, tag: 0, get type: 0."},
      {"long string too long", bytes({0x07, 0x7F, 0xFF, 0xFF, 0xFF}),
       [](auto& is) {
         std::string v;
         is.read(v, 0, true);
       },
       "invalid string size, tag: 0, size: 2147483647"},
      {"string past the end", bytes({0x06, 0x09, 0x41}),
       [](auto& is) {
         std::string v;
         is.read(v, 0, true);
       },
       "buffer overflow when peekBuf, over 3."},
      {"negative map", bytes({0x08, 0x00, 0xFF}),
       [](auto& is) {
         std::map<std::string, std::string> v;
         is.read(v, 0, true);
       },
       "invalid map, tag: 0, size: -1"},
      {"map mismatch", bytes({0x09, 0x0C}),
       [](auto& is) {
         std::map<std::string, std::string> v;
         is.read(v, 0, true);
       },
       "read 'map' type mismatch, tag: 0, get type: 9."},
      {"bytes mismatch", bytes({0x06, 0x00}),
       [](auto& is) {
         std::vector<std::uint8_t> v;
         is.read(v, 0, true);
       },
       "type mismatch, tag: 0, type: 6"},
      {"bytes inner head", bytes({0x0D, 0x06, 0x0C}),
       [](auto& is) {
         std::vector<std::uint8_t> v;
         is.read(v, 0, true);
       },
       "type mismatch, tag: 0, type: 13, 6"},
      {"bytes negative", bytes({0x0D, 0x00, 0x00, 0xFE}),
       [](auto& is) {
         std::vector<std::uint8_t> v;
         is.read(v, 0, true);
       },
       "invalid size, tag: 0, type: 13, 0, size: -2"},
      {"bytes longer than input", bytes({0x0D, 0x00, 0x02, 0x7F, 0xFF, 0xFF, 0xFF}),
       [](auto& is) {
         std::vector<std::uint8_t> v;
         is.read(v, 0, true);
       },
       "buffer overflow when peekBuf, over 7."},
      {"list negative", bytes({0x09, 0x00, 0xFF}),
       [](auto& is) {
         std::vector<std::uint8_t> v;
         is.read(v, 0, true);
       },
       "invalid size, tag: 0, type: 9, size: -1"},
      {"struct mismatch", bytes({0x08, 0x0C}),
       [](auto& is) {
         Pair p;
         is.read(p, 0, true);
       },
       "read 'struct' type mismatch, tag: 0, get type: 8."},
      {"struct end is tag 0 inside a struct", bytes({0x0A, 0x0B}),
       [](auto& is) {
         Pair p;
         is.read(p, 0, true);
       },
       "read 'Int32' type mismatch, tag: 0, get type: 11."},
      {"skip unknown type", bytes({0x0E, 0x1C}),
       [](auto& is) { is.skipField(14); },
       "skipField with invalid type, type value:14."},
      {"skip bad simple list", bytes({0x06}),
       [](auto& is) { is.skipField(13); },
       "skipField with invalid type, type value: 13, 6."},
      {"skip past the end", bytes({0x06, 0x05}),
       [](auto& is) { is.skipField(7); },
       "buffer overflow when peekBuf, over 2."},
  };
  testing::internal::CaptureStdout();
  for (const auto& r : rows) {
    KvtInputStream is(r.input);
    try {
      r.read(is);
      ADD_FAILURE() << r.name << ": no exception";
    } catch (const KvtDecodeException& e) {
      EXPECT_STREQ(e.what(), r.message) << r.name;
    }
  }
  testing::internal::GetCapturedStdout();
}

TEST(KvtStream, ReadsCollectionsAndSkipsUnknownFields) {
  KvtOutputStream os;
  os.write(std::string("skip me"), 0);
  os.write(std::vector<std::string>{"a", "b"}, 1);
  os.write(Pair{9, "n"}, 2);
  os.write(std::map<std::string, std::string>{{"A9", "x"}, {"A1", "y"}}, 3);
  os.write(std::map<std::int32_t, std::vector<std::uint8_t>>{{530, bytes({1})}}, 4);
  os.write(std::int32_t{77}, 9);
  const auto b = os.bytes();
  KvtInputStream is(b);
  std::map<std::string, std::string> m;
  is.read(m, 3, true);  // skips a string, a list and a struct to get here
  EXPECT_EQ(m.begin()->first, "A1");
  std::map<std::int32_t, std::vector<std::uint8_t>> mb;
  is.read(mb, 4, true);
  EXPECT_EQ(mb.at(530), bytes({1}));
  std::int32_t last = 0;
  is.read(last, 9, true);
  EXPECT_EQ(last, 77);

  // A map with a repeated key keeps the first value; a byte sequence sent as a list of int8 decodes the same.
  const auto dup = bytes({0x08, 0x00, 0x02, 0x06, 0x01, 'k', 0x16, 0x01, '1', 0x06, 0x01, 'k', 0x16, 0x01, '2'});
  KvtInputStream dupIs(dup);
  dupIs.read(m, 0, true);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m["k"], "1");
  const auto asList = bytes({0x09, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02});
  KvtInputStream listIs(asList);
  std::vector<std::uint8_t> v;
  listIs.read(v, 0, true);
  EXPECT_EQ(v, bytes({1, 2}));
}

TEST(KvtStream, BoundsDeepNestingInsteadOfRecursingWithoutLimit) {
  std::vector<std::uint8_t> deep(100000, 0x0A);  // struct begin after struct begin
  KvtInputStream is(deep);
  testing::internal::CaptureStdout();
  std::int32_t v = 5;
  is.read(v, 1, false);  // skipToTag walks into the nesting and gives up cleanly
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(v, 5);
  KvtInputStream is2(deep);
  EXPECT_THROW(is2.skipField(kKvtStructBegin), KvtDecodeException);
}

TEST(KvtStream, WriterGrowsByDoublingAndKeepsItsBufferOnClear) {
  BufferWriter w;
  EXPECT_EQ(w.capacity(), 0u);
  w.append("abc", 3);
  EXPECT_EQ(w.capacity(), 6u);
  w.append("defg", 4);
  EXPECT_EQ(w.capacity(), 14u);
  w.clear();
  EXPECT_EQ(w.length(), 0u);
  EXPECT_EQ(w.capacity(), 14u);
}

}  // namespace
}  // namespace statrelay
