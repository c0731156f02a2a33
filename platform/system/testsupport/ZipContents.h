#pragma once
// Test helper: reads a whole zip archive back through minizip's reader, entry by entry, with the facts tests check;
// and writes archives of any entry names and kinds (hostile ones included), which ZipWriter refuses to make.
// Header-only, so that any test executable can use it (link minizip).
#include <minizip/unzip.h>
#include <minizip/zip.h>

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

struct RawZipEntry {
  std::string name;     // as stored; a folder ends in "/"
  std::string content;  // the data (a link's target for a link)
  unsigned mode = 0;    // Unix st_mode stored in the entry (S_IFLNK | 0777 for a link); 0 for none
};

// Writes `entries` as a stored (uncompressed) archive at `archive`; false when minizip fails.
inline bool writeRawZip(const std::filesystem::path& archive, const std::vector<RawZipEntry>& entries) {
  zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool ok = true;
  for (const auto& e : entries) {
    zip_fileinfo info{};
    info.external_fa = static_cast<uLong>(e.mode) << 16;
    const uLong madeBy = e.mode != 0 ? (3u << 8) | 20u : 20u;
    ok = ok && zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0,
                                       nullptr, 0, madeBy, 0, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace platform::testing
