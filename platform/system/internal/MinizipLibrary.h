#pragma once
// minizip loaded on first use: the program starts without it, and the first zip archive read or written opens it
// with dlopen and resolves the functions the archive reader and writer call into one table, once per process. Only
// ZipReader.cpp and ZipWriter.cpp include it (it pulls in minizip's headers, for the types and constants).
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <memory>
#include <string>

namespace platform::internal {

// Every minizip function the archive reader and writer call.
#define HALCYRA_MINIZIP_FUNCTIONS(X) \
  X(unzOpen64)                       \
  X(unzClose)                        \
  X(unzGoToFirstFile)                \
  X(unzGoToNextFile)                 \
  X(unzGetCurrentFileInfo64)         \
  X(unzOpenCurrentFile)              \
  X(unzReadCurrentFile)              \
  X(unzCloseCurrentFile)             \
  X(zipOpen64)                       \
  X(zipOpenNewFileInZip4_64)         \
  X(zipWriteInFileInZip)             \
  X(zipCloseFileInZip)               \
  X(zipClose)

// The resolved functions; members are named as minizip names them (zip->unzClose(file)).
struct MinizipFunctions {
#define HALCYRA_MINIZIP_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_MINIZIP_FUNCTIONS(HALCYRA_MINIZIP_MEMBER)
#undef HALCYRA_MINIZIP_MEMBER

  static constexpr const char* kInstalledLibrary = "libminizip.so.1";

  // Opens `file` and resolves every function. Nothing, with `error` naming the library or function and the
  // loader's reason, when one is missing.
  static std::unique_ptr<MinizipFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call; a library that cannot be loaded is logged once. Null (with
// `error` set when given) when minizip cannot be loaded.
const MinizipFunctions* minizipLibrary(std::string* error = nullptr);

}  // namespace platform::internal
