#pragma once
// The places index, as far as the file-system model talks to it: an image moved to the application's trash leaves
// the index. The places subsystem installs the hook when its index starts; until then nothing is told. Safe from
// any thread; the hook runs on the thread that trashed the files.
#include <functional>
#include <memory>
#include <vector>

class KyFileSystemItem;

class KyGeoIndexHook {
 public:
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  KyGeoIndexHook() = delete;
  static void setRemoveAnnotations(std::function<void(const Files& files)> hook);
  static void removeAnnotations(const Files& files);
};
