#include "Lumarch/Common/KyImageFileTypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/imageio/WebpLibrary.h"
#include "platform/system/FileType.h"

namespace {

constexpr std::size_t kHeadBytes = 64 * 1024;

struct FileHead {
  std::vector<std::uint8_t> bytes;  // the first kHeadBytes bytes, or fewer for a short file
  std::uint64_t sizeBytes = 0;
};

// Reads the head of a regular file (never waits on a pipe or device).
bool readHead(const std::string& path, FileHead* head) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  head->sizeBytes = static_cast<std::uint64_t>(st.st_size);
  head->bytes.resize(std::min<std::uint64_t>(head->sizeBytes, kHeadBytes));
  std::size_t got = 0;
  while (got < head->bytes.size()) {
    const ssize_t n = ::read(fd, head->bytes.data() + got, head->bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head->bytes.resize(got);
  return true;
}

bool endsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool webpAccepts(const std::vector<std::uint8_t>& bytes) {
  const platform::imageio::WebpFunctions* webp = platform::imageio::webpLibrary();
  int width = 0, height = 0;
  return webp != nullptr && !bytes.empty() && webp->WebPGetInfo(bytes.data(), bytes.size(), &width, &height) != 0 &&
         width > 0 && height > 0;
}

// Whether the header of a file detected as `type` holds together well enough for a decoder to find a picture.
// Formats without a check of their own pass on their signature.
bool headerHoldsAnImage(const platform::FileType& type, const FileHead& head) {
  const auto& b = head.bytes;
  const std::size_t n = b.size();
  const std::string& id = type.identifier();
  if (id == "public.jpeg") return n >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] != 0xFF;
  if (id == "public.png") {
    // Signature, then the IHDR chunk with a non-zero size.
    return n >= 8 + 8 + 13 && std::memcmp(&b[12], "IHDR", 4) == 0 && be32(&b[16]) > 0 && be32(&b[20]) > 0;
  }
  if (id == "com.compuserve.gif") {
    return n >= 13 && (b[6] | b[7] << 8) > 0 && (b[8] | b[9] << 8) > 0;  // the logical screen's size
  }
  if (id == "org.webmproject.webp") return webpAccepts(b);
  if (id == "com.microsoft.bmp") return n >= 26;
  if (n >= 8 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) {
    // TIFF and the RAW formats built on it: the first directory must lie inside the file.
    const std::uint32_t offset = b[0] == 'I' ? (b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t{b[7]} << 24)
                                             : be32(&b[4]);
    return offset >= 8 && offset < head.sizeBytes;
  }
  return true;
}

}  // namespace

bool KyImageFileTypes::isImageFile(const std::string& path) {
  if (path.empty()) return false;
  std::string name = std::filesystem::path(path).filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  FileHead head;
  const bool readable = readHead(path, &head);
  if (endsWith(name, "webp") && readable && webpAccepts(head.bytes)) return true;
  if (endsWith(name, "arw") || endsWith(name, "dng")) return true;
  if (!readable) return false;
  const platform::FileType type = platform::FileType::fromContents(head.bytes.data(), head.bytes.size());
  return type.isImage() && headerHoldsAnImage(type, head);
}

bool KyImageFileTypes::isMediaFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return static_cast<long long>(st.st_size) > kMediaFileMinimumBytes;
}
