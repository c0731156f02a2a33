/*
 * Checks the contract of Value: how values order against each other, what the typed accessors give
 * on a mismatch, how long the results of lookups live, and how held objects compare. The ordering
 * test is a table of pairs run through one loop. The lifetime rules are checked twice, by static
 * assertions on return types and by a test that reads entries after the value they came from is
 * gone. The last test uses a small Coding subclass, Tag, so that equality and casts can be tried
 * on a held object.
 */
#include "platform/data/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/data/Coding.h"

namespace platform {
namespace {

TEST(ValueTest, NumbersCompareByValueAcrossKinds) {
  constexpr auto kMaxU = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kMinI = std::numeric_limits<std::int64_t>::min();
  // Converting this to double rounds it up to 2^63, so a comparison made in double would call it
  // equal to 9223372036854775808.0; the row below expects -1.
  constexpr auto kMaxI = std::numeric_limits<std::int64_t>::max();
  const double kNaN = std::nan("");
  struct Row {
    const char* name;
    Value a, b;
    int expected;  // sign of a.compare(b)
  } rows[] = {
      {"signed equals unsigned", Value(5), Value(5u), 0},
      {"integer equals integral real", Value(1), Value(1.0), 0},
      {"bool is not a number", Value(true), Value(1), -1},
      {"negative below any unsigned", Value(-1), Value(kMaxU), -1},
      {"unsigned max above int64 max", Value(kMaxU), Value(kMaxI), 1},
      {"int64 max below 2^63 as real", Value(kMaxI), Value(9223372036854775808.0), -1},
      {"int64 min equals -2^63 real", Value(kMinI), Value(-9223372036854775808.0), 0},
      {"fraction breaks a tie", Value(2), Value(2.5), -1},
      {"negative fraction", Value(-2), Value(-2.5), 1},
      {"NaN equals NaN", Value(kNaN), Value(kNaN), 0},
      {"NaN after numbers", Value(kNaN), Value(kMaxU), 1},
      {"numbers before strings", Value(kMaxU), Value("0"), -1},
      {"strings by bytes", Value("a"), Value("b"), -1},
      {"shorter array first", Value(Value::Array{1}), Value(Value::Array{1, 2}), -1},
      {"dictionaries by entries", Value(Value::Dictionary{{"a", 1}}), Value(Value::Dictionary{{"a", 2}}), -1},
      {"null first", Value(), Value(false), -1},
  };
  // Each pair is compared both ways round, so an ordering that holds in one direction only fails
  // here.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const int c = r.a.compare(r.b);
    // Reduces the result to -1, 0 or 1, so the test depends on the sign of compare() and not on
    // its size.
    EXPECT_EQ((c > 0) - (c < 0), r.expected);
    const int back = r.b.compare(r.a);
    EXPECT_EQ((back > 0) - (back < 0), -r.expected);
  }
}

TEST(ValueTest, TypedAccessorsGiveNothingOnMismatch) {
  const Value text("12");
  EXPECT_FALSE(text.asInt64());
  // The argument is the fallback: text is not parsed as a number, so "12" yields 7 and not 12.
  EXPECT_EQ(text.int64Value(7), 7);
  EXPECT_FALSE(Value(1).asBool());
  EXPECT_FALSE(Value(-1).asUInt64());
  // Integers convert between signed and unsigned only when the number fits; -1 above and this
  // maximum are the two ways it does not.
  EXPECT_FALSE(Value(std::numeric_limits<std::uint64_t>::max()).asInt64());
  EXPECT_EQ(Value(3).asDouble(), 3.0);
  EXPECT_FALSE(Value(3.5).asInt64());
  EXPECT_EQ(Value(3).stringValue("none"), "none");
  const Value emptyArray(Value::Array{});
  EXPECT_EQ(emptyArray.asDictionary(), nullptr);

  // Lookups into the wrong container, or past the end, give null rather than failing.
  const Value dict(Value::Dictionary{{"k", Value(Value::Array{"x"})}});
  EXPECT_TRUE(dict.valueForKey("missing").isNull());
  EXPECT_EQ(dict.valueForKey("k").at(0), Value("x"));
  EXPECT_TRUE(dict.valueForKey("k").at(1).isNull());
  EXPECT_TRUE(text.valueForKey("k").isNull());
  EXPECT_EQ(dict.size(), 1u);
}

// A value that lives only until the end of the statement that made it, as a getter returning by value gives.
Value Header() {
  return Value::Dictionary{{"ColorModel", "RGB"}, {"Layers", Value::Array{"a long layer name beyond any small-string buffer"}}};
}

// What a lookup on a temporary gives is a value of its own, never a reference into the destroyed temporary; the
// pointer accessors do not compile on one.
static_assert(std::is_same_v<decltype(Header().valueForKey("k")), Value>);
static_assert(std::is_same_v<decltype(Header().at(0)), Value>);
static_assert(std::is_same_v<decltype(std::declval<const Value&>().valueForKey("k")), const Value&>);
template <class V>
concept PointsInto = requires(V&& v) {
  // Forwarding keeps the value category of V, so PointsInto<Value> asks about a call on an rvalue
  // and PointsInto<Value&> about one on an lvalue.
  std::forward<V>(v).asString();
  std::forward<V>(v).asDictionary();
  std::forward<V>(v).asArray();
  std::forward<V>(v).asData();
};
static_assert(PointsInto<Value&> && PointsInto<const Value&>);
static_assert(!PointsInto<Value> && !PointsInto<const Value>);

TEST(ValueTest, LookupsOnATemporaryKeepTheirEntryAlive) {
  // Binding a returned Value to a const reference extends its life to the end of the test. That
  // would not help if the lookup returned a reference into the temporary.
  const auto& model = Header().valueForKey("ColorModel");
  const auto& layer = Header().valueForKey("Layers").at(0);
  const auto& missing = Header().valueForKey("missing");
  const auto& past = Header().valueForKey("Layers").at(1);
  std::vector<std::string> churn(64, std::string(100, 'x'));  // reuses freed memory if the entries were not kept
  EXPECT_EQ(model.stringValue(), "RGB");
  EXPECT_EQ(layer.stringValue(), "a long layer name beyond any small-string buffer");
  EXPECT_TRUE(missing.isNull());
  EXPECT_TRUE(past.isNull());
}

class Tag : public Coding {
 public:
  explicit Tag(int id = 0) : id_(id) {}
  std::string className() const override { return "ValueTestTag"; }
  void encodeWithCoder(KeyedArchiver&) const override {}
  bool initWithCoder(KeyedUnarchiver&) override { return true; }
  // A different Coding type makes the cast null and so compares unequal.
  bool isEqual(const Coding& other) const override {
    auto* t = dynamic_cast<const Tag*>(&other);
    return t && t->id_ == id_;
  }

 private:
  int id_;
};

TEST(ValueTest, ObjectsCompareThroughIsEqualAndCastByType) {
  const Value a(std::make_shared<Tag>(1)), b(std::make_shared<Tag>(1)), c(std::make_shared<Tag>(2));
  // The two are separate allocations with the same id, so equality cannot come from comparing
  // pointers.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_TRUE(a.object<Tag>());
  EXPECT_FALSE(Value("x").object<Tag>());
  EXPECT_TRUE(Value(std::shared_ptr<Tag>()).isNull());
}

}  // namespace
}  // namespace platform
