/*
 * Converts C++ values to and from libplist nodes and moves the serialized bytes to and from disk.
 * An archive owns one dictionary node: setters hand it new or copied nodes, and getters copy
 * values out, so no caller holds a pointer into the tree. On output, toBytes wraps a copy of that
 * dictionary and serialize turns it into bytes; on input, parse builds a tree, the top node's kind
 * is checked, and the values are copied before the tree is freed. The file functions use the same
 * two helpers, with readWholeFile and writeFileAtomically at the disk end.
 */
#include "crashreporter/internal/FenlowArchive.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace fenlow {
namespace {

plist_t D(void* p) { return static_cast<plist_t>(p); }

// The node returned still belongs to the dictionary, so callers must neither free it nor keep it
// past a change to the archive. Null means that the key is absent.
plist_t item(void* dict, const char* key) { return plist_dict_get_item(D(dict), key); }

// Not through the library's copy, which asserts that a string holds no zero byte: a damaged file may hold one, and
// it must not take the process down. The library keeps such a string only up to its first zero byte (its length
// still counts the rest), so that is what is read.
std::string stringOf(plist_t n) {
  std::uint64_t length = 0;
  const char* s = plist_get_string_ptr(n, &length);
  // For the five bytes "ab", zero, "cd", the length is 5 and strnlen stops at 2, so "ab" is
  // returned. The length bounds the scan, and a null pointer becomes an empty string.
  return s ? std::string(s, ::strnlen(s, static_cast<std::size_t>(length))) : std::string();
}

plist_t fromStringMap(const StringMap& m) {
  plist_t d = plist_new_dict();
  // plist_dict_set_item takes ownership of the new node, so only the dictionary itself has to be
  // freed later, by whoever receives it.
  for (const auto& [k, v] : m) plist_dict_set_item(d, k.c_str(), plist_new_string(v.c_str()));
  return d;
}

// Entries that are not strings are skipped rather than failing the whole map. A null node is
// accepted and answered with false, which lets callers pass the result of item() unchecked.
bool toStringMap(plist_t n, StringMap& out) {
  if (!n || plist_get_node_type(n) != PLIST_DICT) return false;
  // Filled aside and moved into `out` at the end, so entries that `out` held before do not mix
  // with the ones read.
  StringMap m;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(n, &it);
  for (;;) {
    char* key = nullptr;
    plist_t v = nullptr;
    // The key comes back as an allocated copy that must be freed on each pass, while the value is
    // still owned by the dictionary. A null key marks the end.
    plist_dict_next_item(n, it, &key, &v);
    if (!key) break;
    if (v && plist_get_node_type(v) == PLIST_STRING) m[key] = stringOf(v);
    std::free(key);
  }
  std::free(it);
  out = std::move(m);
  return true;
}

// The caller owns the returned tree and must free it with plist_free on every path. The top node
// may be of any kind here; checking it is left to the caller.
std::optional<plist_t> parse(const Bytes& b) {
  // The ceiling of 64 MiB also keeps the size within 32 bits, so the casts below lose nothing.
  if (b.empty() || b.size() > kMaxStoredFileBytes) return std::nullopt;
  plist_t root = nullptr;
  // The eight-byte signature selects the binary parser; anything else goes to the XML one. The
  // length test comes first so that memcmp does not read past a shorter buffer.
  if (b.size() >= 8 && std::memcmp(b.data(), "bplist00", 8) == 0)
    plist_from_bin(reinterpret_cast<const char*>(b.data()), static_cast<uint32_t>(b.size()), &root);
  else
    plist_from_xml(reinterpret_cast<const char*>(b.data()), static_cast<uint32_t>(b.size()), &root);
  if (!root) return std::nullopt;
  return root;
}

// Leaves `root` with the caller. An empty result means that the library produced no output, which
// the file writers treat as failure.
Bytes serialize(plist_t root, bool xml) {
  char* out = nullptr;
  uint32_t n = 0;
  if (xml)
    plist_to_xml(root, &out, &n);
  else
    plist_to_bin(root, &out, &n);
  Bytes b;
  if (out) b.assign(out, out + n);
  // The library allocated this buffer; freeing it is also fine when it is still null.
  std::free(out);
  return b;
}

}  // namespace

