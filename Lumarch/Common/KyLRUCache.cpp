#include "Lumarch/Common/KyLRUCache.h"

#include <mutex>
#include <unordered_map>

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

namespace {

// Whether a decoded value holds a cache or a node anywhere inside its arrays and dictionaries. Such a value could
// own the node (or the cache) that holds it: refused.
bool holdsCacheObjects(const Value& v) {
  if (const auto* a = v.asArray()) {
    for (const auto& e : *a)
      if (holdsCacheObjects(e)) return true;
  } else if (const auto* d = v.asDictionary()) {
    for (const auto& [k, e] : *d)
      if (holdsCacheObjects(e)) return true;
  } else if (const auto object = v.asObject()) {
    return dynamic_cast<const KyLRUCacheNode*>(object.get()) != nullptr ||
           dynamic_cast<const KyLRUCache*>(object.get()) != nullptr;
  }
  return false;
}

}  // namespace

bool KyLRUCacheNode::initWithCoder(platform::KeyedUnarchiver& coder) {
  value_ = coder.decodeObject(kNodeValueKey);
  key_ = coder.decodeString(kNodeKeyKey).value_or(std::string());
  next_ = coder.decodeObjectOfClass<KyLRUCacheNode>(kNodeNextKey, kClassName);
  prev_ = coder.decodeObjectOfClass<KyLRUCacheNode>(kNodePrevKey, kClassName);
  // Archives may name an object that is still being read: a successor chain that comes back here, or a value
  // that holds a node or a cache, would make these objects own each other. Refuse both and drop the links, so
  // that a hostile archive frees everything it made.
  bool cyclic = false;
  for (const KyLRUCacheNode* n = next_.get(); n != nullptr; n = n->next_.get()) {
    if (n == this) {
      cyclic = true;
      break;
    }
  }
  if (cyclic || holdsCacheObjects(value_)) {
    next_.reset();
    value_ = Value();
    return false;
  }
  return !value_.isNull();
}

// ---------------------------------------------------------------------------------------------------------------

// Everything below is read and changed only under `mu`.
struct KyLRUCache::State {
  std::uint64_t capacity = 0;
  std::unordered_map<std::string, NodePtr> dictionary;
  NodePtr rootNode;
  NodePtr tailNode;
  std::uint64_t size = 0;
  mutable std::mutex mu;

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

  // What an insertion let go of: freed by the caller once the lock is released.
  struct Released {
    NodePtr node;
  };

  void checkSpace(Released& released) {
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
    released.node = std::move(gone);
    --size;
  }

  void insert(Value value, std::string key, Released& released) {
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
    checkSpace(released);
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

KyLRUCache::KyLRUCache(std::uint64_t capacity) : state_(std::make_unique<State>()) {
  registerCodingClasses();
  state_->capacity = capacity;
}

KyLRUCache::KyLRUCache() : KyLRUCache(0) {}

KyLRUCache::~KyLRUCache() = default;

std::uint64_t KyLRUCache::capacity() const {
  std::lock_guard lock(state_->mu);
  return state_->capacity;
}

void KyLRUCache::setObject(Value value, std::string key) {
  if (value.isNull()) return;
  State::Released released;  // declared first: freed after the lock is let go
  std::lock_guard lock(state_->mu);
  state_->insert(std::move(value), std::move(key), released);
}

Value KyLRUCache::objectForKey(const std::string& key) {
  std::lock_guard lock(state_->mu);
  auto it = state_->dictionary.find(key);
  if (it == state_->dictionary.end()) return Value();
  state_->putNodeToTop(it->second);
  return it->second->value();
}

std::uint64_t KyLRUCache::size() {
  std::lock_guard lock(state_->mu);
  return state_->size;
}

NodePtr KyLRUCache::rootNode() {
  std::lock_guard lock(state_->mu);
  return state_->rootNode;
}

NodePtr KyLRUCache::tailNode() {
  std::lock_guard lock(state_->mu);
  return state_->tailNode;
}

std::vector<std::string> KyLRUCache::keysInUseOrder() {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> keys;
  keys.reserve(state_->size);
  for (const KyLRUCacheNode* n = state_->rootNode.get(); n != nullptr; n = n->next().get()) keys.push_back(n->key());
  return keys;
}

void KyLRUCache::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // Encoding calls out (the values encode themselves), so it works on a copy of the list taken under the lock:
  // the live list may change meanwhile, and the lock is never held while calling out.
  std::uint64_t capacity = 0, size = 0;
  NodePtr root, tail;
  Value::Dictionary dictionary;
  {
    std::lock_guard lock(state_->mu);
    capacity = state_->capacity;
    size = state_->size;
    for (const KyLRUCacheNode* n = state_->rootNode.get(); n != nullptr; n = n->next().get()) {
      auto copy = std::make_shared<KyLRUCacheNode>();
      copy->setValue(n->value());
      copy->setKey(n->key());
      if (tail) {
        tail->setNext(copy);
      } else {
        root = copy;
      }
      tail = copy;
      dictionary.emplace(copy->key(), Value(copy));
    }
  }
  coder.encodeUInt64(capacity, kCapacityKey);
  coder.encodeObject(Value(root), kRootKey);
  coder.encodeObject(Value(tail), kTailKey);
  coder.encodeObject(Value(std::move(dictionary)), kDictionaryKey);
  coder.encodeUInt64(size, kSizeKey);
  tail.reset();
  unlinkChain(std::move(root));
}

bool KyLRUCache::initWithCoder(platform::KeyedUnarchiver& coder) {
  auto state = std::make_unique<State>();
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
