/*
 * Reads, writes, lists and removes file attributes through the Linux xattr calls, adding the
 * "user." prefix on the way in and stripping it on the way out. System calls go through a
 * replaceable table, and one shared helper turns an errno value into a status. The bulk operations
 * are built from the single ones, so they are a series of separate system calls and another
 * process can change the file in between. The pointer to the table is the only state that outlasts
 * a call.
 */
#include "platform/system/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

constexpr const char kPrefix[] = "user.";
// sizeof counts the closing NUL, so this is 6 - 1 = 5.
constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr std::size_t kMaxListBytes = 64 * 1024;  // the kernel's limit for a name list

// With a size of 0 the kernel only reports the value's length, which get() uses to size its
// buffer.
long realGet(const char* p, const char* n, void* v, std::size_t s, bool follow) {
  return follow ? ::getxattr(p, n, v, s) : ::lgetxattr(p, n, v, s);
}
// Flags of 0 mean create or replace, so set() works whether or not the attribute exists.
int realSet(const char* p, const char* n, const void* v, std::size_t s, bool follow) {
  return follow ? ::setxattr(p, n, v, s, 0) : ::lsetxattr(p, n, v, s, 0);
}
int realRemove(const char* p, const char* n, bool follow) {
  return follow ? ::removexattr(p, n) : ::lremovexattr(p, n);
}
long realList(const char* p, char* l, std::size_t s, bool follow) {
  return follow ? ::listxattr(p, l, s) : ::llistxattr(p, l, s);
}

// Filled by position, so the order must match the fields of SystemCalls.
constexpr ExtendedAttributes::SystemCalls kRealCalls{realGet, realSet, realRemove, realList};
std::atomic<const ExtendedAttributes::SystemCalls*> gCalls{&kRealCalls};

const ExtendedAttributes::SystemCalls& calls() { return *gCalls.load(std::memory_order_acquire); }

// Takes the error number as an argument, so errno is read before building the Error can change it.
XattrStatus fail(int err, const std::filesystem::path& path, const std::string& name, Error* error) {
  XattrStatus status = XattrStatus::kFailed;
  if (err == ENODATA) status = XattrStatus::kNotFound;
  if (err == ENOTSUP || err == EOPNOTSUPP) status = XattrStatus::kUnsupported;
  if (error != nullptr) {
    *error = Error::posix(err, path.string());
    // This is the caller's name, without the prefix. list() passes an empty one, as its failures
    // concern no single attribute.
    if (!name.empty()) error->userInfo["attribute"] = name;
  }
  return status;
}

// 250 bytes plus the 5 of the prefix reach the limit of 255. An embedded NUL is refused because
// c_str() would end the name there and the call would act on a different attribute.
bool validName(const std::string& name) {
  return !name.empty() && name.size() <= ExtendedAttributes::kMaxNameBytes && name.find('\0') == std::string::npos;
}

}  // namespace

void ExtendedAttributes::setSystemCallsForTesting(const SystemCalls* c) {
  // Only the pointer is kept, so the table must stay alive until another one is set.
  gCalls.store(c != nullptr ? c : &kRealCalls, std::memory_order_release);
}

XattrStatus ExtendedAttributes::get(const std::filesystem::path& path, const std::string& name, Data* value,
                                    Error* error, bool follow) {
  if (!validName(name)) return fail(EINVAL, path, name, error);
  const std::string full = kPrefix + name;
  // The size can change between asking and reading; retry a few times rather than trust the first answer.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const long size = calls().getxattr(path.c_str(), full.c_str(), nullptr, 0, follow);
    if (size < 0) return fail(errno, path, name, error);
    // Checked before allocating, so the buffer never exceeds kMaxValueBytes.
    if (static_cast<std::size_t>(size) > kMaxValueBytes) return fail(E2BIG, path, name, error);
    Data buf(static_cast<std::size_t>(size));
    const long got = calls().getxattr(path.c_str(), full.c_str(), buf.data(), buf.size(), follow);
    if (got < 0) {
      // The value outgrew the buffer after its size was asked, so the next round asks again.
      if (errno == ERANGE) continue;
      return fail(errno, path, name, error);
    }
    // The value may have shrunk between the two calls; this drops the unused tail.
    buf.resize(static_cast<std::size_t>(got));
    if (value != nullptr) *value = std::move(buf);
    return XattrStatus::kOk;
  }
  // Four rounds in a row lost the race; ERANGE maps to kFailed.
  return fail(ERANGE, path, name, error);
}