FenlowArchive::FenlowArchive() : dict_(plist_new_dict()) {}
FenlowArchive::FenlowArchive(const FenlowArchive& o) : dict_(plist_copy(D(o.dict_))) {}
FenlowArchive& FenlowArchive::operator=(const FenlowArchive& o) {
  // Without this test, self-assignment would free the dictionary and then copy from the freed
  // memory.
  if (this != &o) {
    plist_free(D(dict_));
    dict_ = plist_copy(D(o.dict_));
  }
  return *this;
}
FenlowArchive::~FenlowArchive() { plist_free(D(dict_)); }

void FenlowArchive::set(const char* key, const std::string& v) {
  // The text is passed as a C string, so it is stored only up to its first zero byte.
  if (!v.empty()) plist_dict_set_item(D(dict_), key, plist_new_string(v.c_str()));
}
void FenlowArchive::set(const char* key, std::int64_t v) {
  // A negative number is held as its unsigned 64-bit pattern: -1 becomes 18446744073709551615, and
  // the getter's cast back to signed gives -1 again.
  plist_dict_set_item(D(dict_), key, plist_new_uint(static_cast<uint64_t>(v)));
}
void FenlowArchive::setBool(const char* key, bool v) { plist_dict_set_item(D(dict_), key, plist_new_bool(v)); }
void FenlowArchive::set(const char* key, const Bytes& v) {
  if (!v.empty())
    plist_dict_set_item(D(dict_), key, plist_new_data(reinterpret_cast<const char*>(v.data()), v.size()));
}
// Only an empty list is left out; empty strings inside a list are stored, so the positions of the
// elements are kept.
void FenlowArchive::set(const char* key, const std::vector<std::string>& v) {
  if (v.empty()) return;
  plist_t a = plist_new_array();
  for (const auto& s : v) plist_array_append_item(a, plist_new_string(s.c_str()));
  plist_dict_set_item(D(dict_), key, a);
}
void FenlowArchive::set(const char* key, const StringMap& v) {
  if (!v.empty()) plist_dict_set_item(D(dict_), key, fromStringMap(v));
}
// Storing an empty dictionary lets a reader tell "present but empty" from "absent": has() then
// answers true.
void FenlowArchive::setMap(const char* key, const StringMap& v) {
  plist_dict_set_item(D(dict_), key, fromStringMap(v));
}
void FenlowArchive::set(const char* key, const FenlowArchive& nested) {
  // The dictionary takes ownership of the node it is given, so it gets a copy; `nested` keeps its
  // own and later changes to either do not reach the other.
  plist_dict_set_item(D(dict_), key, plist_copy(D(nested.dict_)));
}
void FenlowArchive::set(const char* key, const std::vector<FenlowArchive>& list) {
  if (list.empty()) return;
  plist_t a = plist_new_array();
  // Each element is copied for the same reason: the array owns what is appended, and each archive
  // in `list` still frees its own dictionary.
  for (const auto& e : list) plist_array_append_item(a, plist_copy(D(e.dict_)));
  plist_dict_set_item(D(dict_), key, a);
}

bool FenlowArchive::has(const char* key) const { return item(dict_, key) != nullptr; }

