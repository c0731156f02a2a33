#include "platform/imageio/internal/ByteReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::imageio {
namespace {
// The window of the last file reader to end on this thread, for the next one: a caller reading many files' headers
// would otherwise allocate and free a window per file.
thread_local std::unique_ptr<std::uint8_t[]> tSpareWindow;
}  // namespace

std::unique_ptr<ByteReader> ByteReader::openFile(const std::filesystem::path& path, Error* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error != nullptr) *error = Error::posix(errno, path.string());
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = st.st_mode == 0 ? errno : EINVAL;  // no stat result, or not a regular file
    ::close(fd);
    if (error != nullptr) *error = Error::posix(err, path.string());
    return nullptr;
  }
  std::unique_ptr<ByteReader> r(new ByteReader);
  r->path_ = path;
  r->fd_ = fd;
  r->size_ = static_cast<std::uint64_t>(st.st_size);
  return r;
}

std::unique_ptr<ByteReader> ByteReader::fromData(Data data) {
  std::unique_ptr<ByteReader> r(new ByteReader);
  r->data_ = std::move(data);
  r->size_ = r->data_.size();
  return r;
}

ByteReader::~ByteReader() {
  if (fd_ >= 0) ::close(fd_);
  if (window_ && !tSpareWindow) tSpareWindow = std::move(window_);
}

std::size_t ByteReader::readAt(std::uint64_t offset, void* out, std::size_t length) const {
  if (offset >= size_ || length == 0) return 0;
  const std::uint64_t left = size_ - offset;
  if (length > left) length = static_cast<std::size_t>(left);
  if (fd_ < 0) {
    std::memcpy(out, data_.data() + offset, length);
    return length;
  }
  if (length <= kWindowBytes / 4) {
    if (windowSize_ == 0 || offset < windowOffset_ || offset + length > windowOffset_ + windowSize_) {
      if (!window_)
        window_ =
            tSpareWindow ? std::move(tSpareWindow) : std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kWindowBytes]);
      // No more than the file holds: asking past its end costs a second read that returns nothing.
      windowSize_ =
          readFromFile(offset, window_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, left)));
      windowOffset_ = offset;
      if (windowSize_ < length) length = windowSize_;
    }
    std::memcpy(out, window_.get() + (offset - windowOffset_), length);
    return length;
  }
  return readFromFile(offset, out, length);
}

std::size_t ByteReader::readFromFile(std::uint64_t offset, void* out, std::size_t length) const {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(out) + done, length - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a file that shrank under us reads short
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace platform::imageio
