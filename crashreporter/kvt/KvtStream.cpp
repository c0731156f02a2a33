/*
 * Encodes values as tagged big-endian fields and decodes them again with bounds checks. Writers go
 * through writeHead and writeBe into BufferWriter. A read calls enterField, whose skipToTag moves
 * the cursor to the wanted tag; takeHead then consumes the head and the type found there decides
 * how the body is decoded. Fields in between are passed by skipField, which recurses into maps,
 * lists and structs under the stream's shared depth counter. The cursor only moves forward, so
 * fields must be read in ascending tag order. Decode failures throw, except that skipToTag turns
 * them into an absent field.
 */
#include "crashreporter/kvt/KvtStream.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace statrelay {
namespace {

// Guards no other data, so skipToTag can load it with relaxed ordering.
std::atomic<bool> gQuiet{false};

}  // namespace

void setKvtWarningsQuiet(bool quiet) { gQuiet.store(quiet); }

std::string kvtFormat(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// ---- BufferWriter

void BufferWriter::reserveMore(std::size_t n) {
  // Doubling the needed size keeps repeated small appends cheap: with 10 bytes written and a
  // capacity of 10, appending 5 needs 15 and allocates 30.
  const std::size_t need = len_ + n;
  if (need <= cap_) return;
  const std::size_t newCap = need * 2;
  std::unique_ptr<std::uint8_t[]> nb(new std::uint8_t[newCap]);
  // A new writer has a null buf_, and a cleared one has nothing worth keeping, so the copy is
  // skipped for both.
  if (len_ > 0) std::memcpy(nb.get(), buf_.get(), len_);
  buf_ = std::move(nb);
  cap_ = newCap;
}

// The source must not point into this writer's own buffer, because growing frees the old buffer
// before the bytes are copied.
void BufferWriter::append(const void* p, std::size_t n) {
  if (n == 0) return;
  reserveMore(n);
  std::memcpy(buf_.get() + len_, p, n);
  len_ += n;
}

// ---- BufferReader

void BufferReader::peekBuf(void* dst, std::size_t n, std::size_t offset) const {
  if (offset == 0) {
    // Comparing n with len_ first keeps a huge n from wrapping the sum around and passing the
    // second test.
    if (n > len_ || cur_ + n > len_)
      throw KvtDecodeException(kvtFormat("buffer overflow when peekBuf, over %u.", static_cast<unsigned>(len_)));
  } else if (offset > len_ || n > len_ || cur_ + offset + n > len_) {
    throw KvtDecodeException(
        kvtFormat("buffer overflow when peekBuf with offset, over %u.", static_cast<unsigned>(len_)));
  }
  // An empty read may come with a null dst, such as the data() of an empty vector, so memcpy is
  // not called for it.
  if (n > 0) std::memcpy(dst, p_ + cur_ + offset, n);
}

void BufferReader::readBuf(void* dst, std::size_t n) {
  // The peek throws before the cursor moves, so a failed read can leave it unchanged.
  peekBuf(dst, n, 0);
  cur_ += n;
}

void BufferReader::skip(std::size_t n) {
  if (n > len_ || cur_ + n > len_)
    throw KvtDecodeException(kvtFormat("buffer overflow when skip, over %u.", static_cast<unsigned>(len_)));
  cur_ += n;
}

void BufferReader::requireRemaining(std::size_t n) const {
  if (n > len_ || cur_ + n > len_)
    throw KvtDecodeException(kvtFormat("buffer overflow when peekBuf, over %u.", static_cast<unsigned>(len_)));
}

// ---- KvtOutputStream

void KvtOutputStream::writeHead(std::uint8_t type, std::uint8_t tag) {
  // The high nibble value 15 marks the two-byte form, so tag 15 itself needs it too. Type 2 at tag
  // 3 gives 0x32; type 2 at tag 20 gives 0xF2 0x14.
  if (tag < 15) {
    std::uint8_t b = static_cast<std::uint8_t>((tag << 4) | type);
    w_.append(&b, 1);
  } else {
    std::uint8_t b[2] = {static_cast<std::uint8_t>(0xF0 | type), tag};
    w_.append(b, 2);
  }
}

// At most 8 bytes, the size of the local array. The first byte takes the largest shift: 0x1234 in
// 2 bytes is shifted by 8 and then 0, giving 0x12 0x34.
void KvtOutputStream::writeBe(std::uint64_t v, int bytes) {
  std::uint8_t b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
  w_.append(b, static_cast<std::size_t>(bytes));
}

void KvtOutputStream::write(std::int8_t v, std::uint8_t tag) {
  if (v == 0) {
    writeHead(kKvtZeroTag, tag);
    return;
  }
  writeHead(kKvtChar, tag);
  writeBe(static_cast<std::uint8_t>(v), 1);
}

// Each integer writer hands a value that fits to the next narrower one. An int64 of 300 passes
// through int32 to here, does not fit int8, and is written as type 1 with body 0x01 0x2C; a 0 goes
// all the way down to the zero field.
void KvtOutputStream::write(std::int16_t v, std::uint8_t tag) {
  if (v >= -128 && v <= 127) {
    write(static_cast<std::int8_t>(v), tag);
    return;
  }
  writeHead(kKvtShort, tag);
  writeBe(static_cast<std::uint16_t>(v), 2);
}

void KvtOutputStream::write(std::int32_t v, std::uint8_t tag) {
  if (v >= -32768 && v <= 32767) {
    write(static_cast<std::int16_t>(v), tag);
    return;
  }
  writeHead(kKvtInt32, tag);
  writeBe(static_cast<std::uint32_t>(v), 4);
}

void KvtOutputStream::write(std::int64_t v, std::uint8_t tag) {
  if (v >= INT32_MIN && v <= INT32_MAX) {
    write(static_cast<std::int32_t>(v), tag);
    return;
  }
  writeHead(kKvtInt64, tag);
  writeBe(static_cast<std::uint64_t>(v), 8);
}

void KvtOutputStream::write(const std::string& v, std::uint8_t tag) {
  // Checked before the head goes out, so a rejected string leaves the buffer as it was.
  if (v.size() > kKvtMaxStringSize)
    throw KvtDecodeException(
        kvtFormat("invalid string size, tag: %d, size: %u", tag, static_cast<unsigned>(v.size())));
  // One length byte holds 0 to 255, so a 256-byte string is the first to take the four-byte
  // length. An empty string is a head and a zero length byte.
  if (v.size() < 256) {
    writeHead(kKvtString1, tag);
    writeBe(v.size(), 1);
  } else {
    writeHead(kKvtString4, tag);
    writeBe(v.size(), 4);
  }
  w_.append(v.data(), v.size());
}

void KvtOutputStream::writeBytes(const std::uint8_t* p, std::size_t n, std::uint8_t tag) {
  if (n > static_cast<std::size_t>(INT32_MAX))
    throw KvtDecodeException(kvtFormat("invalid size, tag: %d, type: %d, %d, size: %d", tag, 13, 0, -1));
  writeHead(kKvtSimpleList, tag);
  writeHead(kKvtChar, 0);
  // The count is an ordinary integer field and shrinks like one. Three bytes at tag 2 start 0x2D
  // 0x00 0x00 0x03; an empty sequence ends in the zero field 0x0C instead of a count body.
  write(static_cast<std::int32_t>(n), 0);
  w_.append(p, n);
}

// ---- KvtInputStream

KvtInputStream::Depth::Depth(KvtInputStream& s) : s_(s) {
  if (++s_.depth_ > kKvtMaxDepth) {
    // The destructor does not run when a constructor throws, so the level is given back here.
    // Level 64 is accepted and level 65 throws.
    --s_.depth_;
    throw KvtDecodeException(kvtFormat("nesting too deep, depth: %d", kKvtMaxDepth));
  }
}

std::size_t KvtInputStream::readHead(std::uint8_t& type, std::uint8_t& tag) const {
  std::uint8_t b = 0;
  r_.peekBuf(&b, 1, 0);
  type = b & 0x0F;
  tag = static_cast<std::uint8_t>(b >> 4);
  if (tag == 15) {
    // The real tag is in the second byte. If the input ends after the first, this peek throws with
    // the cursor still on the head.
    r_.peekBuf(&tag, 1, 1);
    return 2;
  }
  return 1;
}

// The head is decoded by peeking and only then skipped, so a truncated head is not half consumed.
std::uint8_t KvtInputStream::takeHead() {
  std::uint8_t type = 0, tag = 0;
  r_.skip(readHead(type, tag));
  return type;
}

bool KvtInputStream::skipToTag(std::uint8_t tag) {
  try {
    for (;;) {
      std::uint8_t type = 0, t = 0;
      const std::size_t len = readHead(type, t);
      // Relies on ascending tags: once a greater tag shows up, the wanted one cannot follow. The
      // cursor stays on that head, ready for the next read.
      if (t >= tag) return t == tag;
      // When looking for a tag above 0, the end head stops the search, which keeps it from running
      // on into the fields of the enclosing record.
      if (type == kKvtStructEnd) return false;
      r_.skip(len);
      skipField(type);
    }
  } catch (const KvtDecodeException& e) {
    if (!gQuiet.load(std::memory_order_relaxed))
      std::printf("WARN: skipToTag '%d' occur a KvtDecodeException[%s]. \n", tag, e.what());
    return false;
  }
}

void KvtInputStream::skipField(std::uint8_t type) {
  switch (type) {
    case kKvtChar:
      r_.skip(1);
      return;
    case kKvtShort:
      r_.skip(2);
      return;
    case kKvtInt32:
    case kKvtFloat:
      r_.skip(4);
      return;
    case kKvtInt64:
    case kKvtDouble:
      r_.skip(8);
      return;
    case kKvtString1: {
      std::uint8_t n = 0;
      r_.readBuf(&n, 1);
      r_.skip(n);
      return;
    }
    case kKvtString4: {
      std::uint8_t b[4];
      r_.readBuf(b, 4);
      // Widening each byte to unsigned before the shift keeps a top byte of 0x80 or more from
      // overflowing a signed int.
      const std::uint32_t n = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                              (std::uint32_t{b[2]} << 8) | b[3];
      r_.skip(n);
      return;
    }
    case kKvtMap:
    case kKvtList: {
      Depth d(*this);
      std::int32_t n = 0;
      read(n, 0, true);
      // A map entry is two fields, key and value. The product is computed in 64 bits because
      // doubling a large int32 count would overflow.
      const std::int64_t fields = type == kKvtMap ? std::int64_t{n} * 2 : n;
      for (std::int64_t i = 0; i < fields; ++i) {
        std::uint8_t t = 0, g = 0;
        // Each round consumes at least one head byte or throws, so an inflated count ends at the
        // end of the input.
        r_.skip(readHead(t, g));
        skipField(t);
      }
      return;
    }
    case kKvtStructBegin: {
      // Structs recurse through skipToStructEnd and back into skipField, so each level is counted
      // to bound the call stack.
      Depth d(*this);
      skipToStructEnd();
      return;
    }
    case kKvtStructEnd:
    case kKvtZeroTag:
      return;
    case kKvtSimpleList: {
      std::uint8_t t = 0, g = 0;
      const std::size_t len = readHead(t, g);
      if (t != kKvtChar)
        throw KvtDecodeException(kvtFormat("skipField with invalid type, type value: %d, %d.", 13, t));
      r_.skip(len);
      std::int32_t n = 0;
      read(n, 0, true);
      if (n < 0) throw KvtDecodeException(kvtFormat("invalid size, tag: %d, type: %d, %d, size: %d", 0, 13, 0, n));
      r_.skip(static_cast<std::size_t>(n));
      return;
    }
    default:
      throw KvtDecodeException(kvtFormat("skipField with invalid type, type value:%d.", type));
  }
}

void KvtInputStream::skipToStructEnd() {
  for (;;) {
    std::uint8_t type = 0, tag = 0;
    r_.skip(readHead(type, tag));
    // Nested structs are consumed whole by skipField, end head included, so the first end head
    // seen here belongs to this level.
    if (type == kKvtStructEnd) return;
    skipField(type);
  }
}

bool KvtInputStream::enterField(std::uint8_t tag, bool required, bool charMessage) {
  if (skipToTag(tag)) return true;
  if (required)
    throw KvtDecodeException(
        kvtFormat(charMessage ? "require field not exist, tag: %d." : "require field not exist, tag: %d", tag));
  return false;
}

// Callers check the type first, since any type not listed here is read as an 8-byte integer. The
// casts to signed types restore the sign: 0xFF gives -1, and 0xFF 0x38 gives -200.
std::int64_t KvtInputStream::readIntBody(std::uint8_t type) {
  std::uint8_t b[8] = {};
  switch (type) {
    case kKvtZeroTag:
      return 0;
    case kKvtChar:
      r_.readBuf(b, 1);
      return static_cast<std::int8_t>(b[0]);
    case kKvtShort:
      r_.readBuf(b, 2);
      return static_cast<std::int16_t>((b[0] << 8) | b[1]);
    case kKvtInt32:
      r_.readBuf(b, 4);
      return static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                       (std::uint32_t{b[2]} << 8) | b[3]);
    default: {
      r_.readBuf(b, 8);
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
      return static_cast<std::int64_t>(v);
    }
  }
}

