#pragma once
// How downloaded resource packs reach the objects that use them. The resource service (KyResourceService) asks
// HoxResourceHostFactory for the host of an item by its type and name and hands the item to it when it is enabled,
// disabled or replaced by a newer version. Hosts may be called on the service's own queues: a host moves its work
// to the queue it lives on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HoxResourceHost;

// One item of the resource index as its host sees it. Read-only; safe from any thread.
class HoxResourceItem {
 public:
  virtual ~HoxResourceItem() = default;
  // Unique across the index; also the local file's name.
  virtual std::string name() const = 0;
  virtual std::string md5() const { return {}; }
  virtual std::string url() const { return {}; }
  // Extension of the local copy; empty: the one of the item's type.
  virtual std::string ext() const { return {}; }
  // The item's version, also its time stamp (the two are equal).
  virtual double timestamp() const { return version(); }
  virtual double version() const { return 0; }
  virtual bool isEncrypt() const { return false; }
  virtual std::uint64_t type() const = 0;
  virtual std::int64_t identifier() const { return -1; }
  // The folder the item's files were unpacked into (zip items), or its file; empty when unknown.
  virtual std::string localPath() const { return {}; }
  // A copy of the same document (and host).
  virtual std::shared_ptr<HoxResourceItem> copy() const = 0;
  virtual std::string description() const { return name(); }
};

// An item that knows the host it is for.
class HoxResourcePromoteItem : public HoxResourceItem {
 public:
  virtual std::string objectId() const { return {}; }
  // "syncExecute"; carried, the service does not act on it.
  virtual bool needExecuteImmediatly() const { return false; }
  // "isOnline"; carried, the service does not act on it.
  virtual bool isOnline() const { return true; }
  // The host (not owned: hosts live until the process ends); null when none.
  virtual HoxResourceHost* host() const = 0;
  virtual void setHost(HoxResourceHost* host) = 0;
};

// The user of one kind of pack. Every call is optional: the defaults do nothing.
class HoxResourceHost {
 public:
  virtual ~HoxResourceHost() = default;
  virtual void enableResourceItem(const std::shared_ptr<HoxResourceItem>& /*item*/) {}
  virtual void disableResourceItem(const std::shared_ptr<HoxResourceItem>& /*item*/) {}
  virtual void replaceOldResourceItem(const std::shared_ptr<HoxResourceItem>& /*oldItem*/,
                                      const std::shared_ptr<HoxResourceItem>& /*newItem*/) {}
};

// Which host takes an item. The hosts live in libraries above this one, so each registers itself (at start-up) by
// the type and name of its pack. Safe from any thread.
class HoxResourceHostFactory {
 public:
  // The slide-show play styles.
  static constexpr std::uint64_t kSlideStoryStyleType = 3;
  static constexpr const char* kSlideStoryStyleName = "slidestorystyle";

  // Returns the host when asked; the host must live until the process ends.
  using Provider = std::function<HoxResourceHost*()>;

  HoxResourceHostFactory() = delete;
  // The host registered for exactly that type and name; null for anything else.
  static HoxResourceHost* resourceHostWithType(std::uint64_t type, const std::string& name);
  // Registers (or, with an empty provider, removes) the host of that type and name.
  static void registerHost(std::uint64_t type, const std::string& name, Provider provider);
};
