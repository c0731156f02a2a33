#include "platform/security/Keychain.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "platform/system/SearchPaths.h"

namespace platform::security {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr const char* kHeader = "halcyra-keychain 1\n";
constexpr const char* kMacLabel = "halcyra keychain file";

using Bytes = std::string;  // raw bytes

struct Sealed {
  Bytes nonce, box;  // box: ciphertext followed by the tag
};
using Items = std::map<std::pair<std::string, std::string>, Sealed>;  // (service, account)

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(b.size() * 2);
  for (unsigned char c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<Bytes> unhex(const std::string& s) {
  if (s.size() % 2) return std::nullopt;
  Bytes out;
  out.reserve(s.size() / 2);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

// The associated data of an item: both names, each after its 4-byte length, so that no two pairs share it.
Bytes associatedData(const std::string& service, const std::string& account) {
  Bytes ad;
  for (const std::string* s : {&service, &account}) {
    const auto n = static_cast<std::uint32_t>(s->size());
    for (int shift = 24; shift >= 0; shift -= 8) ad += static_cast<char>((n >> shift) & 0xff);
    ad += *s;
  }
  return ad;
}

std::optional<Sealed> seal(const Bytes& key, const Bytes& ad, const std::string& value) {
  Sealed s;
  s.nonce.resize(kNonceBytes);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(s.nonce.data()), kNonceBytes) != 1) return std::nullopt;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::nullopt;
  s.box.resize(value.size() + kTagBytes);
  int n = 0, total = 0;
  auto* out = reinterpret_cast<unsigned char*>(s.box.data());
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(s.nonce.data())) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(ad.data()),
                              static_cast<int>(ad.size())) == 1 &&
            EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(value.data()),
                              static_cast<int>(value.size())) == 1;
  total = n;
  ok = ok && EVP_EncryptFinal_ex(ctx, out + total, &n) == 1;
  total += n;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out + total) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  s.box.resize(static_cast<std::size_t>(total) + kTagBytes);
  return s;
}

std::optional<std::string> open(const Bytes& key, const Bytes& ad, const Sealed& s) {
  if (s.nonce.size() != kNonceBytes || s.box.size() < kTagBytes) return std::nullopt;
  const std::size_t length = s.box.size() - kTagBytes;
  std::string value(length, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::nullopt;
  int n = 0, total = 0;
  auto* out = reinterpret_cast<unsigned char*>(value.data());
  Bytes tag = s.box.substr(length);
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(s.nonce.data())) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(ad.data()),
                              static_cast<int>(ad.size())) == 1 &&
            EVP_DecryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(s.box.data()),
                              static_cast<int>(length)) == 1;
  total = n;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx, out + total, &n) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    OPENSSL_cleanse(value.data(), value.size());
    return std::nullopt;
  }
  return value;
}

Bytes fileMac(const Bytes& key, const std::string& text) {
  unsigned char macKey[EVP_MAX_MD_SIZE], mac[EVP_MAX_MD_SIZE];
  unsigned int macKeyLen = 0, macLen = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(kMacLabel),
       std::char_traits<char>::length(kMacLabel), macKey, &macKeyLen);
  HMAC(EVP_sha256(), macKey, static_cast<int>(macKeyLen), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), mac, &macLen);
  OPENSSL_cleanse(macKey, sizeof macKey);
  return Bytes(reinterpret_cast<const char*>(mac), macLen);
}

