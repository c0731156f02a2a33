/*
 * Reads resource index documents through forgiving field readers and wraps their item objects in
 * item classes. An item keeps its own copy of its object and reads a field from it at each call,
 * so defaults are applied on reading and not on loading. An index builds its name map once, in its
 * constructor, from the arrays under its type keys; lookups by name use that map, while lookups by
 * type make new items from the document. The promote variant takes the same path but asks
 * HoxResourceHostFactory for a host for each item it makes.
 */
#include "Lumarch/Components/Cloud/Resource/HoxResourceIndex.h"

#include <charconv>
#include <utility>

#include "platform/data/PropertyList.h"
#include "platform/foundation/IntegerFromReal.h"

using platform::Value;

namespace {

// Gives a null value for a missing key, so callers can ask for a type or a fallback without
// testing for presence. A found value is a reference into the dictionary and must not outlive it.
const Value& field(const Value::Dictionary& d, std::string_view key) {
  const auto it = d.find(key);
  return it == d.end() ? Value::null() : it->second;
}

std::string stringField(const Value::Dictionary& d, std::string_view key) {
  const auto& v = field(d, key);
  // Numbers given where text is meant (an "objectId" of 42) read as their decimal text.
  if (v.isInteger()) return std::to_string(v.int64Value());
  return v.stringValue();
}

// A string is read by its leading number: "1.5b" gives 1.5, while "abc", an empty string or a
// number out of range gives the fallback.
double doubleField(const Value::Dictionary& d, std::string_view key, double fallback) {
  const auto& v = field(d, key);
  if (const auto* s = v.asString()) {
    double out = fallback;
    const auto r = std::from_chars(s->data(), s->data() + s->size(), out);
    return r.ec == std::errc() ? out : fallback;
  }
  return v.doubleValue(fallback);
}

// The fallback covers a missing key and values that are neither bool, number nor string. A string
// outside the four listed spellings is false, whatever the fallback: "no" for "isOnline" gives
// false although its default is true.
bool boolField(const Value::Dictionary& d, std::string_view key, bool fallback) {
  const auto& v = field(d, key);
  if (v.isBool()) return *v.asBool();
  if (v.isNumber()) return v.doubleValue() != 0;
  if (const auto* s = v.asString()) return *s == "true" || *s == "1" || *s == "YES" || *s == "yes";
  return fallback;
}

std::int64_t intField(const Value::Dictionary& d, std::string_view key, std::int64_t fallback) {
  const auto& v = field(d, key);
  if (v.isInteger()) return v.int64Value(fallback);
  // A real counts when its whole part fits (an "id" of 1e30 is no identifier).
  if (v.isReal()) return platform::integerFromReal<std::int64_t>(v.doubleValue()).value_or(fallback);
  // As in doubleField, trailing text is ignored: "12abc" gives 12. A number too large for 64 bits
  // leaves the fallback.
  if (const auto* s = v.asString()) {
    std::int64_t out = fallback;
    const auto r = std::from_chars(s->data(), s->data() + s->size(), out);
    return r.ec == std::errc() ? out : fallback;
  }
  return fallback;
}

// A key that names a type: decimal digits only.
std::optional<std::uint64_t> typeOfKey(const std::string& key) {
  if (key.empty() || key == HoxResourceIndex::kTimestampKey) return std::nullopt;
  std::uint64_t type = 0;
  const auto r = std::from_chars(key.data(), key.data() + key.size(), type);
  // Unlike the field readers, this needs the whole key to be digits: "3" is type 3, but "3a" and
  // "-3" name no type, since an unsigned parse takes no sign.
  if (r.ec != std::errc() || r.ptr != key.data() + key.size()) return std::nullopt;
  return type;
}

std::string describe(const Value::Dictionary& d) { return Value(d).debugDescription(); }

}  // namespace

// --- HoxResourceItemImpl ---

std::shared_ptr<HoxResourceItemImpl> HoxResourceItemImpl::emptyResourceItem() {
  // Version 0 makes this placeholder older than an item with a positive version, so version
  // comparisons need no separate case for "not found".
  return std::make_shared<HoxResourceItemImpl>(Value::Dictionary{{"version", Value(0)}}, 0);
}

HoxResourceItemImpl::HoxResourceItemImpl(Value::Dictionary prototype, std::uint64_t type)
    : prototype_(std::move(prototype)), type_(type) {}

