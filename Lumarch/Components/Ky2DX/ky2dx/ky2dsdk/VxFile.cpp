/*
 * Wraps a stdio stream in VxFile and puts VxInstreamFile on top as a thin read-only stream that
 * forwards to its own VxFile. The handle is the whole open state: open sets it, close or the
 * destructor clears it, and the stream calls test it before touching stdio. The path-based helpers
 * go to the file system directly and need no open handle.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace ky2d {

VxFile::~VxFile() { close(); }

bool VxFile::open(const char* mode) {
  // Refusing a second open keeps the current handle from being overwritten and leaked.
  if (handle_) return false;
  handle_ = std::fopen(path_.c_str(), mode ? mode : "rb");
  return handle_ != nullptr;
}

bool VxFile::close() {
  if (!handle_) return false;
  std::fclose(handle_);
  handle_ = nullptr;
  return true;
}

int VxFile::read(void* buffer, int length) {
  if (!handle_) return -1;
  if (length <= 0 || !buffer) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(length), handle_));
}

int VxFile::write(const void* data, int length) {
  if (!handle_) return -1;
  if (length <= 0 || !data) return 0;
  return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(length), handle_));
}

bool VxFile::seek(int offset, int whence) {
  if (!handle_) return false;
  return std::fseek(handle_, offset, whence) == 0;
}

int VxFile::tell() {
  if (!handle_) return -1;
  const long pos = std::ftell(handle_);
  return pos > INT_MAX ? INT_MAX : static_cast<int>(pos);
}

int VxFile::size() {
  if (!handle_) return -1;
  // Bytes still in the stdio buffer are not in this figure, so flush after writing before asking.
  return fileSize(path_.c_str());
}

bool VxFile::atEnd() {
  if (!handle_) return true;
  // Compares positions instead of using feof, so the answer is already true after reading exactly
  // the last byte.
  return tell() >= size();
}

bool VxFile::flush() {
  if (!handle_) return false;
  std::fflush(handle_);
  return true;
}

bool VxFile::exists() const { return fileExists(path_.c_str()); }
bool VxFile::remove() const { return removeFile(path_.c_str()); }

bool VxFile::fileExists(const char* path) { return path && ::access(path, F_OK) == 0; }
bool VxFile::removeFile(const char* path) { return path && ::remove(path) == 0; }
bool VxFile::renameFile(const char* from, const char* to) { return from && to && ::rename(from, to) == 0; }

int VxFile::fileSize(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return -1;
  return st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
}

bool VxFile::makeDirectory(const char* path) {
  if (!path) return false;
  if (::access(path, F_OK) == 0) return true;
  return ::mkdir(path, 0700) == 0;
}

bool VxFile::listFiles(const char* directory, std::vector<std::string>& out) {
  if (!directory || !*directory) return false;
  DIR* dir = ::opendir(directory);
  if (!dir) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    std::string full = std::string(directory) + "/" + entry->d_name;
    bool isDir = entry->d_type == DT_DIR;
    // Some file systems give no entry type. lstat does not follow links, so a link to a directory
    // is listed as an entry and cannot lead the recursion in a circle.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The nested result is dropped: a subfolder that cannot be opened is skipped and the listing
    // still succeeds.
    if (isDir) listFiles(full.c_str(), out);
    else out.push_back(std::move(full));
  }
  ::closedir(dir);
  return true;
}

VxInstreamFile* VxInstreamFile::create(const char* path) {
  if (!path) return nullptr;
  if (path[0] == '/') return new VxInstreamFile(path);
  if (std::strncmp(path, "file://", 7) == 0 && path[7] == '/') return new VxInstreamFile(path + 7);
  return nullptr;
}

VxInstreamFile::~VxInstreamFile() { close(); }
bool VxInstreamFile::open() { return file_.open("rb"); }
int VxInstreamFile::size() { return file_.size(); }
int VxInstreamFile::read(void* buffer, int length) { return file_.read(buffer, length); }
int VxInstreamFile::seek(int offset, int whence) { return file_.seek(offset, whence) ? file_.tell() : -1; }
bool VxInstreamFile::close() { return file_.close(); }

}  // namespace ky2d
