#include "Lumarch/Common/FileUtils.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <sys/time.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Lumarch/Common/UvFileManagerAdditions.h"
#include "platform/system/Digest.h"
#include "platform/system/FileInfo.h"
#include "platform/system/SearchPaths.h"

namespace fs = std::filesystem;

namespace {

bool existsAt(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

bool FileUtils::isFileExisted(const std::string& path) { return !path.empty() && existsAt(path); }

bool FileUtils::isDirectoryExisted(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

bool FileUtils::deleteFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec && !existsAt(path);
}

bool FileUtils::createFile(const std::string& path) {
  if (path.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return out.good();
}

bool FileUtils::copyFile(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || existsAt(to) || !existsAt(from)) return false;
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  return !ec;
}

std::optional<std::string> FileUtils::getAppDirectory(unsigned searchPathCode) {
  if (searchPathCode != kDocumentsCode && searchPathCode != kCachesCode) return std::nullopt;
  auto folder = platform::SearchPaths::directory(static_cast<platform::SearchPathDirectory>(searchPathCode));
  if (!folder) return std::nullopt;
  return folder->string();
}

void FileUtils::setFile(const std::string& path, const Attributes& attributes) {
  if (!isFileExisted(path)) return;
  if (attributes.posixPermissions) {
    std::error_code ec;
    fs::permissions(path, static_cast<fs::perms>(*attributes.posixPermissions & 07777), fs::perm_options::replace,
                    ec);
  }
  if (attributes.modificationDate) {
    const double t = attributes.modificationDate->timeIntervalSince1970();
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    times[1].tv_sec = static_cast<time_t>(std::floor(t));
    times[1].tv_nsec = static_cast<long>((t - std::floor(t)) * 1e9);
    (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);  // no result to report
  }
}

void FileUtils::createDirectory(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::create_directories(path, ec);
}

void FileUtils::deleteDirectory(const std::string& path) {
  if (!isDirectoryExisted(path)) return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

void FileUtils::clearDirectory(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const auto& entry : entries) {
    std::error_code rec;
    fs::remove_all(entry, rec);  // go on with the others after a failure
  }
}

void FileUtils::deleteFileError(const std::string& path) {
  if (!isFileExisted(path)) return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

void FileUtils::copyItemFrom(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !existsAt(from)) return;
  if (!existsAt(to)) {
    (void)copyFile(from, to);  // no result to report
    return;
  }
  // The copy goes to a free name beside the destination first, so a failed copy leaves the old item in place.
  const std::string staging = UvFileManagerAdditions::uniquePathForPath(to + ".copying");
  if (!copyFile(from, staging)) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    return;
  }
  // A file is replaced in one step; a folder has to go first. Should the rename fail, the copy stays under its
  // staging name rather than being thrown away.
  if (isDirectoryExisted(to)) deleteFileError(to);
  std::error_code ec;
  fs::rename(staging, to, ec);
}

double FileUtils::getDirectorySizeForPath(const std::string& path) {
  if (!isDirectoryExisted(path)) return -1;
  std::error_code ec;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  if (ec) return -1;
  double total = 0;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<double>(st.st_size);
  }
  return total;
}

double FileUtils::getFileSystemFreeSize() {
  auto folder = platform::SearchPaths::directory(platform::SearchPathDirectory::kDocuments);
  if (!folder) return -1;
  fs::path probe = *folder;
  while (!existsAt(probe) && probe.has_parent_path() && probe.parent_path() != probe) probe = probe.parent_path();
  auto free = platform::volumeFreeBytes(probe);
  return free ? static_cast<double>(*free) : -1;
}

std::optional<std::string> FileUtils::fileMD5(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return platform::md5HexOfFile(path);
}

bool FileUtils::disableFileBackup(const std::string&) { return true; }