std::string HoxResourceItemImpl::name() const { return stringField(prototype_, "name"); }
std::string HoxResourceItemImpl::md5() const { return stringField(prototype_, "md5"); }
std::string HoxResourceItemImpl::url() const { return stringField(prototype_, "url"); }
std::string HoxResourceItemImpl::ext() const { return stringField(prototype_, "ext"); }
double HoxResourceItemImpl::timestamp() const { return doubleField(prototype_, "version", 0); }
double HoxResourceItemImpl::version() const { return timestamp(); }
bool HoxResourceItemImpl::isEncrypt() const { return boolField(prototype_, "encrypted", false); }
std::uint64_t HoxResourceItemImpl::type() const { return type_; }
std::int64_t HoxResourceItemImpl::identifier() const { return intField(prototype_, "id", -1); }
std::shared_ptr<HoxResourceItem> HoxResourceItemImpl::copy() const {
  return std::make_shared<HoxResourceItemImpl>(prototype_, type_);
}
std::string HoxResourceItemImpl::description() const {
  return "type " + std::to_string(type_) + " " + describe(prototype_);
}

// --- HoxResourcePromoteItemAdapter ---

std::shared_ptr<HoxResourcePromoteItemAdapter> HoxResourcePromoteItemAdapter::emptyResourceItem() {
  return std::make_shared<HoxResourcePromoteItemAdapter>(Value::Dictionary{{"version", Value(0)}}, nullptr);
}

HoxResourcePromoteItemAdapter::HoxResourcePromoteItemAdapter(Value::Dictionary prototype, HoxResourceHost* host)
    : prototype_(std::move(prototype)), host_(host) {}

std::string HoxResourcePromoteItemAdapter::name() const { return stringField(prototype_, "name"); }
std::string HoxResourcePromoteItemAdapter::md5() const { return stringField(prototype_, "md5"); }
std::string HoxResourcePromoteItemAdapter::url() const { return stringField(prototype_, "url"); }
std::string HoxResourcePromoteItemAdapter::ext() const { return stringField(prototype_, "ext"); }
double HoxResourcePromoteItemAdapter::timestamp() const { return doubleField(prototype_, "version", 0); }
double HoxResourcePromoteItemAdapter::version() const { return timestamp(); }
bool HoxResourcePromoteItemAdapter::isEncrypt() const { return boolField(prototype_, "encrypted", false); }
std::uint64_t HoxResourcePromoteItemAdapter::type() const {
  const auto t = intField(prototype_, "type", 0);
  // A negative number would wrap in the cast (-1 would become 18446744073709551615), so it reads
  // as type 0.
  return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}
std::int64_t HoxResourcePromoteItemAdapter::identifier() const { return intField(prototype_, "id", -1); }
std::string HoxResourcePromoteItemAdapter::objectId() const { return stringField(prototype_, "objectId"); }
bool HoxResourcePromoteItemAdapter::needExecuteImmediatly() const {
  return boolField(prototype_, "syncExecute", false);
}
bool HoxResourcePromoteItemAdapter::isOnline() const { return boolField(prototype_, "isOnline", true); }
// The host is the one part of an item that can change after it is made; it is atomic so that
// setHost() may run while other threads read it.
HoxResourceHost* HoxResourcePromoteItemAdapter::host() const { return host_.load(); }
void HoxResourcePromoteItemAdapter::setHost(HoxResourceHost* host) { host_.store(host); }
std::shared_ptr<HoxResourceItem> HoxResourcePromoteItemAdapter::copy() const {
  // Takes the host as it is now; a later setHost() on either item does not reach the other.
  return std::make_shared<HoxResourcePromoteItemAdapter>(prototype_, host());
}
std::string HoxResourcePromoteItemAdapter::description() const {
  return describe(prototype_) + (host() ? " (hosted)" : "");
}

// --- HoxResourceIndex ---

std::shared_ptr<HoxResourceIndex> HoxResourceIndex::emptyResourceIndex() {
  return std::make_shared<HoxResourceIndex>(Value::Dictionary{{kTimestampKey, Value(0)}});
}

std::shared_ptr<HoxResourceIndex> HoxResourceIndex::resourceIndexWithContentsOfFile(
    const std::filesystem::path& path) {
  const auto value = platform::PropertyList::readFile(path);
  if (!value || !value->isDictionary()) return nullptr;
  return std::make_shared<HoxResourceIndex>(*value->asDictionary());
}

std::shared_ptr<HoxResourceIndex> HoxResourceIndex::resourceIndexWithDictionary(Value::Dictionary document) {
  return std::make_shared<HoxResourceIndex>(std::move(document));
}

// Leaves the item map empty for a derived class to fill. A virtual call made from a base
// constructor does not reach the derived override, so the items built here would be plain ones.
HoxResourceIndex::HoxResourceIndex(Value::Dictionary document, NoItems) : prototype_(std::move(document)) {}

HoxResourceIndex::HoxResourceIndex(Value::Dictionary document) : prototype_(std::move(document)) {
  for (const auto type : typesOfDocument(prototype_)) {
    for (auto& item : HoxResourceIndex::getResourceItemsByType(type)) {
      // The name is read while the item pointer is still set; the next statement moves both into
      // the map.
      auto name = item->name();
      items_[std::move(name)] = std::move(item);
    }
  }
}

