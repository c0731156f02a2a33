#include "Lumarch/Common/KyLRUCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/PropertyList.h"

using platform::Value;

namespace {

using Keys = std::vector<std::string>;

// The links both ways agree with the key order, and the tail ends the list.
void expectLinked(KyLRUCache& cache, const Keys& expected) {
  EXPECT_EQ(cache.keysInUseOrder(), expected);
  EXPECT_EQ(cache.size(), expected.size());
  // These are separate locked calls, so the picture is coherent only while no other thread changes
  // the cache.
  auto root = cache.rootNode();
  auto tail = cache.tailNode();
  if (expected.empty()) {
    EXPECT_FALSE(root);
    EXPECT_FALSE(tail);
    return;
  }
  // A failed assertion leaves only this helper, not the calling test; it stops here because the
  // lines below dereference both ends.
  ASSERT_TRUE(root && tail);
  EXPECT_EQ(root->key(), expected.front());
  EXPECT_EQ(tail->key(), expected.back());
  EXPECT_FALSE(tail->next());
  Keys backwards;
  // The tail is the least recent entry, so this walk collects keys in reverse and the comparison
  // flips them back. The key order above follows successor links only, so a wrong predecessor
  // shows up here alone.
  for (auto n = tail; n; n = n->prev()) backwards.push_back(n->key());
  EXPECT_EQ(Keys(backwards.rbegin(), backwards.rend()), expected) << "predecessor links";
}

}  // namespace

TEST(KyLRUCacheTest, EvictsTheLeastRecentlyUsed) {
  KyLRUCache big(20);
  // The insertion of k20 takes the size to 21, over the capacity of 20, and drops k0 from the
  // tail.
  for (int i = 0; i < 21; ++i) big.setObject(Value(i), "k" + std::to_string(i));
  EXPECT_TRUE(big.objectForKey("k0").isNull()) << "the first key, never looked up, is gone";
  for (int i = 1; i < 21; ++i) EXPECT_EQ(big.objectForKey("k" + std::to_string(i)), Value(i));
  EXPECT_EQ(big.size(), 20u);

  KyLRUCache cache(2);
  // Each row: the step, then the order it must leave (most recent first).
  const struct {
    const char* step;
    std::function<void()> run;
    Keys order;
  } steps[] = {
      {"insert A", [&] { cache.setObject(Value("a"), "A"); }, {"A"}},
      {"insert B", [&] { cache.setObject(Value("b"), "B"); }, {"B", "A"}},
      {"look up the tail A", [&] { EXPECT_EQ(cache.objectForKey("A"), Value("a")); }, {"A", "B"}},
      {"look up the head A", [&] { cache.objectForKey("A"); }, {"A", "B"}},
      {"insert C evicts B", [&] { cache.setObject(Value("c"), "C"); }, {"C", "A"}},
      {"re-insert A: new value, no eviction", [&] { cache.setObject(Value("a2"), "A"); }, {"A", "C"}},
      {"absent key changes nothing", [&] { EXPECT_TRUE(cache.objectForKey("B").isNull()); }, {"A", "C"}},
      {"null value stores nothing", [&] { cache.setObject(Value(), "D"); }, {"A", "C"}},
  };
  // The rows share one cache and run in sequence: each expected order assumes the rows before it
  // have run.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.run();
    expectLinked(cache, s.order);
  }
  EXPECT_EQ(cache.objectForKey("A"), Value("a2"));
  EXPECT_EQ(cache.rootNode()->description(), "\"a2\" \"c\" (null)");

  // With capacity 0 each new node is briefly both head and tail, then evicted at once. The second
  // insertion shows that the first left neither end pointing at a dropped node.
  KyLRUCache none(0);
  none.setObject(Value(1), "x");
  none.setObject(Value(2), "y");
  expectLinked(none, {});
}

