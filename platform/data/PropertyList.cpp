#include "platform/data/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/data/internal/BinaryPlist.h"

namespace platform {

namespace {

using internal::setError;

bool isBinary(std::span<const std::uint8_t> b) {
  static constexpr char kMagic[] = "bplist00";
  return b.size() >= 8 && std::memcmp(b.data(), kMagic, 8) == 0;
}

// libplist's XML parser recurses once per nesting level and its tree is freed recursively, so a deeply nested
// document could exhaust the stack. Count the nesting of <array> and <dict> before handing the text over,
// skipping comments, CDATA sections, processing instructions and declarations (whose text may look like tags).
bool xmlNestingWithin(std::string_view x, unsigned maxDepth, std::size_t* offset) {
  unsigned depth = 0;
  std::size_t i = 0;
  auto skipPast = [&](std::string_view end) {
    const std::size_t e = x.find(end, i);
    i = e == std::string_view::npos ? x.size() : e + end.size();
  };
  while ((i = x.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = x.substr(i);
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      skipPast(">");
    } else {
      const bool closing = rest.starts_with("</");
      const std::string_view name = rest.substr(closing ? 2 : 1);
      const bool container = name.starts_with("array") || name.starts_with("dict");
      const std::size_t end = x.find('>', i);
      if (end == std::string_view::npos) return true;  // unterminated tag: the parser reports it
      const bool selfClosing = end > i && x[end - 1] == '/';
      if (container && !selfClosing) {
        if (closing) {
          if (depth > 0) --depth;
        } else if (++depth > maxDepth) {
          *offset = i;
          return false;
        }
      }
      i = end + 1;
    }
  }
  return true;
}

bool containsUid(const Value& v) {
  if (v.isUid()) return true;
  if (const auto* a = v.asArray()) {
    for (const auto& e : *a)
      if (containsUid(e)) return true;
  } else if (const auto* d = v.asDictionary()) {
    for (const auto& [k, e] : *d)
      if (containsUid(e)) return true;
  }
  return false;
}

struct PlistTree {
  plist_t p = nullptr;
  ~PlistTree() {
    if (p) plist_free(p);
  }
};

// XML goes through libplist's parser and writer; converting through the binary form keeps one reader and one
// writer for our value semantics (signed and unsigned integers, dates before 1933 or after 2069).
std::optional<Value> readXml(std::span<const std::uint8_t> bytes, const PlistLimits& limits, Error* error) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t offset = 0;
  if (!xmlNestingWithin(text, limits.maxDepth, &offset)) {
    setError(error, kDataErrorLimitExceeded,
             "XML property list nested deeper than " + std::to_string(limits.maxDepth) + " at offset " +
                 std::to_string(offset));
    return std::nullopt;
  }
  PlistTree tree;
  plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &tree.p);
  if (!tree.p) {
    setError(error, kDataErrorMalformed, "not a valid XML property list");
    return std::nullopt;
  }
  char* bin = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(tree.p, &bin, &length);
  if (!bin) {
    setError(error, kDataErrorMalformed, "XML property list could not be converted");
    return std::nullopt;
  }
  auto value = internal::readBinaryPlist(std::span(reinterpret_cast<const std::uint8_t*>(bin), length), limits, error);
  plist_to_bin_free(bin);
  return value;
}

std::optional<Data> writeXml(const Value& value, const PlistLimits& limits, Error* error) {
  auto bin = internal::writeBinaryPlist(value, limits, error);
  if (!bin) return std::nullopt;
  if (containsUid(value)) {
    setError(error, kDataErrorUnsupportedValue, "an XML property list cannot hold a UID");
    return std::nullopt;
  }
  PlistTree tree;
  plist_from_bin(reinterpret_cast<const char*>(bin->data()), static_cast<std::uint32_t>(bin->size()), &tree.p);
  char* xml = nullptr;
  std::uint32_t length = 0;
  if (tree.p) plist_to_xml(tree.p, &xml, &length);
  if (!xml) {
    setError(error, kDataErrorUnsupportedValue, "the value could not be written as XML");
    return std::nullopt;
  }
  Data out(reinterpret_cast<const std::uint8_t*>(xml), reinterpret_cast<const std::uint8_t*>(xml) + length);
  plist_to_xml_free(xml);
  return out;
}

}  // namespace

