#pragma once
// How downloaded resource packs reach the objects that use them. The resource service (not built yet) asks
// HoxResourceHostFactory for the host of an item by its type and name and hands the item to it when it is enabled,
// disabled or replaced by a newer version. Hosts may be called on the service's own queues: a host moves its work
// to the queue it lives on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One downloaded item as its host sees it.
class HoxResourceItem {
 public:
  virtual ~HoxResourceItem() = default;
  virtual std::int64_t type() const = 0;
  virtual std::string name() const = 0;
  // The folder the item's files were unpacked into; empty before the download.
  virtual std::string localPath() const { return {}; }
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
  static constexpr std::int64_t kSlideStoryStyleType = 3;
  static constexpr const char* kSlideStoryStyleName = "slidestorystyle";

  // Returns the host when asked; the host must live until the process ends.
  using Provider = std::function<HoxResourceHost*()>;

  HoxResourceHostFactory() = delete;
  // The host registered for exactly that type and name; null for anything else.
  static HoxResourceHost* resourceHostWithType(std::int64_t type, const std::string& name);
  // Registers (or, with an empty provider, removes) the host of that type and name.
  static void registerHost(std::int64_t type, const std::string& name, Provider provider);
};
