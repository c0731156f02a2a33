#pragma once

// Write-ahead logs a RocksDB store no longer needs. Header-only: the program's store and the SSDB server's store
// (a process of its own, linking RocksDB alone) both use it right after their open.

#include <rocksdb/db.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace rocksdblogs {

// The number of a write-ahead log's name ("000123.log"), or nullopt for any other file.
inline std::optional<std::uint64_t> writeAheadLogNumber(std::string_view name) {
  constexpr std::string_view kSuffix = ".log";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  const auto digits = name.substr(0, name.size() - kSuffix.size());
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// Each open starts a new write-ahead log, and this RocksDB only lets the one before it go once a flush has moved
// the store past it: a start that writes nothing leaves an empty log behind, one more each time. An empty log older
// than the one in use holds no record and is never written again (this process holds the store's lock), so it can
// go. Only for a store whose logs are not listed in its manifest (track_and_verify_wals_in_manifest off, RocksDB's
// default), so that nothing misses them.
inline void removeEmptyOlderWriteAheadLogs(rocksdb::DB& db, const std::string& path) {
  std::unique_ptr<rocksdb::LogFile> current;
  if (!db.GetCurrentWalFile(&current).ok() || !current) return;
  const auto inUse = current->LogNumber();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    const auto number = writeAheadLogNumber(entry.path().filename().native());
    if (!number || *number >= inUse) continue;
    std::error_code fileError;
    if (!entry.is_regular_file(fileError) || entry.file_size(fileError) != 0 || fileError) continue;
    std::filesystem::remove(entry.path(), fileError);
  }
}

}  // namespace rocksdblogs