TEST(KyLRUCacheTest, ArchiveKeepsEntriesAndOrder) {
  KyLRUCache cache(5);
  for (int i = 0; i < 7; ++i) cache.setObject(Value("v" + std::to_string(i)), "k" + std::to_string(i));
  // Seven insertions at capacity 5 leave k6 to k2. Looking up k3 moves it to the front, so the
  // archived order differs from the insertion order.
  cache.objectForKey("k3");
  const Keys order = cache.keysInUseOrder();
  ASSERT_EQ(order, (Keys{"k3", "k6", "k5", "k4", "k2"}));

  // The cache is a local variable, so this shared pointer has a deleter that does nothing; the
  // archiver needs a shared pointer but must not delete the object.
  auto cachePtr = std::shared_ptr<KyLRUCache>(&cache, [](KyLRUCache*) {});
  platform::Error error;
  auto data = platform::KeyedArchiver::archivedData(Value(cachePtr), false, &error);
  ASSERT_TRUE(data) << error.description();

  Value decoded = platform::KeyedUnarchiver::unarchiveObject(*data, &error);
  auto copy = decoded.object<KyLRUCache>();
  ASSERT_TRUE(copy) << error.description();
  EXPECT_EQ(copy->capacity(), 5u);
  expectLinked(*copy, order);
  // The lookup moves k2 from tail to head and makes k4 the tail, which needs the predecessor links
  // rebuilt while decoding. Adding k9 to the full cache then evicts k4.
  EXPECT_EQ(copy->objectForKey("k2"), Value("v2"));
  copy->setObject(Value("new"), "k9");
  expectLinked(*copy, {"k9", "k2", "k3", "k6", "k5"});
}