std::vector<std::uint64_t> HoxResourceIndex::typesOfDocument(const Value::Dictionary& document) {
  std::vector<std::uint64_t> types;
  for (const auto& [key, value] : document) {
    if (const auto type = typeOfKey(key)) types.push_back(*type);
  }
  return types;
}

std::shared_ptr<HoxResourceIndex> HoxResourceIndex::copy() const {
  // The items are built again from the document, so the copy shares no item objects with this
  // index.
  return std::make_shared<HoxResourceIndex>(prototype_);
}

bool HoxResourceIndex::writeToFile(const std::filesystem::path& path, bool /*atomically*/) const {
  // Always atomically: a reader sees the old index or the new one.
  return platform::PropertyList::writeFile(path, Value(prototype_), platform::PlistFormat::Xml);
}

std::vector<std::shared_ptr<HoxResourceItem>> HoxResourceIndex::getResourceItemsByType(std::uint64_t type) const {
  std::vector<std::shared_ptr<HoxResourceItem>> out;
  // Turns the type back into its key, so 3 looks under "3". A missing key and a value that is not
  // an array both end as an empty list.
  const auto* array = field(prototype_, std::to_string(type)).asArray();
  if (!array) return out;
  for (const auto& object : *array) {
    // Elements that are not dictionaries are skipped without failing the rest of the array.
    if (const auto* d = object.asDictionary()) out.push_back(std::make_shared<HoxResourceItemImpl>(*d, type));
  }
  return out;
}

std::shared_ptr<HoxResourceItem> HoxResourceIndex::getResourceItemByName(const std::string& name) const {
  const auto it = items_.find(name);
  // This is the object held in the map, shared between callers, unlike the new ones from
  // getResourceItemsByType().
  if (it != items_.end()) return it->second;
  return HoxResourceItemImpl::emptyResourceItem();
}

std::vector<std::uint64_t> HoxResourceIndex::getResourceTypes() const { return typesOfDocument(prototype_); }

bool HoxResourceIndex::existsResourceItemWithName(const std::string& name) const { return items_.count(name) > 0; }

double HoxResourceIndex::timestamp() const { return doubleField(prototype_, kTimestampKey, 0); }

std::string HoxResourceIndex::description() const { return describe(prototype_); }

// --- HoxResourcePromoteIndexAdapter ---

HoxResourcePromoteIndexAdapter::HoxResourcePromoteIndexAdapter(Value::Dictionary document)
    : HoxResourceIndex(std::move(document), NoItems{}) {
  // The base part is complete by now, so getResourceItemsByType() resolves to this class's version
  // and the map gets items with hosts.
  buildItemsWithPrototype(prototype_);
}

void HoxResourcePromoteIndexAdapter::buildItemsWithPrototype(const Value::Dictionary& document) {
  for (const auto type : typesOfDocument(document)) {
    for (auto& item : getResourceItemsByType(type)) {
      auto name = item->name();
      items_[std::move(name)] = std::move(item);
    }
  }
}

std::vector<std::shared_ptr<HoxResourceItem>> HoxResourcePromoteIndexAdapter::getResourceItemsByType(
    std::uint64_t type) const {
  std::vector<std::shared_ptr<HoxResourceItem>> out;
  const auto* array = field(prototype_, std::to_string(type)).asArray();
  if (!array) return out;
  for (const auto& object : *array) {
    const auto* d = object.asDictionary();
    if (!d) continue;
    auto copy = *d;
    // type() of these items reads the object, so the key's type must overwrite what the object
    // says: an object with "type" 9 listed under "3" becomes type 3.
    copy["type"] = Value(type);
    // The host is looked up once, when the item is made, and is null if none is registered; a
    // later registration does not reach this item. The name must be read before the object is
    // moved away below.
    auto* host = HoxResourceHostFactory::resourceHostWithType(type, stringField(copy, "name"));
    out.push_back(std::make_shared<HoxResourcePromoteItemAdapter>(std::move(copy), host));
  }
  return out;
}

std::shared_ptr<HoxResourceIndex> HoxResourcePromoteIndexAdapter::copy() const {
  // Hosts are looked up again here, so the copy can have hosts registered since this index was
  // made, and does not carry over hosts set by setHost().
  return std::make_shared<HoxResourcePromoteIndexAdapter>(prototype_);
}

std::shared_ptr<HoxResourceItem> HoxResourcePromoteIndexAdapter::getResourceItemByName(
    const std::string& name) const {
  const auto it = items_.find(name);
  if (it != items_.end()) return it->second;
  // The placeholder is of the adapter kind, so callers that cast an item to HoxResourcePromoteItem
  // get the same result for a missing name.
  return HoxResourcePromoteItemAdapter::emptyResourceItem();
}