// The folder of a keychain file, made owner-only when it is ours to make.
bool makeFolder(const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  std::error_code ec;
  const bool existed = std::filesystem::exists(folder, ec);
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((!existed || st.st_uid == ::geteuid()) && (st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
  return true;
}

enum class Read { kOk, kMissing, kFailed };

// Reads a whole owner-only file (no links; narrowed to 0600 when others could read it).
Read readPrivate(const std::filesystem::path& path, std::size_t cap, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? Read::kMissing : Read::kFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size > static_cast<off_t>(cap)) {
    ::close(fd);
    return Read::kFailed;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  out->assign(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < out->size()) {
    const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out->resize(got);
  return Read::kOk;
}

// Replaces `path` by `bytes` at once, owner-only.
bool writePrivate(const std::filesystem::path& path, const std::string& bytes) {
  if (!makeFolder(path)) return false;
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  ok = ok && ::rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

// The key; made when `create` and there is none. A key file that is not exactly one key is an error.
int loadKey(const std::filesystem::path& keyFile, bool create, Bytes* key) {
  std::string bytes;
  switch (readPrivate(keyFile, 1024, &bytes)) {
    case Read::kOk:
      if (bytes.size() != kKeyBytes) return Keychain::kDecode;
      *key = std::move(bytes);
      return Keychain::kSuccess;
    case Read::kFailed:
      return Keychain::kIO;
    case Read::kMissing:
      break;
  }
  if (!create) return Keychain::kItemNotFound;
  if (!makeFolder(keyFile)) return Keychain::kIO;
  key->assign(kKeyBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key->data()), kKeyBytes) != 1) return Keychain::kIO;
  // O_EXCL: another process that made its key first wins; its key is then read.
  const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? loadKey(keyFile, false, key) : Keychain::kIO;
  const bool ok = ::write(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(keyFile.c_str());
    return Keychain::kIO;
  }
  return Keychain::kSuccess;
}

int parseItems(const Bytes& key, const std::string& text, Items* items) {
  const std::string header = kHeader;
  if (text.compare(0, header.size(), header) != 0) return Keychain::kDecode;
  const std::size_t macAt = text.rfind("mac ");
  if (macAt == std::string::npos || macAt < header.size() || text[macAt - 1] != '\n') return Keychain::kDecode;
  std::string macHex = text.substr(macAt + 4);
  if (!macHex.empty() && macHex.back() == '\n') macHex.pop_back();
  const auto mac = unhex(macHex);
  if (!mac) return Keychain::kDecode;
  const Bytes expected = fileMac(key, text.substr(0, macAt));
  if (mac->size() != expected.size() || CRYPTO_memcmp(mac->data(), expected.data(), expected.size()) != 0)
    return Keychain::kAuthFailed;
  std::size_t pos = header.size();
  while (pos < macAt) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t sp; (sp = line.find(' ', start)) != std::string::npos; start = sp + 1)
      fields.push_back(line.substr(start, sp - start));
    fields.push_back(line.substr(start));
    if (fields.size() != 4) return Keychain::kDecode;
    auto service = unhex(fields[0]), account = unhex(fields[1]), nonce = unhex(fields[2]), box = unhex(fields[3]);
    if (!service || !account || !nonce || !box) return Keychain::kDecode;
    (*items)[{*service, *account}] = Sealed{std::move(*nonce), std::move(*box)};
  }
  return Keychain::kSuccess;
}

std::string formatItems(const Bytes& key, const Items& items) {
  std::string text = kHeader;
  for (const auto& [name, sealed] : items)
    text += hex(name.first) + " " + hex(name.second) + " " + hex(sealed.nonce) + " " + hex(sealed.box) + "\n";
  return text + "mac " + hex(fileMac(key, text)) + "\n";
}

// An exclusive lock on "<items>.lock" for the life of the object.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& items) {
    if (!makeFolder(items)) return;
    const auto path = items.string() + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::filesystem::path Keychain::defaultItemsFile() {
  const auto data = platform::SearchPaths::dataHome();
  return data ? *data / "halcyra" / "keychain.db" : std::filesystem::path();
}

std::filesystem::path Keychain::defaultKeyFile() {
  const auto config = platform::SearchPaths::configHome();
  return config ? *config / "halcyra" / "keychain.key" : std::filesystem::path();
}

Keychain& Keychain::shared() {
  static Keychain* keychain = new Keychain(defaultItemsFile(), defaultKeyFile());  // lives for the process
  return *keychain;
}

Keychain::Keychain(std::filesystem::path itemsFile, std::filesystem::path keyFile)
    : itemsFile_(std::move(itemsFile)), keyFile_(std::move(keyFile)) {}