bool FenlowArchive::get(const char* key, std::string& out) const {
  plist_t n = item(dict_, key);
  if (!n || plist_get_node_type(n) != PLIST_STRING) return false;
  out = stringOf(n);
  return true;
}
// Accepts a boolean as well as an integer, giving 1 or 0. The narrower getters and getBool all go
// through here and so accept both kinds too.
bool FenlowArchive::get(const char* key, std::int64_t& out) const {
  plist_t n = item(dict_, key);
  if (!n) return false;
  if (plist_get_node_type(n) == PLIST_UINT) {
    uint64_t v = 0;
    plist_get_uint_val(n, &v);
    out = static_cast<std::int64_t>(v);
    return true;
  }
  if (plist_get_node_type(n) == PLIST_BOOLEAN) {
    uint8_t b = 0;
    plist_get_bool_val(n, &b);
    out = b ? 1 : 0;
    return true;
  }
  return false;
}
bool FenlowArchive::get(const char* key, std::int32_t& out) const {
  std::int64_t v = 0;
  if (!get(key, v)) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}
bool FenlowArchive::get(const char* key, std::int8_t& out) const {
  std::int64_t v = 0;
  if (!get(key, v)) return false;
  out = static_cast<std::int8_t>(v);
  return true;
}
// Any nonzero integer reads as true, so a stored 2 gives true just as a stored boolean does.
bool FenlowArchive::getBool(const char* key, bool& out) const {
  std::int64_t v = 0;
  if (!get(key, v)) return false;
  out = v != 0;
  return true;
}
bool FenlowArchive::get(const char* key, Bytes& out) const {
  plist_t n = item(dict_, key);
  if (!n || plist_get_node_type(n) != PLIST_DATA) return false;
  char* p = nullptr;
  uint64_t len = 0;
  // Hands back an allocated copy of the data, which is why it is freed after the assignment.
  plist_get_data_val(n, &p, &len);
  out.assign(p, p + len);
  std::free(p);
  return true;
}
bool FenlowArchive::get(const char* key, std::vector<std::string>& out) const {
  plist_t n = item(dict_, key);
  if (!n || plist_get_node_type(n) != PLIST_ARRAY) return false;
  std::vector<std::string> v;
  const uint32_t count = plist_array_get_size(n);
  for (uint32_t i = 0; i < count; ++i) {
    plist_t e = plist_array_get_item(n, i);
    // Elements of another kind are dropped and the rest close up: "a", 5, "b" reads as two
    // strings, with "b" at index 1. An array without strings still succeeds, with an empty list.
    if (e && plist_get_node_type(e) == PLIST_STRING) v.push_back(stringOf(e));
  }
  out = std::move(v);
  return true;
}
bool FenlowArchive::get(const char* key, StringMap& out) const { return toStringMap(item(dict_, key), out); }
bool FenlowArchive::get(const char* key, FenlowArchive& out) const {
  plist_t n = item(dict_, key);
  if (!n || plist_get_node_type(n) != PLIST_DICT) return false;
  // `out` already owns a dictionary from its constructor, which must be freed before the pointer
  // is replaced or it would leak.
  plist_free(D(out.dict_));
  out.dict_ = plist_copy(n);
  return true;
}
bool FenlowArchive::get(const char* key, std::vector<FenlowArchive>& out) const {
  plist_t n = item(dict_, key);
  if (!n || plist_get_node_type(n) != PLIST_ARRAY) return false;
  std::vector<FenlowArchive> v;
  const uint32_t count = plist_array_get_size(n);
  for (uint32_t i = 0; i < count; ++i) {
    plist_t e = plist_array_get_item(n, i);
    // Elements that are not dictionaries are passed over, so the result may be shorter than the
    // stored array.
    if (!e || plist_get_node_type(e) != PLIST_DICT) continue;
    FenlowArchive a;
    plist_free(D(a.dict_));
    a.dict_ = plist_copy(e);
    // The class declares copy operations and no move, so this still makes a deep copy. `a` keeps
    // its own dictionary and frees it at the end of the pass, so no pointer is shared.
    v.push_back(std::move(a));
  }
  out = std::move(v);
  return true;
}

Bytes FenlowArchive::toBytes() const {
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "$archiver", plist_new_string("FenlowArchive"));
  // A copy goes in because `top` owns its children: freeing `top` below would otherwise free dict_
  // as well.
  plist_dict_set_item(top, "root", plist_copy(D(dict_)));
  Bytes b = serialize(top, false);
  plist_free(top);
  return b;
}

