/*
 * Maps file names, identifiers and leading bytes to types in one static table, and answers how
 * those types relate. rows() holds the table, and index() builds two maps of pointers into it, by
 * identifier and by extension. Lookups by identifier or extension go through those maps. Content
 * detection wraps the buffer in Bytes, and sniff() tries signatures in a fixed order, handing TIFF
 * and ftyp files to sniffTiff() and sniffFtyp(). The result is an identifier string, which
 * conformsTo() and extensions() later look up again in the index. The shared table and index are
 * not changed once built.
 */
#include "platform/system/FileType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

namespace platform {

namespace {

// One node of the type tree. Parents are held as identifier strings and resolved through the index
// at query time, so row order does not matter, but a misspelt parent is silently skipped by
// conformsTo().
struct TypeRow {
  const char* identifier;
  std::vector<const char*> parents;     // direct conformance
  // Must be lower case: fromExtension() folds the query but not the table. The first entry is what
  // preferredExtension() returns, so reordering a list changes the suffix callers get.
  std::vector<const char*> extensions;  // lower case, preferred first
};

// The type tree. Identifiers follow the reverse-DNS habit of desktop type systems so that stored values and logs
// stay readable; parents list only direct conformance, the rest follows transitively.
const std::vector<TypeRow>& rows() {
  // Heap-allocated and kept for the life of the process, because the index stores addresses of
  // these elements. Nothing may add or move rows after index() has run. An extension belongs to
  // one type: if two rows listed the same one, the earlier row would keep it.
  static const auto* const kRows = new std::vector<TypeRow>{
      // Abstract roots.
      {"public.item", {}, {}},
      {"public.data", {"public.item"}, {}},
      {"public.content", {}, {}},
      {"public.image", {"public.data", "public.content"}, {}},
      {"public.camera-raw-image", {"public.image"}, {}},
      {"public.heif-standard", {"public.image"}, {}},
      {"public.audiovisual-content", {"public.data", "public.content"}, {}},
      {"public.movie", {"public.audiovisual-content"}, {}},
      {"public.video", {"public.movie"}, {}},
      {"public.audio", {"public.audiovisual-content"}, {}},

      // Images.
      {"public.jpeg", {"public.image"}, {"jpg", "jpeg", "jpe", "jfif"}},
      {"public.png", {"public.image"}, {"png"}},
      {"com.compuserve.gif", {"public.image"}, {"gif"}},
      {"public.tiff", {"public.image"}, {"tiff", "tif"}},
      {"com.microsoft.bmp", {"public.image"}, {"bmp", "dib"}},
      {"org.webmproject.webp", {"public.image"}, {"webp"}},
      {"public.heic", {"public.heif-standard"}, {"heic", "heics"}},
      {"public.heif", {"public.heif-standard"}, {"heif", "hif"}},
      {"public.avif", {"public.image"}, {"avif"}},
      {"public.jpeg-2000", {"public.image"}, {"jp2", "j2k", "jpf", "jpx"}},
      {"com.microsoft.ico", {"public.image"}, {"ico"}},
      {"com.apple.icns", {"public.image"}, {"icns"}},
      {"com.adobe.photoshop-image", {"public.image"}, {"psd", "psb"}},
      {"public.svg-image", {"public.image"}, {"svg", "svgz"}},
      {"com.truevision.tga-image", {"public.image"}, {"tga"}},
      {"com.ilm.openexr-image", {"public.image"}, {"exr"}},

      // Camera RAW images.
      {"com.sony.arw-raw-image", {"public.camera-raw-image"}, {"arw"}},
      {"com.sony.raw-image", {"public.camera-raw-image"}, {"srf", "sr2"}},
      {"com.canon.cr2-raw-image", {"public.camera-raw-image"}, {"cr2"}},
      {"com.canon.cr3-raw-image", {"public.camera-raw-image"}, {"cr3"}},
      {"com.canon.crw-raw-image", {"public.camera-raw-image"}, {"crw"}},
      {"com.nikon.raw-image", {"public.camera-raw-image"}, {"nef"}},
      {"com.nikon.nrw-raw-image", {"public.camera-raw-image"}, {"nrw"}},
      {"com.adobe.raw-image", {"public.camera-raw-image"}, {"dng"}},
      {"com.olympus.raw-image", {"public.camera-raw-image"}, {"orf"}},
      {"com.panasonic.rw2-raw-image", {"public.camera-raw-image"}, {"rw2"}},
      {"com.panasonic.raw-image", {"public.camera-raw-image"}, {"raw"}},
      {"com.leica.rwl-raw-image", {"public.camera-raw-image"}, {"rwl"}},
      {"com.fuji.raw-image", {"public.camera-raw-image"}, {"raf"}},
      {"com.pentax.raw-image", {"public.camera-raw-image"}, {"pef"}},
      {"com.samsung.raw-image", {"public.camera-raw-image"}, {"srw"}},
      {"com.hasselblad.3fr-raw-image", {"public.camera-raw-image"}, {"3fr"}},
      {"com.hasselblad.fff-raw-image", {"public.camera-raw-image"}, {"fff"}},
      {"com.epson.raw-image", {"public.camera-raw-image"}, {"erf"}},
      {"com.kodak.raw-image", {"public.camera-raw-image"}, {"dcr", "kdc"}},
      {"com.konicaminolta.raw-image", {"public.camera-raw-image"}, {"mrw"}},
      {"com.leafamerica.raw-image", {"public.camera-raw-image"}, {"mos"}},
      {"com.sigma.raw-image", {"public.camera-raw-image"}, {"x3f"}},
      {"com.phaseone.raw-image", {"public.camera-raw-image"}, {"iiq"}},

      // Movies.
      {"public.mpeg-4", {"public.movie"}, {"mp4", "mpeg4"}},
      {"com.apple.m4v-video", {"public.mpeg-4"}, {"m4v"}},
      {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}},
      {"public.avi", {"public.movie"}, {"avi", "vfw"}},
      {"public.3gpp", {"public.movie"}, {"3gp", "3gpp"}},
      {"public.3gpp2", {"public.movie"}, {"3g2", "3gp2"}},
      {"public.mpeg-2-transport-stream", {"public.movie"}, {"mts", "m2ts", "ts"}},
      {"public.mpeg", {"public.movie"}, {"mpg", "mpeg", "mpe", "m1v", "vob"}},
      {"public.mpeg-2-video", {"public.video"}, {"m2v"}},
      {"public.dv-movie", {"public.video"}, {"dv", "dif"}},
      {"com.microsoft.windows-media-wmv", {"public.movie"}, {"wmv"}},
      {"com.microsoft.advanced-systems-format", {"public.movie"}, {"asf"}},
      {"com.adobe.flash.video", {"public.movie"}, {"flv", "f4v"}},
      {"com.adobe.shockwave-flash", {"public.movie"}, {"swf"}},
      {"org.webmproject.webm", {"public.movie"}, {"webm"}},
      {"org.matroska.mkv", {"public.movie"}, {"mkv"}},
      {"org.xiph.ogv", {"public.movie"}, {"ogv"}},

      // Audio (audiovisual content, not movies).
      {"public.mp3", {"public.audio"}, {"mp3"}},
      {"public.mpeg-4-audio", {"public.audio"}, {"m4a", "m4b"}},
      {"com.microsoft.waveform-audio", {"public.audio"}, {"wav", "wave"}},
      {"public.aac-audio", {"public.audio"}, {"aac"}},
      {"org.xiph.flac", {"public.audio"}, {"flac"}},
      {"public.aiff-audio", {"public.audio"}, {"aiff", "aif"}},
      {"org.xiph.ogg-audio", {"public.audio"}, {"ogg", "oga"}},
  };
  return *kRows;
}

struct Index {
  // std::less<> makes the lookup transparent, so find() takes a std::string_view without building
  // a temporary std::string.
  std::map<std::string, const TypeRow*, std::less<>> byIdentifier;
  std::map<std::string, const TypeRow*, std::less<>> byExtension;
};

// Built once and never destroyed: worker threads still running while the process exits (thumbnail and preview
// loads) may look types up after static destructors have started.
const Index& index() {
  // Initialisation of a function-local static is thread-safe, so concurrent first callers wait for
  // one finished index rather than seeing a half-filled one.
  static const Index* const kIndex = [] {
    auto* ix = new Index;
    for (const auto& r : rows()) {
      // emplace() leaves an existing key alone, so the first row wins on a duplicate.
      ix->byIdentifier.emplace(r.identifier, &r);
      for (const char* e : r.extensions) ix->byExtension.emplace(e, &r);
    }
    return ix;
  }();
  return *kIndex;
}

// Folds ASCII letters and nothing else, so the result does not depend on the process locale and
// UTF-8 bytes above 0x7F pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ---- Signatures. Every read checks the bounds of the buffer it is given. ----

class Bytes {
 public:
  Bytes(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  std::size_t size() const { return n_; }
  // Compares by subtraction because offset + length could wrap. With n_ = 10, offset 8 and length
  // 4 the test is 4 <= 2, so false; an offset beyond n_ fails the first half before the
  // subtraction can underflow.
  bool has(std::size_t offset, std::size_t length) const { return offset <= n_ && length <= n_ - offset; }
  bool at(std::size_t offset, std::string_view s) const {
    return has(offset, s.size()) && std::memcmp(p_ + offset, s.data(), s.size()) == 0;
  }
  // Out of range reads as 0, the same as a real zero byte. A caller that tests for zero therefore
  // needs has() first, as the ICO and BMP checks in sniff() do.
  std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? p_[offset] : 0; }
  // Each byte is widened before shifting, since a byte of 0x80 or more shifted left by 24 would
  // overflow a signed int.
  std::uint32_t be32(std::size_t o) const {
    return has(o, 4) ? (std::uint32_t{p_[o]} << 24) | (std::uint32_t{p_[o + 1]} << 16) |
                           (std::uint32_t{p_[o + 2]} << 8) | p_[o + 3]
                     : 0;
  }
  // Searches the first `limit` bytes at most, and the whole match must lie inside them.
  bool contains(std::string_view s, std::size_t limit) const {
    const std::size_t end = std::min(limit, n_);
    if (s.size() > end) return false;
    return std::search(p_, p_ + end, s.begin(), s.end()) != p_ + end;
  }
  const std::uint8_t* data() const { return p_; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// A TIFF header, with enough of IFD 0 read to tell a camera's RAW file from a plain TIFF.
class Tiff {
 public:
  // Keeps a reference to the Bytes, which must outlive this object. Any start other than "II" is
  // read as big-endian, so the caller checks the header before constructing one.
  explicit Tiff(const Bytes& b) : b_(b), little_(b.at(0, "II")) {}
  std::uint16_t u16(std::size_t o) const {
    if (!b_.has(o, 2)) return 0;
    const std::uint8_t x = b_.u8(o), y = b_.u8(o + 1);
    return little_ ? static_cast<std::uint16_t>(x | (y << 8)) : static_cast<std::uint16_t>((x << 8) | y);
  }
  // Built from two u16() halves that are already in file order. Little-endian 08 00 00 00 gives a
  // = 8, c = 0 and so 8; big-endian 00 00 00 08 gives a = 0, c = 8 and also 8.
  std::uint32_t u32(std::size_t o) const {
    if (!b_.has(o, 4)) return 0;
    const std::uint32_t a = u16(o), c = u16(o + 2);
    return little_ ? (a | (c << 16)) : ((a << 16) | c);
  }
  // Walks IFD 0; notes the DNG version tag and the maker's name. Entries outside the buffer are ignored.
  void readIfd0() {
    const std::size_t ifd = u32(4);
    // The TIFF header fills the first 8 bytes, so a smaller offset cannot point at a directory. A
    // missing offset reads as 0 and also ends here.
    if (ifd < 8 || !b_.has(ifd, 2)) return;
    // The cap bounds the work when a damaged file claims up to 65535 entries.
    const std::size_t count = std::min<std::size_t>(u16(ifd), 512);
    for (std::size_t i = 0; i < count; ++i) {
      // Entries are 12 bytes each after the 2-byte count: with the directory at 8, entry 0 is at
      // 10 and entry 1 at 22. Within an entry the tag is at 0, the type at 2, the count at 4 and
      // the value at 8.
      const std::size_t e = ifd + 2 + i * 12;
      if (!b_.has(e, 12)) return;
      const std::uint16_t tag = u16(e);
      if (tag == 0xC612) hasDngVersion = true;
      if (tag == 0x010F && u16(e + 2) == 2) {  // Make, ASCII
        const std::size_t len = std::min<std::size_t>(u32(e + 4), 64);
        // TIFF stores values of up to 4 bytes in the entry itself and longer ones at an offset.
        // "SONY" with its terminator is 5 bytes, so the last field is followed as an offset.
        const std::size_t at = len <= 4 ? e + 8 : u32(e + 8);
        if (b_.has(at, len)) {
          make.assign(reinterpret_cast<const char*>(b_.data() + at), len);
          // Cuts at the terminator, or keeps everything if there is none, then lower-cases.
          // sniffTiff() relies on this, so its prefixes must be written in lower case.
          make = lower(make.substr(0, make.find('\0')));
        }
      }
    }
  }
  // Both results keep their defaults until readIfd0() has run, and stay so when the directory is
  // unreadable.
  bool hasDngVersion = false;
  std::string make;

 private:
  const Bytes& b_;
  bool little_;
};

// Picks a RAW type for a TIFF-headed buffer, falling back to public.tiff. The DNG tag is tested
// before the maker because a DNG can carry any camera maker's name: a Pentax DNG must come out as
// com.adobe.raw-image, not com.pentax.raw-image.
const char* sniffTiff(const Bytes& b) {
  if (b.at(0, "II*\0") && b.at(8, "CR") && b.u8(10) == 2) return "com.canon.cr2-raw-image";
  Tiff t(b);
  t.readIfd0();
  if (t.hasDngVersion) return "com.adobe.raw-image";
  const std::string& m = t.make;
  // rfind() with position 0 can match only at the start, so this is a prefix test that does not
  // scan the rest. "nikon corporation" matches "nikon".
  auto starts = [&m](std::string_view p) { return m.rfind(p, 0) == 0; };
  if (starts("nikon")) return "com.nikon.raw-image";
  if (starts("sony")) return "com.sony.arw-raw-image";
  if (starts("pentax") || starts("ricoh")) return "com.pentax.raw-image";
  if (starts("samsung")) return "com.samsung.raw-image";
  if (starts("hasselblad")) return "com.hasselblad.3fr-raw-image";
  if (starts("phase one")) return "com.phaseone.raw-image";
  if (starts("seiko epson") || starts("epson")) return "com.epson.raw-image";
  if (starts("eastman kodak") || starts("kodak")) return "com.kodak.raw-image";
  if (starts("leaf")) return "com.leafamerica.raw-image";
  return "public.tiff";
}

// ISO base media files (MP4, QuickTime, HEIF, CR3, ...) start with a ftyp box naming a major brand and a list of
// compatible brands.
const char* sniffFtyp(const Bytes& b) {
  // The declared box size is limited to the bytes at hand and to 4096, so a false size cannot make
  // the brand scan long.
  const std::size_t boxSize = std::min<std::size_t>(b.be32(0), std::min<std::size_t>(b.size(), 4096));
  auto brandIs = [&b](std::size_t o, std::initializer_list<std::string_view> names) {
    for (auto n : names) {
      if (b.at(o, n)) return true;
    }
    return false;
  };
  auto compatible = [&](std::initializer_list<std::string_view> names) {
    // The major brand is at 8 and the minor version at 12, so compatible brands start at 16. A box
    // of 24 bytes has two, at 16 and 20; one of 16 bytes or less has none.
    for (std::size_t o = 16; o + 4 <= boxSize; o += 4) {
      if (brandIs(o, names)) return true;
    }
    return false;
  };
  if (brandIs(8, {"crx "})) return "com.canon.cr3-raw-image";
  if (brandIs(8, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"})) return "public.heic";
  if (brandIs(8, {"avif", "avis"})) return "public.avif";
  // These major brands name the container and not the codec, so the compatible list decides. A
  // file listing both HEIC and AVIF brands is reported as HEIC, since that test comes first.
  if (brandIs(8, {"mif1", "msf1"})) {
    if (compatible({"heic", "heix", "hevc", "hevx"})) return "public.heic";
    if (compatible({"avif", "avis"})) return "public.avif";
    return "public.heif";
  }
  if (brandIs(8, {"qt  "})) return "com.apple.quicktime-movie";
  if (brandIs(8, {"M4V ", "M4VH", "M4VP"})) return "com.apple.m4v-video";
  if (brandIs(8, {"M4A ", "M4B ", "M4P "})) return "public.mpeg-4-audio";
  // Three characters are compared so that the release digit does not matter: "3gp4" and "3gp5"
  // both match.
  if (b.at(8, "3gp") || b.at(8, "3ge") || b.at(8, "3gs")) return "public.3gpp";
  if (b.at(8, "3g2")) return "public.3gpp2";
  if (brandIs(8, {"jp2 ", "jpx "})) return "public.jpeg-2000";
  return "public.mpeg-4";  // isom, mp41, mp42, avc1, dash and other ISO media brands
}

// One 0x47 byte is weak evidence, so the sync byte must repeat at each packet start, for up to
// four packets. With start 0 and packet 188 the offsets are 0, 188, 376 and 564. A shorter buffer
// is judged on what it holds, but must reach the second packet: 189 bytes is the minimum.
bool isTransportStream(const Bytes& b, std::size_t start, std::size_t packet) {
  if (!b.has(start + packet, 1)) return false;
  for (std::size_t o = start; o < b.size() && o < start + 4 * packet; o += packet) {
    if (b.u8(o) != 0x47) return false;
  }
  return true;
}

// A text heuristic: after an optional UTF-8 byte order mark and white space the first character
// must be "<", and "<svg" must appear within the first 4096 bytes. A zero byte in that range
// rejects binary data, and UTF-16 text with it.
bool looksLikeSvg(const Bytes& b) {
  std::size_t o = b.at(0, "\xEF\xBB\xBF") ? 3 : 0;
  while (o < b.size() && (b.u8(o) == ' ' || b.u8(o) == '\t' || b.u8(o) == '\r' || b.u8(o) == '\n')) ++o;
  if (!b.at(o, "<")) return false;
  const std::size_t limit = std::min<std::size_t>(b.size(), 4096);
  for (std::size_t i = 0; i < limit; ++i) {
    if (b.u8(i) == 0) return false;  // not text
  }
  return b.contains("<svg", limit);
}

// Returns a static identifier, or null when nothing matches. The first match wins, so order
// matters: specific signatures come first and the loose tests for transport streams and SVG text
// near the end. Each identifier returned needs a row in the table, because fromContents() does not
// check it; without one the type would have no parents and no extensions.
const char* sniff(const Bytes& b) {
  if (b.at(0, "\xFF\xD8\xFF")) return "public.jpeg";
  if (b.at(0, "\x89PNG\r\n\x1A\n")) return "public.png";
  if (b.at(0, "GIF87a") || b.at(0, "GIF89a")) return "com.compuserve.gif";
  // RIFF is shared by several formats; bytes 4 to 7 hold a size, and the form type at 8 tells them
  // apart.
  if (b.at(0, "RIFF") && b.at(8, "WEBP")) return "org.webmproject.webp";
  if (b.at(0, "RIFF") && b.at(8, "AVI ")) return "public.avi";
  if (b.at(0, "RIFF") && b.at(8, "WAVE")) return "com.microsoft.waveform-audio";
  if (b.at(0, "FUJIFILMCCD-RAW")) return "com.fuji.raw-image";
  // The explicit length is needed because the signature contains zero bytes, at which a
  // std::string_view made from a bare literal would end.
  if (b.at(0, std::string_view("II\x1A\0\0\0HEAPCCDR", 14))) return "com.canon.crw-raw-image";
  if (b.at(0, "IIRO") || b.at(0, "IIRS") || b.at(0, "MMOR")) return "com.olympus.raw-image";
  if (b.at(0, std::string_view("IIU\0", 4))) return "com.panasonic.rw2-raw-image";
  if (b.at(0, std::string_view("II*\0", 4)) || b.at(0, std::string_view("MM\0*", 4))) return sniffTiff(b);
  if (b.at(0, std::string_view("II+\0", 4)) || b.at(0, std::string_view("MM\0+", 4))) return "public.tiff";
  if (b.at(0, "FOVb")) return "com.sigma.raw-image";
  if (b.at(0, std::string_view("\0MRM", 4))) return "com.konicaminolta.raw-image";
  if (b.at(0, "8BPS") && (b.u8(5) == 1 || b.u8(5) == 2) && b.u8(4) == 0) return "com.adobe.photoshop-image";
  if (b.at(0, "icns")) return "com.apple.icns";
  // The image count at 4 must be non-zero; has() makes sure both count bytes are really there.
  if (b.at(0, std::string_view("\0\0\1\0", 4)) && b.has(4, 2) && (b.u8(4) | b.u8(5)) != 0) return "com.microsoft.ico";
  // "BM" alone would match ordinary text, so the reserved bytes at 6 to 9 must be zero and the
  // header size at 14 must be one of the listed values. has(14, 4) also guarantees that the zeros
  // tested before it were read from the buffer.
  if (b.at(0, "BM") && b.has(14, 4) && b.u8(6) == 0 && b.u8(7) == 0 && b.u8(8) == 0 && b.u8(9) == 0) {
    const std::uint8_t h = b.u8(14);
    if ((h == 12 || h == 40 || h == 52 || h == 56 || h == 64 || h == 108 || h == 124) && b.u8(15) == 0) {
      return "com.microsoft.bmp";
    }
  }
  if (b.at(0, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12))) return "public.jpeg-2000";
  if (b.at(0, "\xFF\x4F\xFF\x51")) return "public.jpeg-2000";
  if (b.at(0, "\x76\x2F\x31\x01")) return "com.ilm.openexr-image";
  if (b.at(4, "ftyp")) return sniffFtyp(b);
  for (std::string_view atom : {"moov", "mdat", "wide", "free", "skip", "pnot"}) {
    // A QuickTime file without a ftyp box starts directly with an atom. Its size includes the
    // 8-byte atom header, so a smaller value is refused.
    if (b.at(4, atom) && b.be32(0) >= 8) return "com.apple.quicktime-movie";
  }
  if (b.at(0, "\x1A\x45\xDF\xA3")) {
    // WebM and Matroska share the same opening bytes; the document type name near the start
    // separates them.
    return b.contains("webm", 64) ? "org.webmproject.webm" : "org.matroska.mkv";
  }
  if (b.at(0, std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16))) {
    return "com.microsoft.windows-media-wmv";
  }
  if (b.at(0, "FLV\x01")) return "com.adobe.flash.video";
  if (b.at(0, "FWS") || b.at(0, "CWS") || b.at(0, "ZWS")) return "com.adobe.shockwave-flash";
  if (b.at(0, std::string_view("\0\0\1\xBA", 4)) || b.at(0, std::string_view("\0\0\1\xB3", 4))) return "public.mpeg";
  if (isTransportStream(b, 0, 188) || isTransportStream(b, 4, 192)) return "public.mpeg-2-transport-stream";
  if (b.at(0, "OggS")) return b.contains("theora", 256) ? "org.xiph.ogv" : "org.xiph.ogg-audio";
  if (b.at(0, "fLaC")) return "org.xiph.flac";
  if (b.at(0, "ID3")) return "public.mp3";
  if (b.at(0, "FORM") && (b.at(8, "AIFF") || b.at(8, "AIFC"))) return "public.aiff-audio";
  if (looksLikeSvg(b)) return "public.svg-image";
  return nullptr;
}

}  // namespace

// Exact, case-sensitive match. The result is built from the table's own string.
FileType FileType::fromIdentifier(std::string_view identifier) {
  const auto& ix = index().byIdentifier;
  auto it = ix.find(identifier);
  return it == ix.end() ? FileType() : FileType(it->second->identifier);
}

// Drops one leading dot, so ".JPG" becomes "jpg" and finds public.jpeg. An empty string or a lone
// "." gives an invalid type.
FileType FileType::fromExtension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return {};
  const auto& ix = index().byExtension;
  auto it = ix.find(lower(extension));
  return it == ix.end() ? FileType() : FileType(it->second->identifier);
}

FileType FileType::fromPath(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file and not an extension, so ".jpg" is invalid, as is "photo."
  // with nothing after the dot. "a.b.JPG" uses the last dot and yields "JPG".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return fromExtension(std::string_view(name).substr(dot + 1));
}

FileType FileType::fromContents(const void* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return {};
  // Longer input is cut to kSniffBytes, so a caller holding the whole file gets the same answer as
  // fromFileContents() would.
  const Bytes b(static_cast<const std::uint8_t*>(bytes), std::min(length, kSniffBytes));
  const char* id = sniff(b);
  return id == nullptr ? FileType() : FileType(id);
}

// `error` is written only on failure to open, examine or read the file. A readable file that is
// empty or of unknown type also returns an invalid type but leaves `error` untouched, so callers
// that need the difference must look at both.
FileType FileType::fromFileContents(const std::filesystem::path& path, Error* error) {
  // Non-blocking open: a pipe named like a photo must not hang a folder scan; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error != nullptr) *error = Error::posix(errno, path.string());
    return {};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A directory reports EISDIR, everything else refused here EINVAL. `st` starts zeroed, so
    // testing its mode is well defined even when fstat() failed.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    if (error != nullptr) *error = Error::posix(err, path.string());
    return {};
  }
  std::vector<std::uint8_t> buf(kSniffBytes);
  std::size_t got = 0;
  // read() may return fewer bytes than asked, so loop until the buffer is full or the file ends.
  // EINTR is retried without losing what has arrived.
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close(), which may overwrite errno.
      const int err = errno;
      ::close(fd);
      if (error != nullptr) *error = Error::posix(err, path.string());
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Passes the count read, not the buffer size, so the zero filling after a short file is never
  // taken for content.
  return fromContents(buf.data(), got);
}

