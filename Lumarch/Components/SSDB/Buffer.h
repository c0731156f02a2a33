#pragma once
// Byte views and the growable byte buffer under the SSDB wire link (framing: README.md).
// A Buffer is confined to the thread that uses its link; a Bytes view is valid as long as what it views.
#include <cstring>
#include <string>
#include <string_view>

namespace ssdb {

// A view of a run of bytes that it does not own.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const void* data, int size) : data_(static_cast<const char*>(data)), size_(size) {}
  Bytes(const char* text) : data_(text), size_(static_cast<int>(std::strlen(text))) {}  // NOLINT: views a C text
  // Strings longer than INT_MAX cannot be viewed: callers check the size first (the link refuses such blocks).
  Bytes(const std::string& s) : data_(s.data()), size_(static_cast<int>(s.size())) {}  // NOLINT

  const char* data() const { return data_; }
  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string String() const { return std::string(data_, static_cast<std::size_t>(size_)); }
  std::string_view view() const { return std::string_view(data_, static_cast<std::size_t>(size_)); }
  bool operator==(const Bytes& other) const { return view() == other.view(); }

 private:
  const char* data_ = "";
  int size_ = 0;
};

// One allocated area with a window of unread bytes: [data, data + size) inside [buffer, buffer + total).
class Buffer {
 public:
  // Sizes of the growth steps: eightfold while small, twofold from kGrowDoubling on.
  static constexpr int kShrinkTotal = 8192;
  static constexpr int kGrowDoubling = 512 * 1024;

  explicit Buffer(int total);
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  char* data() const { return data_; }
  int size() const { return size_; }
  int total() const { return total_; }
  bool empty() const { return size_ == 0; }
  // First byte after the unread ones, and the free room from there to the end of the area.
  char* slot() const { return data_ + size_; }
  int space() const { return total_ - static_cast<int>(data_ - buffer_) - size_; }
  // `n` bytes were written at slot(): they become unread bytes. Requires: n <= space().
  void incr(int n) { size_ += n; }
  // Drops `n` unread bytes from the front. Requires: n <= size().
  void decr(int n) {
    size_ -= n;
    data_ += n;
  }

  // Moves the unread bytes to the front when nothing is unread or more than half the area lies consumed.
  void nice();
  // Reallocates to `total` (<= 0 means kShrinkTotal) when the consumed part and the unread bytes fit.
  void shrink(int total = 0);
  // The new total, or -1 (buffer unchanged) when memory cannot be had or the total would pass INT_MAX.
  int grow();
  std::string stats() const;

  // Takes one block of at most kDefaultMaxMessageBytes off the front: 1 taken (`out` views it inside this buffer), 0 incomplete, -1 malformed.
  int read_record(Bytes* out);

  // Add bytes after the unread ones, growing as needed: the count added, or -1 when growing fails.
  int append(char c);
  int append(const void* p, int size);
  int append(const char* text);
  int append(const Bytes& s);
  // One block: the length in decimal, a line feed, the bytes, a line feed. The count written, or -1.
  int append_record(const Bytes& s);

 private:
  bool reserve(int bytes);  // grows until space() >= bytes

  char* buffer_ = nullptr;
  char* data_ = nullptr;
  int size_ = 0;
  int total_ = 0;
};

// Largest message (the bytes of its blocks and their framing) that a link reads unless told otherwise.
inline constexpr int kDefaultMaxMessageBytes = 128 * 1024 * 1024;

// The length line of a block: digits only, then an optional carriage return and a line feed, at most
// kMaxLengthLine bytes in all. Parses it at `p` (with `avail` bytes available): the block length in `*length` and
// the line's size in `*lineSize`. 1 parsed, 0 incomplete, -1 malformed (not a digit, too long, over `maxLength`).
inline constexpr int kMaxLengthLine = 19;
int parse_length_line(const char* p, int avail, long long maxLength, long long* length, int* lineSize);
// True when `p` starts with a whole length line whatever its value (parse_length_line without a limit).
bool is_length_line(const char* p, int avail);

}  // namespace ssdb