XattrStatus ExtendedAttributes::set(const std::filesystem::path& path, const std::string& name, const Data& value,
                                    Error* error, bool follow) {
  if (!validName(name)) return fail(EINVAL, path, name, error);
  if (value.size() > kMaxValueBytes) return fail(E2BIG, path, name, error);
  const std::string full = kPrefix + name;
  if (calls().setxattr(path.c_str(), full.c_str(), value.data(), value.size(), follow) != 0) {
    return fail(errno, path, name, error);
  }
  return XattrStatus::kOk;
}

XattrStatus ExtendedAttributes::remove(const std::filesystem::path& path, const std::string& name, Error* error,
                                       bool follow) {
  if (!validName(name)) return fail(EINVAL, path, name, error);
  const std::string full = kPrefix + name;
  if (calls().removexattr(path.c_str(), full.c_str(), follow) != 0) return fail(errno, path, name, error);
  return XattrStatus::kOk;
}

XattrStatus ExtendedAttributes::list(const std::filesystem::path& path, std::vector<std::string>* names,
                                     Error* error, bool follow) {
  std::string buf;
  for (int attempt = 0;; ++attempt) {
    const long size = calls().listxattr(path.c_str(), nullptr, 0, follow);
    if (size < 0) return fail(errno, path, {}, error);
    if (static_cast<std::size_t>(size) > kMaxListBytes) return fail(E2BIG, path, {}, error);
    buf.assign(static_cast<std::size_t>(size), '\0');
    // A size of 0 would turn the second call into another size query, so an empty list is not read
    // at all.
    const long got = size == 0 ? 0 : calls().listxattr(path.c_str(), buf.data(), buf.size(), follow);
    if (got < 0) {
      // Attempts 0 to 2 may retry; on attempt 3, the fourth, ERANGE is returned like any other
      // error.
      if (errno == ERANGE && attempt < 3) continue;
      return fail(errno, path, {}, error);
    }
    buf.resize(static_cast<std::size_t>(got));
    break;
  }
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The kernel packs the names with a NUL after each. For "user.a\0user.b\0" the names end at 6
  // and 13, and pos goes 0, 7, 14, which is the size.
  while (pos < buf.size()) {
    std::size_t end = buf.find('\0', pos);
    if (end == std::string::npos) end = buf.size();
    std::string n = buf.substr(pos, end - pos);
    // Names in other namespaces, such as "security.", are skipped, and so is a bare "user." with
    // nothing after it.
    if (n.size() > kPrefixLength && n.compare(0, kPrefixLength, kPrefix) == 0) out.push_back(n.substr(kPrefixLength));
    pos = end + 1;
  }
  if (names != nullptr) *names = std::move(out);
  return XattrStatus::kOk;
}

XattrStatus ExtendedAttributes::getAll(const std::filesystem::path& path, std::map<std::string, Data>* values,
                                       Error* error, bool follow) {
  std::vector<std::string> names;
  if (auto s = list(path, &names, error, follow); s != XattrStatus::kOk) return s;
  std::map<std::string, Data> out;
  for (const auto& n : names) {
    Data v;
    const XattrStatus s = get(path, n, &v, error, follow);
    if (s == XattrStatus::kNotFound) continue;
    if (s != XattrStatus::kOk) return s;
    out.emplace(n, std::move(v));
  }
  if (values != nullptr) *values = std::move(out);
  return XattrStatus::kOk;
}

XattrStatus ExtendedAttributes::replaceAll(const std::filesystem::path& path,
                                           const std::map<std::string, Data>& values, Error* error, bool follow) {
  // Setting comes before removing, so a failed set leaves the attributes that were due for removal
  // still in place.
  for (const auto& [name, value] : values) {
    if (auto s = set(path, name, value, error, follow); s != XattrStatus::kOk) return s;
  }
  std::vector<std::string> names;
  if (auto s = list(path, &names, error, follow); s != XattrStatus::kOk) {
    // Nothing to set and no attribute support means the file already has exactly no attributes.
    return (s == XattrStatus::kUnsupported && values.empty()) ? XattrStatus::kOk : s;
  }
  for (const auto& n : names) {
    if (values.count(n) != 0) continue;
    const XattrStatus s = remove(path, n, error, follow);
    // An attribute that vanished since the listing is already in the wanted state.
    if (s != XattrStatus::kOk && s != XattrStatus::kNotFound) return s;
  }
  return XattrStatus::kOk;
}

}  // namespace platform
