#pragma once
// Test helper: reads a whole zip archive back through minizip's reader, entry by entry, with the facts tests check.
// Header-only, so that any test executable can use it (link minizip).
#include <minizip/unzip.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  unsigned long method = 0;  // 0 stored, 8 deflated
  unsigned long flags = 0;   // general purpose bits (bit 11: UTF-8 names)
};

// The entries in archive order; nothing when the archive cannot be read or an entry fails its check (CRC).
inline std::optional<std::vector<ZipEntry>> readZip(const std::filesystem::path& archive) {
  unzFile zip = unzOpen64(archive.c_str());
  if (zip == nullptr) return std::nullopt;
  std::vector<ZipEntry> entries;
  bool ok = true;
  for (int rc = unzGoToFirstFile(zip); ok && rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      break;
    }
    ZipEntry e;
    e.name = name;
    e.method = info.compression_method;
    e.flags = info.flag;
    char buf[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) e.content.append(buf, static_cast<std::size_t>(n));
    if (n < 0 || unzCloseCurrentFile(zip) != UNZ_OK) ok = false;  // a CRC mismatch shows at close
    entries.push_back(std::move(e));
  }
  unzClose(zip);
  if (!ok) return std::nullopt;
  return entries;
}

}  // namespace platform::testing
