#include "Lumarch/Components/Cache/KyUndecodableFiles.h"

#include <chrono>
#include <system_error>

KyUndecodableFiles& KyUndecodableFiles::shared() {
  // Never destroyed: decode operations may still ask while the process ends.
  static auto* files = new KyUndecodableFiles();
  return *files;
}

bool KyUndecodableFiles::identityOf(const std::filesystem::path& path, Identity& out) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  const auto modified = std::filesystem::last_write_time(path, ec);
  if (ec) return false;
  out.sizeBytes = size;
  out.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
  return true;
}

bool KyUndecodableFiles::isKnownUndecodable(const std::filesystem::path& path) const {
  {
    std::lock_guard lock(mu_);
    if (failed_.find(path.string()) == failed_.end()) return false;
  }
  Identity now;
  if (!identityOf(path, now)) return false;
  std::lock_guard lock(mu_);
  const auto it = failed_.find(path.string());
  return it != failed_.end() && it->second == now;
}

void KyUndecodableFiles::remember(const std::filesystem::path& path) {
  Identity now;
  if (!identityOf(path, now)) return;
  std::lock_guard lock(mu_);
  failed_[path.string()] = now;
}

void KyUndecodableFiles::clear() {
  std::lock_guard lock(mu_);
  failed_.clear();
}