void KvtInputStream::read(bool& v, std::uint8_t tag, bool required) {
  // Seeded with the current value so that an absent optional field leaves v as it was. Going
  // through the int8 read means only type 0 and the zero field are accepted.
  std::int8_t c = v ? 1 : 0;
  read(c, tag, required);
  v = c != 0;
}

void KvtInputStream::read(std::int8_t& v, std::uint8_t tag, bool required) {
  if (!enterField(tag, required, true)) return;
  const std::uint8_t type = takeHead();
  if (type != kKvtChar && type != kKvtZeroTag)
    throw KvtDecodeException(kvtFormat("read 'Char' type mismatch, tag: %d, get type: %d.", tag, type));
  v = static_cast<std::int8_t>(readIntBody(type));
}

void KvtInputStream::read(std::int16_t& v, std::uint8_t tag, bool required) {
  if (!enterField(tag, required)) return;
  const std::uint8_t type = takeHead();
  if (type != kKvtChar && type != kKvtShort && type != kKvtZeroTag)
    throw KvtDecodeException(kvtFormat("read 'Short' type mismatch, tag: %d, get type: %d.", tag, type));
  v = static_cast<std::int16_t>(readIntBody(type));
}

void KvtInputStream::read(std::int32_t& v, std::uint8_t tag, bool required) {
  if (!enterField(tag, required)) return;
  const std::uint8_t type = takeHead();
  if (type != kKvtChar && type != kKvtShort && type != kKvtInt32 && type != kKvtZeroTag)
    throw KvtDecodeException(kvtFormat("read 'Int32' type mismatch, tag: %d, get type: %d.", tag, type));
  v = static_cast<std::int32_t>(readIntBody(type));
}