// Walks upwards only, so an m4v is an MPEG-4 and a movie, but an MPEG-4 is not an m4v. In the same
// way public.video lies below public.movie: isVideo() is false for public.mpeg-4, while isMovie()
// is true.
bool FileType::conformsTo(std::string_view identifier) const {
  if (!isValid() || identifier.empty()) return false;
  if (identifier_ == identifier) return true;
  const auto& ix = index().byIdentifier;
  // Breadth-first over the parents; the tree is small and has no cycles, but stay bounded all the same.
  std::vector<std::string_view> pending{identifier_};
  // Indexed because emplace_back() may reallocate and would invalidate iterators. For public.jpeg
  // the list grows to jpeg, image, data, content, item. The views stay valid: they point at
  // identifier_ and at string literals in the table.
  for (std::size_t i = 0; i < pending.size() && i < 64; ++i) {
    auto it = ix.find(pending[i]);
    if (it == ix.end()) continue;
    for (const char* p : it->second->parents) {
      if (identifier == p) return true;
      pending.emplace_back(p);
    }
  }
  return false;
}

// Returns copies, in table order. An invalid type finds no row and gives an empty list, just as an
// abstract type does.
std::vector<std::string> FileType::extensions() const {
  std::vector<std::string> out;
  auto it = index().byIdentifier.find(identifier_);
  if (it != index().byIdentifier.end()) {
    for (const char* e : it->second->extensions) out.emplace_back(e);
  }
  return out;
}

// public.jpeg gives "jpg", without a dot. Abstract and invalid types give an empty string, which
// callers must handle before building a file name.
std::string FileType::preferredExtension() const {
  auto e = extensions();
  return e.empty() ? std::string() : e.front();
}

}  // namespace platform
