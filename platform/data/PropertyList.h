#pragma once
// Reading and writing property lists, binary ("bplist00") and XML. Stateless; safe from any thread.
//
// Input is treated as hostile: every length, count, offset and reference is checked against the bytes, nesting
// depth and the amount of memory a document may expand to are bounded, and reference cycles are refused. A damaged
// document gives an error, never a crash. See FORMAT.md beside this file for the exact subset and the limits.
//
// Writing: null and archive objects cannot be written (an error); UIDs only in binary form.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "platform/data/Value.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace platform {

// Errors of this library (property lists, keyed archives, user defaults); POSIX errors keep their own domain.
inline constexpr const char* kDataErrorDomain = "PlatformDataError";
enum DataErrorCode : std::int64_t {
  kDataErrorMalformed = 1,         // the bytes are not a valid document
  kDataErrorLimitExceeded = 2,     // too large, too deep or expands too far
  kDataErrorUnsupportedValue = 3,  // a value the target format cannot hold
  kDataErrorClassNotAllowed = 4,   // secure decoding met a class outside the allowed list
  kDataErrorUnknownClass = 5,      // an archive names a class nobody registered
  kDataErrorDecodeFailed = 6,      // an object's own decoder refused the archive
};

enum class PlistFormat { Binary, Xml };

struct PlistLimits {
  std::size_t maxInputBytes = 64u << 20;  // larger documents are refused before parsing
  unsigned maxDepth = 512;                // nested arrays/dictionaries
};

class PropertyList {
 public:
  // Parses a document in either format (found from its first bytes). On failure: nothing, and `error` (when
  // given) says why and where. `format` (when given) receives the format found.
  [[nodiscard]] static std::optional<Value> read(std::span<const std::uint8_t> bytes, Error* error = nullptr,
                                                 PlistFormat* format = nullptr, const PlistLimits& limits = {});
  // Reads a whole file and parses it. A missing file is an error of the POSIX domain with code ENOENT.
  [[nodiscard]] static std::optional<Value> readFile(const std::filesystem::path& path, Error* error = nullptr,
                                                     PlistFormat* format = nullptr, const PlistLimits& limits = {});

  // Serialises `value`. On failure (a null or object inside, a UID in XML, nesting deeper than the limit):
  // nothing, and `error` says why.
  [[nodiscard]] static std::optional<Data> write(const Value& value, PlistFormat format, Error* error = nullptr,
                                                 const PlistLimits& limits = {});
  // Serialises `value` and replaces the file atomically (a temporary file in the same folder, flushed to disk,
  // then renamed over the target), so a reader sees the old or the new document, never a part. The folder must
  // exist. On failure the old file is untouched and `error` says why.
  [[nodiscard]] static bool writeFile(const std::filesystem::path& path, const Value& value, PlistFormat format,
                                      Error* error = nullptr, const PlistLimits& limits = {});
};

// Replaces `path` atomically with `bytes` (as `PropertyList::writeFile`). New files get mode 0600 (before umask)
// unless the file already exists, whose mode is kept.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       Error* error = nullptr);
// Reads a whole regular file of at most `maxBytes`.
[[nodiscard]] std::optional<Data> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                                                Error* error = nullptr);
// Sees each run of a file's bytes as it is read, in file order.
using FileChunkHandler = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
// readWholeFile into `out`, whose bytes are replaced and whose memory is reused: a buffer kept from an earlier file
// takes the next one without new pages (and without zero-filling what it already holds), which costs far less
// than touching fresh memory; one that must grow is given room for files an eighth longer. `onChunk`, when given, is called with each run read (at most kFileChunkBytes), so a
// digest of the file needs no second pass over it; it may have seen bytes of a read that then fails. On failure:
// false, `error` as readWholeFile's, and `out` holds nothing of use.
inline constexpr std::size_t kFileChunkBytes = 256u << 10;
// Readies a buffer kept from an earlier file to take `size` bytes that will overwrite it, as readWholeFileInto
// does: one too small is emptied before it grows (nothing copied), with an eighth more room when it was in use;
// one large enough keeps its memory. Its size is then at least `size`.
void readyReusedBuffer(Data& out, std::size_t size);
[[nodiscard]] bool readWholeFileInto(const std::filesystem::path& path, std::size_t maxBytes, Data& out,
                                     const FileChunkHandler& onChunk = {}, Error* error = nullptr);

}  // namespace platform
