#pragma once
// Files as the render core reads them: VxFile (a stdio stream), and the input streams through which the loaders and
// the text source read. Nothing throws; failures are false, -1 or null. One thread at a time per object.
#include <cstdio>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class VxFile : public VxBase {
 public:
  explicit VxFile(const char* path) : path_(path ? path : "") {}
  ~VxFile() override;
  VxFile(const VxFile&) = delete;
  VxFile& operator=(const VxFile&) = delete;

  const std::string& path() const { return path_; }
  bool isOpen() const { return handle_ != nullptr; }
  bool open(const char* mode);
  bool close();
  int read(void* buffer, int length);
  int write(const void* data, int length);
  bool seek(int offset, int whence);
  int tell();
  // The file-system size of the path (not of the open stream); -1 when not open or unknown, INT32_MAX for larger.
  int size();
  bool atEnd();
  bool flush();
  bool exists() const;
  bool remove() const;

  static bool fileExists(const char* path);
  static bool removeFile(const char* path);
  static bool renameFile(const char* from, const char* to);
  // -1 when the file cannot be examined; INT32_MAX for files of 2 GiB or more.
  static int fileSize(const char* path);
  // True when the path exists; otherwise creates one directory level with mode 0700.
  static bool makeDirectory(const char* path);
  // Appends the full path of every non-directory entry below `directory`, recursively, in the order the system lists
  // them. False when the directory is null, empty or cannot be opened.
  static bool listFiles(const char* directory, std::vector<std::string>& out);

 private:
  std::string path_;
  std::FILE* handle_ = nullptr;
};

class VxInstream : public VxBase {
 public:
  virtual bool open() = 0;
  virtual int size() = 0;
  virtual int read(void* buffer, int length) = 0;
  virtual int seek(int offset, int whence) = 0;  // new position, or -1
  virtual bool close() = 0;
};

class VxInstreamFile : public VxInstream {
 public:
  // A stream for an absolute path or a "file://" URL of one; null for anything else. Nothing is opened yet.
  static VxInstreamFile* create(const char* path);
  ~VxInstreamFile() override;

  bool open() override;
  int size() override;
  int read(void* buffer, int length) override;
  int seek(int offset, int whence) override;
  bool close() override;

 private:
  explicit VxInstreamFile(const char* path) : file_(path) {}
  VxFile file_;
};

}  // namespace ky2d
