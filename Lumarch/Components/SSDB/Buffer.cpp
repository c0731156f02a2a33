/*
 * Keeps bytes in one heap area whose unread window slides forward as they are consumed, and frames
 * blocks as a decimal length line, the bytes and a line end. Appending goes through reserve, which
 * first compacts and then enlarges the area. Reading goes through parse_length_line and gives out
 * views instead of copies. Such a view holds only until the area is compacted, reallocated or
 * freed.
 */
#include "Lumarch/Components/SSDB/Buffer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace ssdb {

Buffer::Buffer(int total) {
  if (total < 1) total = 1;
  buffer_ = static_cast<char*>(std::malloc(static_cast<std::size_t>(total)));
  // After a failed allocation the buffer is empty with no room. The next append that needs room
  // tries again, since realloc on a null pointer allocates.
  total_ = buffer_ ? total : 0;
  data_ = buffer_;
}

Buffer::~Buffer() { std::free(buffer_); }

void Buffer::nice() {
  if (size_ == 0) {
    data_ = buffer_;
    return;
  }
  if (data_ - buffer_ > total_ / 2) {
    std::memmove(buffer_, data_, static_cast<std::size_t>(size_));
    data_ = buffer_;
  }
}

void Buffer::shrink(int total) {
  if (total <= 0) total = kShrinkTotal;
  const int offset = static_cast<int>(data_ - buffer_);
  if (offset + size_ > total) return;
  char* p = static_cast<char*>(std::realloc(buffer_, static_cast<std::size_t>(total)));
  if (p == nullptr) return;  // keeping the larger area is harmless
  buffer_ = p;
  data_ = p + offset;
  total_ = total;
}

int Buffer::grow() {
  long long n;
  // From 1 byte the totals run 8192, 65536, 524288, 1048576: doubling starts at 524288 itself.
  if (total_ < kShrinkTotal) {
    n = kShrinkTotal;
  } else if (total_ < kGrowDoubling) {
    n = static_cast<long long>(total_) * 8;
  } else {
    n = static_cast<long long>(total_) * 2;
  }
  if (n > INT_MAX) return -1;
  // realloc may move the area, so the window is saved as an offset and rebuilt from the new base.
  const int offset = static_cast<int>(data_ - buffer_);
  char* p = static_cast<char*>(std::realloc(buffer_, static_cast<std::size_t>(n)));
  if (p == nullptr) return -1;
  buffer_ = p;
  data_ = p + offset;
  total_ = static_cast<int>(n);
  return total_;
}

std::string Buffer::stats() const {
  char text[128];
  const int offset = static_cast<int>(data_ - buffer_);
  std::snprintf(text, sizeof text, "total: %d, data: %d, size: %d, slot: %d", total_, offset, size_, offset + size_);
  return text;
}

int parse_length_line(const char* p, int avail, long long maxLength, long long* length, int* lineSize) {
  long long value = 0;
  int i = 0;
  for (; i < avail && i < kMaxLengthLine; ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      // Checked after each digit, so value is still small enough for the next multiplication.
      if (value > maxLength) return -1;
      continue;
    }
    if (i == 0) return -1;
    if (c == '\n') {
      *length = value;
      *lineSize = i + 1;
      return 1;
    }
    if (c != '\r') return -1;
    // A trailing carriage return waits for its line feed only if the pair still fits in
    // kMaxLengthLine bytes.
    if (i + 1 >= avail) return i + 1 < kMaxLengthLine ? 0 : -1;
    if (p[i + 1] != '\n' || i + 2 > kMaxLengthLine) return -1;
    *length = value;
    *lineSize = i + 2;
    return 1;
  }
  // No line end yet: wait for more bytes while the line can still be short enough.
  return i < kMaxLengthLine ? 0 : -1;
}

bool is_length_line(const char* p, int avail) {
  long long length = 0;
  int lineSize = 0;
  // A bound far past any message but small enough that the digits of a short line never overflow.
  return parse_length_line(p, avail, LLONG_MAX / 16, &length, &lineSize) == 1;
}

int Buffer::read_record(Bytes* out) {
  long long length = 0;
  int lineSize = 0;
  const int r = parse_length_line(data_, size_, kDefaultMaxMessageBytes, &length, &lineSize);
  if (r <= 0) return r;
  const long long need = lineSize + length;
  // The extra byte is the block's line end. Until it arrives nothing is consumed, so the caller
  // can retry.
  if (size_ < need + 1) return 0;
  const char* block = data_ + lineSize;
  int end = 0;
  if (block[length] == '\n') {
    end = 1;
  } else if (block[length] == '\r') {
    if (size_ < need + 2) return 0;
    if (block[length + 1] != '\n') return -1;
    end = 2;
  } else {
    return -1;
  }
  *out = Bytes(block, static_cast<int>(length));
  // For "3\nabc\n" the length line takes 2 bytes and need is 5, so 6 bytes are dropped. They stay
  // in the area, which keeps `out` readable.
  decr(static_cast<int>(need) + end);
  return 1;
}

bool Buffer::reserve(int bytes) {
  if (bytes < 0) return false;
  while (space() < bytes) {
    nice();
    if (space() >= bytes) break;
    if (grow() == -1) return false;
  }
  return true;
}

int Buffer::append(char c) { return append(&c, 1); }

int Buffer::append(const void* p, int size) {
  if (size < 0 || !reserve(size)) return -1;
  if (size > 0) std::memcpy(slot(), p, static_cast<std::size_t>(size));
  size_ += size;
  return size;
}

int Buffer::append(const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(INT_MAX)) return -1;
  return append(text, static_cast<int>(n));
}

int Buffer::append(const Bytes& s) { return append(s.data(), s.size()); }

int Buffer::append_record(const Bytes& s) {
  // INT_MAX has 10 digits, so 17 covers the length line and both line feeds. This one reservation
  // lets the writes below go without further checks.
  if (s.size() < 0 || s.size() > INT_MAX - 17 || !reserve(s.size() + 17)) return -1;
  char line[24];
  const int n = std::snprintf(line, sizeof line, "%d\n", s.size());
  std::memcpy(slot(), line, static_cast<std::size_t>(n));
  size_ += n;
  if (s.size() > 0) std::memcpy(slot(), s.data(), static_cast<std::size_t>(s.size()));
  size_ += s.size();
  *slot() = '\n';
  size_ += 1;
  return n + s.size() + 1;
}

}  // namespace ssdb
