#pragma once
// The resource index: a document published per program version that lists resource items by type.
//
//   {"timestamp": <number, the index's version>, "<type as decimal text>": [<item object>, ...], ...}
//
// Item objects carry "name", "version", "url", "md5", "encrypted", "type", "id", "ext", "objectId", "syncExecute"
// and "isOnline", each optional (see the accessors for their defaults). The same dictionary is cached as a
// property list. A plain index (HoxResourceIndex) holds HoxResourceItemImpl items; a promote index
// (HoxResourcePromoteIndexAdapter) holds HoxResourcePromoteItemAdapter items, each with the host
// HoxResourceHostFactory names for its type and name.
//
// Immutable once made; safe to read from any thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Cloud/Resource/HoxResourceHost.h"
#include "platform/data/Value.h"

// A plain item: a copy of its object and its type.
class HoxResourceItemImpl : public HoxResourceItem {
 public:
  // {"version": 0}, type 0.
  static std::shared_ptr<HoxResourceItemImpl> emptyResourceItem();
  HoxResourceItemImpl(platform::Value::Dictionary prototype, std::uint64_t type);

  std::string name() const override;   // "name", default ""
  std::string md5() const override;    // "md5", default ""
  std::string url() const override;    // "url", default ""
  std::string ext() const override;    // "ext", default ""
  double timestamp() const override;   // "version" as a double, default 0
  double version() const override;     // the same
  bool isEncrypt() const override;     // "encrypted", default false
  std::uint64_t type() const override; // the type it was made with
  std::int64_t identifier() const override;  // "id", default -1
  std::shared_ptr<HoxResourceItem> copy() const override;
  std::string description() const override;
  const platform::Value::Dictionary& prototype() const { return prototype_; }

 protected:
  platform::Value::Dictionary prototype_;
  std::uint64_t type_ = 0;
};

// An item with a host; its type is read from its object's "type".
class HoxResourcePromoteItemAdapter : public HoxResourcePromoteItem {
 public:
  // {"version": 0}, no host.
  static std::shared_ptr<HoxResourcePromoteItemAdapter> emptyResourceItem();
  HoxResourcePromoteItemAdapter(platform::Value::Dictionary prototype, HoxResourceHost* host);

  std::string name() const override;
  std::string md5() const override;
  std::string url() const override;
  std::string ext() const override;
  double timestamp() const override;
  double version() const override;
  bool isEncrypt() const override;
  std::uint64_t type() const override;       // "type", default 0
  std::int64_t identifier() const override;
  std::string objectId() const override;     // "objectId", default ""
  bool needExecuteImmediatly() const override;  // "syncExecute", default false
  bool isOnline() const override;            // "isOnline", default true
  HoxResourceHost* host() const override;
  void setHost(HoxResourceHost* host) override;
  std::shared_ptr<HoxResourceItem> copy() const override;  // same object, same host
  std::string description() const override;
  const platform::Value::Dictionary& prototype() const { return prototype_; }

 private:
  platform::Value::Dictionary prototype_;
  std::atomic<HoxResourceHost*> host_{nullptr};
};

class HoxResourceIndex {
 public:
  static constexpr const char* kTimestampKey = "timestamp";

  // {"timestamp": 0}.
  static std::shared_ptr<HoxResourceIndex> emptyResourceIndex();
  // A plain index of a property-list file; null when it cannot be read or is not a dictionary.
  static std::shared_ptr<HoxResourceIndex> resourceIndexWithContentsOfFile(const std::filesystem::path& path);
  static std::shared_ptr<HoxResourceIndex> resourceIndexWithDictionary(platform::Value::Dictionary document);

  // Keeps the document and builds the items: for every key but "timestamp" that is a type (decimal digits), every
  // item object of its array, under its name (a later item of the same name replaces an earlier one).
  explicit HoxResourceIndex(platform::Value::Dictionary document);
  virtual ~HoxResourceIndex() = default;

  // A new index of the same kind over the same document.
  virtual std::shared_ptr<HoxResourceIndex> copy() const;
  // Writes the document as a property list; false when it cannot be written (a null value inside, for instance).
  bool writeToFile(const std::filesystem::path& path, bool atomically = true) const;

  // New items for the array under the type's key, in array order.
  virtual std::vector<std::shared_ptr<HoxResourceItem>> getResourceItemsByType(std::uint64_t type) const;
  // The item of that name; an empty item when there is none.
  virtual std::shared_ptr<HoxResourceItem> getResourceItemByName(const std::string& name) const;
  std::vector<std::uint64_t> getResourceTypes() const;
  bool existsResourceItemWithName(const std::string& name) const;
  double timestamp() const;  // "timestamp", 0 when absent
  const std::map<std::string, std::shared_ptr<HoxResourceItem>>& resourceItems() const { return items_; }
  std::string description() const;
  const platform::Value::Dictionary& prototype() const { return prototype_; }
  // True for a promote index (items with hosts).
  virtual bool isPromoteIndex() const { return false; }

  // The types of a document: its keys that are decimal numbers.
  static std::vector<std::uint64_t> typesOfDocument(const platform::Value::Dictionary& document);

 protected:
  struct NoItems {};
  HoxResourceIndex(platform::Value::Dictionary document, NoItems);

  platform::Value::Dictionary prototype_;
  std::map<std::string, std::shared_ptr<HoxResourceItem>> items_;
};

class HoxResourcePromoteIndexAdapter : public HoxResourceIndex {
 public:
  // Items become HoxResourcePromoteItemAdapter objects: each object is copied with "type" set to its type, and
  // gets the host HoxResourceHostFactory returns for its type and name.
  explicit HoxResourcePromoteIndexAdapter(platform::Value::Dictionary document);

  std::shared_ptr<HoxResourceIndex> copy() const override;
  std::vector<std::shared_ptr<HoxResourceItem>> getResourceItemsByType(std::uint64_t type) const override;
  // An empty adapter item when there is none.
  std::shared_ptr<HoxResourceItem> getResourceItemByName(const std::string& name) const override;
  bool isPromoteIndex() const override { return true; }

 private:
  void buildItemsWithPrototype(const platform::Value::Dictionary& document);
};