void KvtInputStream::read(std::int64_t& v, std::uint8_t tag, bool required) {
  if (!enterField(tag, required)) return;
  const std::uint8_t type = takeHead();
  if (type != kKvtChar && type != kKvtShort && type != kKvtInt32 && type != kKvtInt64 && type != kKvtZeroTag)
    throw KvtDecodeException(kvtFormat("read 'Int64' type mismatch, tag: %d, get type: %d.", tag, type));
  v = readIntBody(type);
}

void KvtInputStream::read(std::string& v, std::uint8_t tag, bool required) {
  if (!enterField(tag, required)) return;
  const std::uint8_t type = takeHead();
  std::uint32_t n = 0;
  if (type == kKvtString1) {
    std::uint8_t b = 0;
    r_.readBuf(&b, 1);
    n = b;
  } else if (type == kKvtString4) {
    std::uint8_t b[4];
    r_.readBuf(b, 4);
    n = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    if (n > kKvtMaxStringSize)
      throw KvtDecodeException(
          kvtFormat("invalid string size, tag: %d, size: %d", tag, static_cast<std::int32_t>(n)));
  } else {
    throw KvtDecodeException(kvtFormat("read 'string' type mismatch, tag: %d, get type: %d.", tag, type));
  }
  // A length claiming 50,000,000 bytes with 10 left throws here, before the string is allocated.
  r_.requireRemaining(n);
  std::string s(n, '\0');
  r_.readBuf(s.data(), n);
  // v is replaced only after the whole body has been read, so a failure keeps its old value.
  v = std::move(s);
}