// Reads XML as well as binary input, since parse accepts both. The checks of "$archiver" and
// "root" only run when the top node is a dictionary, and every path after parsing reaches the
// plist_free below.
std::optional<FenlowArchive> FenlowArchive::fromBytes(const Bytes& b) {
  auto top = parse(b);
  if (!top) return std::nullopt;
  std::optional<FenlowArchive> out;
  plist_t arch = plist_get_node_type(*top) == PLIST_DICT ? plist_dict_get_item(*top, "$archiver") : nullptr;
  plist_t root = plist_get_node_type(*top) == PLIST_DICT ? plist_dict_get_item(*top, "root") : nullptr;
  if (arch && plist_get_node_type(arch) == PLIST_STRING && stringOf(arch) == "FenlowArchive" && root &&
      plist_get_node_type(root) == PLIST_DICT) {
    // Creates an archive with a fresh empty dictionary, which is then freed and replaced by a copy
    // that outlives the parsed tree.
    out.emplace();
    plist_free(D(out->dict_));
    out->dict_ = plist_copy(root);
  }
  plist_free(*top);
  return out;
}

bool writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes) {
  std::random_device rd;
  // The suffix keeps concurrent writers of one path apart, and staying in the same folder keeps
  // the rename within one file system, as an atomic replacement needs.
  const std::filesystem::path tmp = path.string() + ".tmp" + std::to_string(rd());
  // O_EXCL makes the open fail if the name is already taken, so another writer's temporary file is
  // not overwritten. Mode 0600 limits the file to its owner.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t off = 0;
  bool ok = true;
  while (off < bytes.size()) {
    // A write may accept only part of the data: with 10 bytes left and 4 accepted, the next pass
    // offers the remaining 6. An interrupted call is repeated with the same range.
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    off += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a system crash could leave the final
  // name on an incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  // Runs even after an earlier failure, so the descriptor does not leak, and an error reported
  // here also prevents the rename.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

std::optional<Bytes> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the answer concerns the very file that
  // is read next.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  Bytes b(static_cast<size_t>(st.st_size));
  size_t off = 0;
  while (off < b.size()) {
    const ssize_t n = ::read(fd, b.data() + off, b.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(fd);
  // If the file shrank after fstat, read reports the end early; 6 bytes read of an expected 10
  // leave 6, not a tail of zeros. Bytes added later are not read.
  b.resize(off);
  return b;
}

// Empty entries are written too, unlike in the archive's setter, so a key with no bytes keeps its
// place.
bool writeDataDictionaryFile(const std::filesystem::path& path, const std::map<std::string, Bytes>& entries) {
  plist_t d = plist_new_dict();
  for (const auto& [k, v] : entries)
    plist_dict_set_item(d, k.c_str(), plist_new_data(reinterpret_cast<const char*>(v.data()), v.size()));
  const Bytes b = serialize(d, false);
  plist_free(d);
  // Even an empty map serializes to some bytes, so an empty buffer means serialization failed, and
  // the old file is then left alone.
  return !b.empty() && writeFileAtomically(path, b);
}

std::optional<std::map<std::string, Bytes>> readDataDictionaryFile(const std::filesystem::path& path) {
  auto b = readWholeFile(path);
  if (!b) return std::nullopt;
  auto root = parse(*b);
  if (!root) return std::nullopt;
  std::optional<std::map<std::string, Bytes>> out;
  // A dictionary without data entries gives an empty map, whereas another kind of top node gives
  // nothing; callers can tell the two apart.
  if (plist_get_node_type(*root) == PLIST_DICT) {
    out.emplace();
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(*root, &it);
    for (;;) {
      char* key = nullptr;
      plist_t v = nullptr;
      plist_dict_next_item(*root, it, &key, &v);
      if (!key) break;
      if (v && plist_get_node_type(v) == PLIST_DATA) {
        char* p = nullptr;
        uint64_t len = 0;
        plist_get_data_val(v, &p, &len);
        (*out)[key] = Bytes(p, p + len);
        std::free(p);
      }
      std::free(key);
    }
    std::free(it);
  }
  plist_free(*root);
  return out;
}

// The order of `entries` is the order in the file, and empty elements are kept.
bool writeDataArrayFile(const std::filesystem::path& path, const std::vector<Bytes>& entries) {
  plist_t a = plist_new_array();
  for (const auto& v : entries)
    plist_array_append_item(a, plist_new_data(reinterpret_cast<const char*>(v.data()), v.size()));
  const Bytes b = serialize(a, false);
  plist_free(a);
  return !b.empty() && writeFileAtomically(path, b);
}

std::optional<std::vector<Bytes>> readDataArrayFile(const std::filesystem::path& path) {
  auto b = readWholeFile(path);
  if (!b) return std::nullopt;
  auto root = parse(*b);
  if (!root) return std::nullopt;
  std::optional<std::vector<Bytes>> out;
  if (plist_get_node_type(*root) == PLIST_ARRAY) {
    out.emplace();
    const uint32_t n = plist_array_get_size(*root);
    for (uint32_t i = 0; i < n; ++i) {
      plist_t v = plist_array_get_item(*root, i);
      // Skipping an element of another kind shifts the later ones down, so an index here need not
      // match the index in the file.
      if (!v || plist_get_node_type(v) != PLIST_DATA) continue;
      char* p = nullptr;
      uint64_t len = 0;
      plist_get_data_val(v, &p, &len);
      out->push_back(Bytes(p, p + len));
      std::free(p);
    }
  }
  plist_free(*root);
  return out;
}

bool writeKvFile(const std::filesystem::path& path, const KvDictionary& d) {
  plist_t root = plist_new_dict();
  for (const auto& [k, v] : d) {
    plist_t n = nullptr;
    // The alternative held by the variant decides the node kind, which is how readKvFile recovers
    // the same type. The last branch can rely on bool because the other two have been ruled out.
    if (const auto* s = std::get_if<std::string>(&v))
      n = plist_new_string(s->c_str());
    else if (const auto* i = std::get_if<std::int64_t>(&v))
      n = plist_new_uint(static_cast<uint64_t>(*i));
    else
      n = plist_new_bool(std::get<bool>(v));
    plist_dict_set_item(root, k.c_str(), n);
  }
  const Bytes b = serialize(root, true);
  plist_free(root);
  return !b.empty() && writeFileAtomically(path, b);
}

std::optional<KvDictionary> readKvFile(const std::filesystem::path& path) {
  auto b = readWholeFile(path, 1u << 20);
  if (!b) return std::nullopt;
  auto root = parse(*b);
  if (!root) return std::nullopt;
  std::optional<KvDictionary> out;
  if (plist_get_node_type(*root) == PLIST_DICT) {
    out.emplace();
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(*root, &it);
    for (;;) {
      char* key = nullptr;
      plist_t v = nullptr;
      plist_dict_next_item(*root, it, &key, &v);
      if (!key) break;
      if (v) {
        switch (plist_get_node_type(v)) {
          case PLIST_STRING:
            (*out)[key] = stringOf(v);
            break;
          case PLIST_UINT: {
            uint64_t x = 0;
            plist_get_uint_val(v, &x);
            (*out)[key] = static_cast<std::int64_t>(x);
            break;
          }
          // `x != 0` yields a bool, so the variant takes its bool alternative; the comparison is
          // what keeps a flag from being treated as a number.
          case PLIST_BOOLEAN: {
            uint8_t x = 0;
            plist_get_bool_val(v, &x);
            (*out)[key] = x != 0;
            break;
          }
          // Kinds that KvValue cannot hold are ignored, and the remaining entries are still
          // returned.
          default:
            break;
        }
      }
      std::free(key);
    }
    std::free(it);
  }
  plist_free(*root);
  return out;
}

}  // namespace fenlow
