#include "Lumarch/Common/KyLRUCache.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

using platform::Value;
using NodePtr = std::shared_ptr<KyLRUCacheNode>;

namespace {

constexpr const char* kCapacityKey = "kLRUCacheCapacityCoderKey";
constexpr const char* kRootKey = "kLRUCacheRootNodeCoderKey";
constexpr const char* kTailKey = "kLRUCacheTailNodeCoderKey";
constexpr const char* kDictionaryKey = "kLRUCacheDictionaryCoderKey";
constexpr const char* kSizeKey = "kLRUCacheSizeCoderKey";
constexpr const char* kNodeValueKey = "kLRUCacheNodeValueKey";
constexpr const char* kNodeKeyKey = "kLRUCacheNodeKey";
constexpr const char* kNodeNextKey = "kLRUCacheNodeNext";
constexpr const char* kNodePrevKey = "kLRUCacheNodePrev";

// Breaks the successor chain link by link, so that dropping a long list never recurses once per node.
void unlinkChain(NodePtr node) {
  while (node) {
    NodePtr next = node->next();
    node->setNext(nullptr);
    node = std::move(next);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

NodePtr KyLRUCacheNode::nodeWithValue(Value value, std::string key) {
  if (value.isNull()) return nullptr;
  auto node = std::make_shared<KyLRUCacheNode>();
  node->value_ = std::move(value);
  node->key_ = std::move(key);
  return node;
}

void KyLRUCacheNode::setNext(NodePtr next) {
  if (next == next_) return;
  next_ = std::move(next);
  if (next_) next_->prev_ = weak_from_this();
}

std::string KyLRUCacheNode::description() const {
  std::string out;
  for (const KyLRUCacheNode* n = this; n != nullptr; n = n->next_.get()) {
    out += n->value_.debugDescription();
    out += ' ';
  }
  out += "(null)";
  return out;
}

void KyLRUCacheNode::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeObject(value_, kNodeValueKey);
  coder.encodeString(key_, kNodeKeyKey);
  coder.encodeObject(Value(next_), kNodeNextKey);
  coder.encodeObject(Value(prev_.lock()), kNodePrevKey);
}

bool KyLRUCacheNode::initWithCoder(platform::KeyedUnarchiver& coder) {
  value_ = coder.decodeObject(kNodeValueKey);
  key_ = coder.decodeString(kNodeKeyKey).value_or(std::string());
  next_ = coder.decodeObjectOfClass<KyLRUCacheNode>(kNodeNextKey, kClassName);
  prev_ = coder.decodeObjectOfClass<KyLRUCacheNode>(kNodePrevKey, kClassName);
  return !value_.isNull();
}

// ---------------------------------------------------------------------------------------------------------------

// Everything below is read and changed only on `queue`.
struct KyLRUCache::State {
  std::uint64_t capacity = 0;
  std::unordered_map<std::string, NodePtr> dictionary;
  NodePtr rootNode;
  NodePtr tailNode;
  std::uint64_t size = 0;
  platform::DispatchQueue queue{KyLRUCache::kQueueLabel};

  ~State() {
    dictionary.clear();
    tailNode.reset();
    unlinkChain(std::move(rootNode));
  }

  void putNodeToTop(const NodePtr& node) {
    if (node == rootNode) return;
    NodePtr prev = node->prev();
    if (node == tailNode) tailNode = prev;
    if (prev) prev->setNext(node->next());  // also makes the successor's predecessor `prev`
    node->setPrev(nullptr);
    node->setNext(rootNode);
    rootNode = node;
  }

  void checkSpace() {
    if (size <= capacity || !tailNode) return;
    NodePtr gone = tailNode;
    dictionary.erase(gone->key());
    tailNode = gone->prev();
    if (tailNode) {
      tailNode->setNext(nullptr);
    } else {
      rootNode.reset();  // the only entry went (capacity 0)
    }
    gone->setPrev(nullptr);
    --size;
  }

  void insert(Value value, std::string key) {
    auto it = dictionary.find(key);
    NodePtr node;
    if (it == dictionary.end()) {
      node = KyLRUCacheNode::nodeWithValue(std::move(value), key);
      if (!node) return;
      dictionary.emplace(std::move(key), node);
      ++size;
      if (!tailNode) tailNode = node;
      if (!rootNode) rootNode = node;
    } else {
      if (value.isNull()) return;
      node = it->second;
      node->setValue(std::move(value));
    }
    putNodeToTop(node);
    checkSpace();
  }

  // Whether list, map and counts agree; a decoded cache must before it is used.
  bool isConsistent() const {
    if (size > capacity || dictionary.size() != size) return false;
    std::uint64_t n = 0;
    const KyLRUCacheNode* last = nullptr;
    for (const KyLRUCacheNode* node = rootNode.get(); node != nullptr; node = node->next().get()) {
      if (++n > size) return false;  // also ends a cycle
      auto it = dictionary.find(node->key());
      if (it == dictionary.end() || it->second.get() != node) return false;
      last = node;
    }
    return n == size && last == tailNode.get();
  }
};

static std::once_flag gRegisterOnce;

void KyLRUCache::registerCodingClasses() {
  std::call_once(gRegisterOnce, [] {
    platform::CodingRegistry::registerClass<KyLRUCache>(kClassName);
    platform::CodingRegistry::registerClass<KyLRUCacheNode>(KyLRUCacheNode::kClassName);
  });
}

KyLRUCache::KyLRUCache(std::uint64_t capacity) : state_(std::make_shared<State>()) {
  registerCodingClasses();
  state_->capacity = capacity;
}

KyLRUCache::KyLRUCache() : KyLRUCache(0) {}

KyLRUCache::~KyLRUCache() = default;  // queued insertions keep the state alive until they have run

std::uint64_t KyLRUCache::capacity() const { return state_->capacity; }

void KyLRUCache::setObject(Value value, std::string key) {
  if (value.isNull()) return;
  state_->queue.barrierAsync([state = state_, value = std::move(value), key = std::move(key)]() mutable {
    state->insert(std::move(value), std::move(key));
  });
}

Value KyLRUCache::objectForKey(const std::string& key) {
  Value result;
  state_->queue.sync([&] {
    auto it = state_->dictionary.find(key);
    if (it == state_->dictionary.end()) return;
    state_->putNodeToTop(it->second);
    result = it->second->value();
  });
  return result;
}

std::uint64_t KyLRUCache::size() {
  std::uint64_t n = 0;
  state_->queue.sync([&] { n = state_->size; });
  return n;
}

NodePtr KyLRUCache::rootNode() {
  NodePtr node;
  state_->queue.sync([&] { node = state_->rootNode; });
  return node;
}

NodePtr KyLRUCache::tailNode() {
  NodePtr node;
  state_->queue.sync([&] { node = state_->tailNode; });
  return node;
}

std::vector<std::string> KyLRUCache::keysInUseOrder() {
  std::vector<std::string> keys;
  state_->queue.sync([&] {
    for (const KyLRUCacheNode* n = state_->rootNode.get(); n != nullptr; n = n->next().get()) keys.push_back(n->key());
  });
  return keys;
}

platform::DispatchQueue KyLRUCache::queue() const { return state_->queue; }

void KyLRUCache::encodeWithCoder(platform::KeyedArchiver& coder) const {
  std::uint64_t capacity = 0, size = 0;
  NodePtr root, tail;
  Value::Dictionary dictionary;
  state_->queue.sync([&] {
    capacity = state_->capacity;
    size = state_->size;
    root = state_->rootNode;
    tail = state_->tailNode;
    for (const auto& [key, node] : state_->dictionary) dictionary.emplace(key, Value(node));
  });
  coder.encodeUInt64(capacity, kCapacityKey);
  coder.encodeObject(Value(root), kRootKey);
  coder.encodeObject(Value(tail), kTailKey);
  coder.encodeObject(Value(std::move(dictionary)), kDictionaryKey);
  coder.encodeUInt64(size, kSizeKey);
}

bool KyLRUCache::initWithCoder(platform::KeyedUnarchiver& coder) {
  auto state = std::make_shared<State>();
  state->capacity = coder.decodeUInt64(kCapacityKey);
  state->rootNode = coder.decodeObjectOfClass<KyLRUCacheNode>(kRootKey, KyLRUCacheNode::kClassName);
  state->tailNode = coder.decodeObjectOfClass<KyLRUCacheNode>(kTailKey, KyLRUCacheNode::kClassName);
  auto dictionary = coder.decodeDictionaryOfObjectsOfClass<KyLRUCacheNode>(kDictionaryKey, KyLRUCacheNode::kClassName);
  if (dictionary) state->dictionary.insert(dictionary->begin(), dictionary->end());
  state->size = coder.decodeUInt64(kSizeKey);
  if (coder.failed() || !state->isConsistent()) {
    // Break whatever chains the damaged archive built (a cycle would otherwise keep its nodes alive).
    for (auto& [key, node] : state->dictionary) node->setNext(nullptr);
    unlinkChain(state->rootNode);
    unlinkChain(state->tailNode);
    return false;
  }
  // The predecessor links come from the list itself, not from what the archive claimed.
  for (NodePtr node = state->rootNode; node; node = node->next()) {
    if (node->next()) node->next()->setPrev(node);
  }
  if (state->rootNode) state->rootNode->setPrev(nullptr);
  state_ = std::move(state);
  return true;
}