void KvtInputStream::read(std::vector<std::uint8_t>& v, std::uint8_t tag, bool required) {
  if (!enterField(tag, required)) return;
  const std::uint8_t type = takeHead();
  if (type == kKvtSimpleList) {
    std::uint8_t inner = 0, innerTag = 0;
    const std::size_t len = readHead(inner, innerTag);
    if (inner != kKvtChar)
      throw KvtDecodeException(kvtFormat("type mismatch, tag: %d, type: %d, %d", tag, 13, inner));
    r_.skip(len);
    std::int32_t n = 0;
    // Looking for tag 0 never skips anything, since no tag is smaller: the count must be the very
    // next field, or this throws.
    read(n, 0, true);
    if (n < 0) throw KvtDecodeException(kvtFormat("invalid size, tag: %d, type: %d, %d, size: %d", tag, 13, 0, n));
    r_.requireRemaining(static_cast<std::size_t>(n));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    r_.readBuf(out.data(), out.size());
    v = std::move(out);
    return;
  }
  if (type == kKvtList) {
    Depth d(*this);
    std::int32_t n = 0;
    read(n, 0, true);
    if (n < 0) throw KvtDecodeException(kvtFormat("invalid size, tag: %d, type: %d, size: %d", tag, 9, n));
    std::vector<std::uint8_t> out;
    // An element takes at least one byte, so the bytes left cap the reservation: a count of
    // 1,000,000 with 20 bytes left reserves 20.
    out.reserve(std::min<std::size_t>(static_cast<std::size_t>(n), r_.remaining()));
    for (std::int32_t i = 0; i < n; ++i) {
      std::int8_t c = 0;
      // Each element is a full field with its own head, either type 0 or the zero field; a wider
      // integer throws.
      read(c, 0, true);
      out.push_back(static_cast<std::uint8_t>(c));
    }
    v = std::move(out);
    return;
  }
  throw KvtDecodeException(kvtFormat("type mismatch, tag: %d, type: %d", tag, type));
}

void KvtInputStream::throwMismatch(const char* kind, std::uint8_t tag, std::uint8_t type) {
  throw KvtDecodeException(kvtFormat("read '%s' type mismatch, tag: %d, get type: %d.", kind, tag, type));
}

void KvtInputStream::throwInvalidMap(std::uint8_t tag, std::int32_t n) {
  throw KvtDecodeException(kvtFormat("invalid map, tag: %d, size: %d", tag, n));
}

// The 9 in the message is the list type, matching the text the byte-vector read throws for a
// negative list count.
void KvtInputStream::throwInvalidListSize(std::uint8_t tag, std::int32_t n) {
  throw KvtDecodeException(kvtFormat("invalid size, tag: %d, type: %d, size: %d", tag, 9, n));
}

}  // namespace statrelay
