/*
 * Turns the bytes of a raw crash file into a RawCrash in one forward pass. Each record's length is
 * checked against the remaining bytes before its payload is touched, and the position moves on
 * before the payload is interpreted. A malformed payload therefore costs at most its own record,
 * while a length that overruns the file ends the pass. Limits on counts and sizes bound what the
 * lists and most texts can take.
 */
#include "crashreporter/internal/RawCrashRecord.h"

#include <algorithm>
#include <cstring>

namespace fenlow::raw {
namespace {

constexpr std::size_t kMaxThreads = capture::kMaxThreads * 2;
constexpr std::size_t kMaxImages = 4096;
constexpr std::size_t kMaxPath = 4096;

template <class T>
bool take(const std::uint8_t* p, std::size_t n, T* out) {
  // A longer payload is accepted and its extra bytes ignored. The copy also avoids reading a T
  // through a pointer that may not be aligned for it.
  if (n < sizeof(T)) return false;
  std::memcpy(out, p, sizeof(T));
  return true;
}

std::vector<std::uint64_t> frames(const std::uint8_t* p, std::size_t n, std::size_t limit) {
  // Division drops an incomplete last value: 20 bytes give two frames.
  std::vector<std::uint64_t> v(std::min(n / 8, limit));
  if (!v.empty()) std::memcpy(v.data(), p, v.size() * 8);
  return v;
}

}  // namespace

std::optional<RawCrash> parseRawCrash(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  RawCrash out;
  bool haveCrash = false;
  std::size_t off = sizeof kMagic;
  while (off + sizeof(RecordHeader) <= bytes.size()) {
    RecordHeader h;
    std::memcpy(&h, bytes.data() + off, sizeof h);
    off += sizeof h;
    // Subtracting from the size cannot wrap, as off is at most bytes.size() here; adding h.length
    // to off would need an overflow check of its own.
    if (h.length > bytes.size() - off) break;  // cut short: keep what came before
    const std::uint8_t* p = bytes.data() + off;
    const std::size_t n = h.length;
    off += n;
    switch (h.type) {
      case kCrash:
        // A later record that is too short leaves an earlier crash record valid.
        haveCrash = take(p, n, &out.crash) || haveCrash;
        break;
      case kFirstEntry: {
        FirstEntryInfo f;
        if (take(p, n, &f)) out.firstEntry = f;
        break;
      }
      case kRegisters: {
        capture::Registers r;
        if (take(p, n, &r)) out.registers = r;
        break;
      }
      case kExceptionType:
        out.exceptionType = std::string(reinterpret_cast<const char*>(p), std::min<std::size_t>(n, 1024));
        break;
      case kExceptionReason:
        out.exceptionReason.assign(reinterpret_cast<const char*>(p), std::min<std::size_t>(n, 64 * 1024));
        break;
      case kExceptionStack:
        out.exceptionStack = frames(p, n, capture::kMaxFrames);
        break;
      case kThread: {
        RawThread t;
        // This break leaves only the switch, so records after a surplus or short thread are still
        // read.
        if (out.threads.size() >= kMaxThreads || !take(p, n, &t.header)) break;
        t.header.name[capture::kThreadNameBytes - 1] = '\0';
        const std::size_t want = t.header.frameCount < 0 ? 0 : static_cast<std::size_t>(t.header.frameCount);
        // The subtraction relies on take having succeeded. The frames present may be fewer than
        // the header promises, so frames.size() is the number read.
        t.frames = frames(p + sizeof t.header, n - sizeof t.header, std::min<std::size_t>(want, capture::kMaxFrames));
        out.threads.push_back(std::move(t));
        break;
      }
      case kImage: {
        RawImage img;
        if (out.images.size() >= kMaxImages || !take(p, n, &img.header)) break;
        // Keeps later readers of buildId within its array, whatever the file says.
        if (img.header.buildIdLen > sizeof img.header.buildId) img.header.buildIdLen = sizeof img.header.buildId;
        const std::size_t len = std::min<std::size_t>({std::size_t{img.header.pathLen}, n - sizeof img.header, kMaxPath});
        img.path.assign(reinterpret_cast<const char*>(p + sizeof img.header), len);
        out.images.push_back(std::move(img));
        break;
      }
      case kSnapshot:
        out.snapshot.assign(p, p + n);
        break;
      case kLogTail:
        out.logTail.assign(p, p + n);
        break;
      case kMachine: {
        MachineInfo m;
        if (take(p, n, &m)) out.machine = m;
        break;
      }
      case kEnd:
        out.complete = true;
        // Ends the loop; bytes after the end record are ignored.
        off = bytes.size();
        break;
      default:
        break;  // a record of a later version: skipped
    }
  }
  if (!haveCrash) return std::nullopt;
  return out;
}

}  // namespace fenlow::raw