int Keychain::copy(const std::string& service, const std::string& account, std::string* value) {
  return run(Mode::kCopy, service, account, {}, value);
}
int Keychain::add(const std::string& service, const std::string& account, const std::string& value) {
  return run(Mode::kAdd, service, account, value, nullptr);
}
int Keychain::update(const std::string& service, const std::string& account, const std::string& value) {
  return run(Mode::kUpdate, service, account, value, nullptr);
}
int Keychain::set(const std::string& service, const std::string& account, const std::string& value) {
  return run(Mode::kSet, service, account, value, nullptr);
}
int Keychain::remove(const std::string& service, const std::string& account) {
  return run(Mode::kRemove, service, account, {}, nullptr);
}

int Keychain::run(Mode mode, const std::string& service, const std::string& account, const std::string& in,
                  std::string* out) {
  if (itemsFile_.empty() || keyFile_.empty()) return kIO;
  if (service.size() > kMaxNameBytes || account.size() > kMaxNameBytes || in.size() > kMaxValueBytes) return kParam;
  std::lock_guard lock(mu_);
  FileLock fileLock(itemsFile_);
  if (!fileLock.held()) return kIO;

  std::string text;
  const Read items = readPrivate(itemsFile_, kMaxFileBytes, &text);
  if (items == Read::kFailed) return kIO;
  const bool writes = mode == Mode::kAdd || mode == Mode::kUpdate || mode == Mode::kSet;

  Bytes key;
  int status = loadKey(keyFile_, false, &key);
  if (status == kItemNotFound) {
    // No key: nothing sealed can be opened. Items sealed under a lost key are set aside (never deleted), and a
    // write starts afresh under a new key.
    if (items == Read::kOk) {
      const auto aside = itemsFile_.string() + ".unreadable-" + std::to_string(std::time(nullptr));
      if (::rename(itemsFile_.c_str(), aside.c_str()) != 0) return kIO;
    }
    if (!writes) return kItemNotFound;
    status = loadKey(keyFile_, true, &key);
    text.clear();
  }
  if (status != kSuccess) return status;

  Items all;
  if (!text.empty() || items == Read::kOk) {
    if (const int parsed = parseItems(key, text, &all); parsed != kSuccess) {
      OPENSSL_cleanse(key.data(), key.size());
      return parsed;  // a tampered file is left as it is, for the user to look at; nothing is written over it
    }
  }

  const Bytes ad = associatedData(service, account);
  const auto it = all.find({service, account});
  int result = kSuccess;
  bool changed = false;
  switch (mode) {
    case Mode::kCopy:
      if (it == all.end()) {
        result = kItemNotFound;
      } else if (auto value = open(key, ad, it->second)) {
        if (out) *out = std::move(*value);
      } else {
        result = kAuthFailed;
      }
      break;
    case Mode::kAdd:
    case Mode::kUpdate:
    case Mode::kSet:
      if (mode == Mode::kAdd && it != all.end()) {
        result = kDuplicateItem;
      } else if (mode == Mode::kUpdate && it == all.end()) {
        result = kItemNotFound;
      } else if (auto sealed = seal(key, ad, in)) {
        all[{service, account}] = std::move(*sealed);
        changed = true;
      } else {
        result = kIO;
      }
      break;
    case Mode::kRemove:
      if (it == all.end()) {
        result = kItemNotFound;
      } else {
        all.erase(it);
        changed = true;
      }
      break;
  }
  if (changed && !writePrivate(itemsFile_, formatItems(key, all))) result = kIO;
  OPENSSL_cleanse(key.data(), key.size());
  return result;
}

int Keychain::signItemsFileForTesting() {
  std::lock_guard lock(mu_);
  std::string text;
  Bytes key;
  if (readPrivate(itemsFile_, kMaxFileBytes, &text) != Read::kOk || loadKey(keyFile_, false, &key) != kSuccess)
    return kIO;
  const std::size_t macAt = text.rfind("mac ");
  if (macAt == std::string::npos) return kDecode;
  text.erase(macAt);
  return writePrivate(itemsFile_, text + "mac " + hex(fileMac(key, text)) + "\n") ? kSuccess : kIO;
}

}  // namespace platform::security