std::optional<Value> PropertyList::read(std::span<const std::uint8_t> bytes, Error* error, PlistFormat* format,
                                        const PlistLimits& limits) {
  if (bytes.size() > limits.maxInputBytes || bytes.size() > UINT32_MAX) {
    setError(error, kDataErrorLimitExceeded,
             "property list of " + std::to_string(bytes.size()) + " bytes is over the limit of " +
                 std::to_string(limits.maxInputBytes));
    return std::nullopt;
  }
  if (isBinary(bytes)) {
    if (format) *format = PlistFormat::Binary;
    return internal::readBinaryPlist(bytes, limits, error);
  }
  // XML: allow a byte-order mark and white space before the first tag.
  std::size_t i = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  if (i >= bytes.size() || bytes[i] != '<') {
    setError(error, kDataErrorMalformed, "not a property list (neither binary nor XML)");
    return std::nullopt;
  }
  if (format) *format = PlistFormat::Xml;
  return readXml(bytes, limits, error);
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path, Error* error, PlistFormat* format,
                                            const PlistLimits& limits) {
  auto bytes = readWholeFile(path, limits.maxInputBytes, error);
  if (!bytes) return std::nullopt;
  Error e;
  auto value = read(*bytes, &e, format, limits);
  if (!value && error) {
    e.message = path.string() + ": " + e.message;
    e.userInfo["path"] = path.string();
    *error = e;
  }
  return value;
}

std::optional<Data> PropertyList::write(const Value& value, PlistFormat format, Error* error,
                                        const PlistLimits& limits) {
  if (format == PlistFormat::Binary) return internal::writeBinaryPlist(value, limits, error);
  return writeXml(value, limits, error);
}

bool PropertyList::writeFile(const std::filesystem::path& path, const Value& value, PlistFormat format, Error* error,
                             const PlistLimits& limits) {
  auto bytes = write(value, format, error, limits);
  return bytes && writeFileAtomically(path, *bytes, error);
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, Error* error) {
  const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string tmp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = Error::posix(errno, tmp);
    return false;
  }
  auto failWith = [&](int err, const std::string& what) {
    if (error) *error = Error::posix(err, what);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  };
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    // Keep the permissions of the file we replace; the ownership stays ours, as for any new file.
    if (::fchmod(fd, st.st_mode & 07777) != 0) return failWith(errno, tmp);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWith(errno, tmp);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failWith(errno, tmp);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    if (error) *error = Error::posix(err, tmp);
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    if (error) *error = Error::posix(err, path.string());
    return false;
  }
  // Make the rename itself durable. A failure here leaves the new file in place; it is not worth failing over.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);  // best effort, see above
    ::close(dfd);
  }
  return true;
}

std::optional<Data> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes, Error* error) {
  Data out;
  if (!readWholeFileInto(path, maxBytes, out, {}, error)) return std::nullopt;
  return out;
}

void readyReusedBuffer(Data& out, std::size_t size) {
  // What `out` holds is overwritten, never copied: a buffer too small is emptied before it grows, and one large
  // enough keeps its size (only what it grows by is zero-filled). A reused buffer that must grow gets an eighth
  // more room than this file needs, so that it takes the next files of about the same size as they are.
  if (out.capacity() < size) {
    const bool reused = out.capacity() > 0;
    out.clear();
    if (reused) out.reserve(size + size / 8);
  }
  if (out.size() < size) out.resize(size);
}

bool readWholeFileInto(const std::filesystem::path& path, std::size_t maxBytes, Data& out,
                       const FileChunkHandler& onChunk, Error* error) {
  // O_NONBLOCK: opening a FIFO put in place of the file must not hang; it has no effect on regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = Error::posix(errno, path.string());
    return false;
  }
  struct stat st;
  int statResult = ::fstat(fd, &st);
  if (statResult != 0 || !S_ISREG(st.st_mode)) {
    const int err = statResult != 0 ? errno : EINVAL;  // not a regular file
    ::close(fd);
    if (error) *error = Error::posix(err, path.string());
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    setError(error, kDataErrorLimitExceeded,
             path.string() + ": file of " + std::to_string(st.st_size) + " bytes is over the limit of " +
                 std::to_string(maxBytes));
    if (error) error->userInfo["path"] = path.string();
    return false;
  }
  const auto expected = static_cast<std::size_t>(st.st_size);
  readyReusedBuffer(out, expected);
  // One byte over the limit tells a file that grew past it while being read.
  const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
  const auto fail = [&](int err) {
    ::close(fd);
    if (error) *error = Error::posix(err, path.string());
    return false;
  };
  std::size_t done = 0;
  for (;;) {
    std::size_t room = std::min(out.size(), limit) - done;
    if (room == 0) {
      if (done >= limit) break;
      // The file may have grown since fstat. Look into a small buffer first, so that a file of the length fstat
      // gave (the usual case) ends here without `out` growing, which would move all of it to new memory.
      std::uint8_t more[4096];
      const ssize_t n = ::read(fd, more, std::min(sizeof more, limit - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (n == 0) break;
      out.insert(out.end(), more, more + n);
      if (onChunk) onChunk(out.data() + done, static_cast<std::size_t>(n));
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (onChunk) room = std::min(room, kFileChunkBytes);
    const ssize_t n = ::read(fd, out.data() + done, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    if (onChunk) onChunk(out.data() + done, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done > maxBytes) {
    setError(error, kDataErrorLimitExceeded, path.string() + ": file grew over the limit while being read");
    return false;
  }
  out.resize(done);
  return true;
}

}  // namespace platform