namespace {

// Writes a cache archive whose counts disagree with its list.
class DamagedCache : public platform::Coding {
 public:
  // Archived under the real cache's name, so reading the archive creates a KyLRUCache and runs its
  // checks, not this class.
  std::string className() const override { return KyLRUCache::kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override {
    auto a = KyLRUCacheNode::nodeWithValue(Value(1), "a");
    auto b = KyLRUCacheNode::nodeWithValue(Value(2), "b");
    a->setNext(b);
    if (cycle) b->setNext(a);
    coder.encodeUInt64(capacity, "kLRUCacheCapacityCoderKey");
    coder.encodeObject(Value(a), "kLRUCacheRootNodeCoderKey");
    coder.encodeObject(Value(b), "kLRUCacheTailNodeCoderKey");
    coder.encodeObject(Value(Value::Dictionary{{"a", Value(a)}, {"b", Value(b)}}), "kLRUCacheDictionaryCoderKey");
    coder.encodeUInt64(size, "kLRUCacheSizeCoderKey");
    // With the cycle on, a and b own each other; cutting the link after the last encode call lets
    // both be freed. Without it, b has no successor and nothing changes.
    b->setNext(nullptr);
  }
  bool initWithCoder(platform::KeyedUnarchiver&) override { return false; }
  std::uint64_t capacity = 5, size = 2;
  bool cycle = false;
};

}  // namespace

TEST(KyLRUCacheTest, InconsistentArchiveDecodesAsNull) {
  KyLRUCache::registerCodingClasses();
  // The consistent row shows that the hand-written layout is readable, so the others fail for the
  // reason they name: a size of 3 against a map of 2 entries, a size of 2 above a capacity of 1,
  // and a ring.
  const struct {
    const char* name;
    std::uint64_t capacity, size;
    bool cycle;
    bool accepted;
  } cases[] = {
      {"consistent", 5, 2, false, true},
      {"size above the list", 5, 3, false, false},
      {"over capacity", 1, 2, false, false},
      {"cyclic list", 5, 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto damaged = std::make_shared<DamagedCache>();
    damaged->capacity = c.capacity;
    damaged->size = c.size;
    damaged->cycle = c.cycle;
    auto data = platform::KeyedArchiver::archivedData(Value(damaged));
    ASSERT_TRUE(data);
    auto decoded = platform::KeyedUnarchiver::unarchiveObject(*data).object<KyLRUCache>();
    EXPECT_EQ(decoded != nullptr, c.accepted);
    if (decoded) expectLinked(*decoded, {"a", "b"});
  }
}

namespace {

// A value that counts its live instances, so that a test sees whether decoded objects were freed.
class LiveProbe : public platform::Coding {
 public:
  static inline std::atomic<int> live{0};
  LiveProbe() { ++live; }
  ~LiveProbe() override { --live; }
  std::string className() const override { return "KyLRUCacheTestProbe"; }
  void encodeWithCoder(platform::KeyedArchiver&) const override {}
  // Reads nothing, so an archive entry with only a class reference is enough to make a probe.
  bool initWithCoder(platform::KeyedUnarchiver&) override { return true; }
};

// A keyed archive written by hand: `objects` follow the "$null" entry (so the first of them is entry 1, the root).
platform::Data handBuiltArchive(Value::Array objects) {
  objects.insert(objects.begin(), Value("$null"));
  const Value archive(Value::Dictionary{{"$archiver", "NSKeyedArchiver"},
                                        {"$version", 100000},
                                        {"$top", Value(Value::Dictionary{{"root", Value(platform::Uid{1})}})},
                                        {"$objects", Value(std::move(objects))}});
  return *platform::PropertyList::write(archive, platform::PlistFormat::Binary);
}

// The arguments are entry numbers: nodeEntry(4, 2, 3) takes its value from entry 4, its successor
// from entry 2 and its class from entry 3. Key and predecessor point at entry 0, "$null", since a
// node needs only a value to decode.
Value nodeEntry(std::uint64_t value, std::uint64_t next, std::uint64_t classRef) {
  using platform::Uid;
  return Value(Value::Dictionary{{"$class", Value(Uid{classRef})},
                                 {"kLRUCacheNodeValueKey", Value(Uid{value})},
                                 {"kLRUCacheNodeKey", Value(Uid{0})},
                                 {"kLRUCacheNodeNext", Value(Uid{next})},
                                 {"kLRUCacheNodePrev", Value(Uid{0})}});
}

Value classEntry(const char* name) {
  return Value(Value::Dictionary{{"$classname", name}, {"$classes", Value(Value::Array{name, "NSObject"})}});
}

}  // namespace

TEST(KyLRUCacheTest, CyclicArchiveIsRefusedAndFreesWhatItMade) {
  KyLRUCache::registerCodingClasses();
  platform::CodingRegistry::registerClass<LiveProbe>("KyLRUCacheTestProbe");
  using platform::Uid;
  // Entries: 1, 2 nodes; 3 the node class; 4 a probe; 5 the probe's class; 6 a value array.
  const Value probe(Value::Dictionary{{"$class", Value(Uid{5})}});
  // Entry 2 is unreferenced in the first and third cases and just keeps the numbering equal. In
  // the third, array entry 6 lists the probe and node 1 itself, so the node would own itself
  // through its value.
  const struct {
    const char* name;
    Value::Array objects;
  } cases[] = {
      {"a node that is its own successor", {nodeEntry(4, 1, 3), nodeEntry(4, 0, 3), classEntry("KyLRUCacheNode"),
                                            probe, classEntry("KyLRUCacheTestProbe")}},
      {"two nodes that follow each other", {nodeEntry(4, 2, 3), nodeEntry(4, 1, 3), classEntry("KyLRUCacheNode"),
                                            probe, classEntry("KyLRUCacheTestProbe")}},
      {"a node whose value holds the node", {nodeEntry(6, 0, 3), nodeEntry(4, 0, 3), classEntry("KyLRUCacheNode"),
                                             probe, classEntry("KyLRUCacheTestProbe"),
                                             Value(Value::Dictionary{{"$class", Value(Uid{7})},
                                                                     {"NS.objects", Value(Value::Array{Uid{4}, Uid{1}})}}),
                                             classEntry("NSArray")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      platform::Error error;
      // The result goes out of scope before the count is read, so only a leaked object could still
      // hold a probe.
      const Value decoded = platform::KeyedUnarchiver::unarchiveObject(handBuiltArchive(c.objects), &error);
      EXPECT_TRUE(decoded.isNull());
    }
    EXPECT_EQ(LiveProbe::live.load(), 0) << "every decoded object is freed";
  }
  // The same layout without the cycle decodes (and is freed when dropped).
  {
    // Shows that the refusals above come from the links and not from a malformed table.
    const Value decoded = platform::KeyedUnarchiver::unarchiveObject(handBuiltArchive(
        {nodeEntry(4, 2, 3), nodeEntry(4, 0, 3), classEntry("KyLRUCacheNode"), probe, classEntry("KyLRUCacheTestProbe")}));
    auto node = decoded.object<KyLRUCacheNode>();
    ASSERT_TRUE(node && node->next());
    EXPECT_EQ(LiveProbe::live.load(), 1) << "one probe, shared by both nodes";
  }
  EXPECT_EQ(LiveProbe::live.load(), 0);
}

TEST(KyLRUCacheTest, ManyThreadsKeepItConsistent) {
  KyLRUCache cache(16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 600; ++i) {
        // Since 7 and 40 share no factor, each thread visits all 40 keys every 40 steps, and t
        // shifts its start. With room for 16, evictions go on throughout.
        const std::string key = "k" + std::to_string((i * 7 + t) % 40);
        if (i % 3 == 0) {
          const Value v = cache.objectForKey(key);
          // Null is a valid answer: the key may not be stored yet or may already be evicted.
          EXPECT_TRUE(v.isNull() || v.isInteger());
        } else {
          cache.setObject(Value(i), key);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  const Keys keys = cache.keysInUseOrder();
  // Exactly 16, because an insertion evicts at most the one entry it added room for, so a full
  // cache stays full.
  EXPECT_EQ(keys.size(), 16u);
  expectLinked(cache, keys);
}
