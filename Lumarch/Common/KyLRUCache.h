#pragma once
// A bounded key-to-value cache that forgets the least recently used entry once it grows past its capacity. The
// main image grid keeps one (capacity 20) of the image records computed per folder path. Entries are nodes of a
// doubly linked list, most recently used first, found by key through a hash map. Every read and change holds the
// cache's one lock for a few link changes, so operations take effect in the order they are made: a lookup sees
// every insertion made before it (on any thread). Safe from any thread; archiving works on a copy taken under the
// lock, so the values' own encoding never runs while it is held.
//
// The cache can be written into a keyed archive and read back (not a secure archive: values may be any
// registered class, so read it only from the program's own stores). Each node refers to its neighbours, so the
// archive nests one level per entry and caches of more than about 190 entries cannot be archived (the archive
// fails cleanly). Archive keys:
//   cache: "kLRUCacheCapacityCoderKey" (integer), "kLRUCacheRootNodeCoderKey", "kLRUCacheTailNodeCoderKey",
//          "kLRUCacheDictionaryCoderKey" (key -> node), "kLRUCacheSizeCoderKey" (integer)
//   node:  "kLRUCacheNodeValueKey", "kLRUCacheNodeKey", "kLRUCacheNodeNext", "kLRUCacheNodePrev"
// A decoded cache whose list, map and counts disagree is rejected (it decodes as null), and so is a node whose
// successor chain leads back to itself or whose value holds a cache or a node (either would make the decoded
// objects own each other and never be freed).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Coding.h"
#include "platform/data/Value.h"

// One entry: its value, its key and its neighbours. A node owns its successor and refers to its predecessor
// without owning it, so a list is owned from its head.
class KyLRUCacheNode : public platform::Coding, public std::enable_shared_from_this<KyLRUCacheNode> {
 public:
  static constexpr const char* kClassName = "KyLRUCacheNode";

  // A node holding `value` under `key`, without neighbours; null for a null value. Nodes live in shared
  // pointers only (the links need it).
  static std::shared_ptr<KyLRUCacheNode> nodeWithValue(platform::Value value, std::string key);
  KyLRUCacheNode() = default;  // for decoding

  const platform::Value& value() const { return value_; }
  void setValue(platform::Value value) { value_ = std::move(value); }
  const std::string& key() const { return key_; }
  void setKey(std::string key) { key_ = std::move(key); }
  const std::shared_ptr<KyLRUCacheNode>& next() const { return next_; }
  // Stores a different successor and makes this node its predecessor; the same successor again changes nothing.
  void setNext(std::shared_ptr<KyLRUCacheNode> next);
  std::shared_ptr<KyLRUCacheNode> prev() const { return prev_.lock(); }
  void setPrev(const std::shared_ptr<KyLRUCacheNode>& prev) { prev_ = prev; }

  // The value, a blank and the successor's description: from the head, every value most recent first, ending
  // with "(null)".
  std::string description() const;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;

 private:
  platform::Value value_;
  std::string key_;
  std::shared_ptr<KyLRUCacheNode> next_;  // owned: the next less recently used node
  std::weak_ptr<KyLRUCacheNode> prev_;    // the next more recently used node
};

class KyLRUCache : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyLRUCache";

  // An empty cache. A capacity of 0 keeps nothing.
  explicit KyLRUCache(std::uint64_t capacity);
  KyLRUCache();  // for decoding: capacity 0 until read
  ~KyLRUCache() override;
  KyLRUCache(const KyLRUCache&) = delete;
  KyLRUCache& operator=(const KyLRUCache&) = delete;

  // Makes both classes known to keyed archives. Creating a cache does it too; call it before reading an archive
  // in a process that has made none.
  static void registerCodingClasses();

  std::uint64_t capacity() const;
  // Stores the entry as the most recent one; the least recent one goes when the cache is over capacity. A null
  // value stores nothing.
  void setObject(platform::Value value, std::string key);
  // The value under `key`, made the most recent entry; a null value when there is none.
  platform::Value objectForKey(const std::string& key);

  // Snapshots.
  std::uint64_t size();
  std::shared_ptr<KyLRUCacheNode> rootNode();  // the most recently used entry
  std::shared_ptr<KyLRUCacheNode> tailNode();  // the least recently used entry
  // The keys from the most to the least recently used.
  std::vector<std::string> keysInUseOrder();

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;

  struct State;  // opaque

 private:
  std::unique_ptr<State> state_;
};
