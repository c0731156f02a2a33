#pragma once
// Keyed archives of the reporter's stored objects, and the small property-list files of its folder.
//
// Format note. An archive is a binary property list whose top dictionary holds "$archiver" = "FenlowArchive" and
// "root" = a dictionary from field name to value (string, integer, boolean, data, array, dictionary). Empty values
// are simply absent, and a reader keeps its defaults for absent or mistyped keys. Nested objects are dictionaries
// of the same kind. Readers accept only this shape; anything else is a decode failure, never a crash.
// Files are written through a temporary file and a rename, and read only up to a size ceiling.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fenlow {

using Bytes = std::vector<std::uint8_t>;
using StringMap = std::map<std::string, std::string>;

// A value: copying deep-copies the dictionary. Used by one thread at a time.
class FenlowArchive {
 public:
  FenlowArchive();
  FenlowArchive(const FenlowArchive& o);
  FenlowArchive& operator=(const FenlowArchive& o);
  ~FenlowArchive();

  // A setter replaces any value under `key`; one that leaves an empty value out keeps the old value.
  void set(const char* key, const std::string& v);  // empty: left out
  void set(const char* key, const char* v) { set(key, std::string(v)); }
  void set(const char* key, std::int64_t v);
  void setBool(const char* key, bool v);
  void set(const char* key, const Bytes& v);
  void set(const char* key, const std::vector<std::string>& v);
  void set(const char* key, const StringMap& v);  // empty: left out
  void setMap(const char* key, const StringMap& v);  // written even when empty
  void set(const char* key, const FenlowArchive& nested);
  void set(const char* key, const std::vector<FenlowArchive>& list);

  // Each answers false, leaving `out` untouched, when the key is absent or holds another kind of value.
  bool get(const char* key, std::string& out) const;
  bool get(const char* key, std::int64_t& out) const;
  bool get(const char* key, std::int32_t& out) const;
  bool get(const char* key, std::int8_t& out) const;
  bool getBool(const char* key, bool& out) const;
  bool get(const char* key, Bytes& out) const;
  bool get(const char* key, std::vector<std::string>& out) const;
  bool get(const char* key, StringMap& out) const;
  bool get(const char* key, FenlowArchive& out) const;
  bool get(const char* key, std::vector<FenlowArchive>& out) const;
  // Whether `key` holds a value of any kind.
  bool has(const char* key) const;

  // The binary property list of the archive; never fails.
  Bytes toBytes() const;
  // Nothing for bytes that are not an archive of this shape.
  static std::optional<FenlowArchive> fromBytes(const Bytes& b);

 private:
  void* dict_;  // plist_t of the root dictionary, owned
};

// Ceiling of a stored file read back; a larger one is treated as unreadable.
inline constexpr std::size_t kMaxStoredFileBytes = 64u << 20;

// Atomic write (temporary file in the same folder, then rename). False on any failure; the old file stays.
// The temporary file is fsynced before the rename and removed on failure.
bool writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes);
// The whole file when it exists, is a regular file and is at most `maxBytes` long.
// Nothing otherwise (missing, not regular, too large or unreadable).
std::optional<Bytes> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes = kMaxStoredFileBytes);

// Property-list files of data entries (the crash index, the pending summaries).
// Writers replace the file atomically and answer false on failure; readers answer nothing for a missing,
// oversized or malformed file.
bool writeDataDictionaryFile(const std::filesystem::path& path, const std::map<std::string, Bytes>& entries);
std::optional<std::map<std::string, Bytes>> readDataDictionaryFile(const std::filesystem::path& path);
bool writeDataArrayFile(const std::filesystem::path& path, const std::vector<Bytes>& entries);
std::optional<std::vector<Bytes>> readDataArrayFile(const std::filesystem::path& path);

// The key-value file of the model: one dictionary of strings, integers and booleans (XML property list).
using KvValue = std::variant<std::string, std::int64_t, bool>;
using KvDictionary = std::map<std::string, KvValue>;
bool writeKvFile(const std::filesystem::path& path, const KvDictionary& d);
// Read up to 1 MiB; nothing for a larger or malformed file.
std::optional<KvDictionary> readKvFile(const std::filesystem::path& path);

}  // namespace fenlow
