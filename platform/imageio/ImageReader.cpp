/*
 * Turns image bytes into upright bitmaps in two stages: opening settles the codec, stored size,
 * orientation and animation facts, and each later request decodes pixels. Both factories wrap
 * their input in a ByteReader and pass it to describe(), whose ReaderState is moved into the
 * handle and not changed afterwards. A decode then loads the bytes (from memory, or from the file
 * again), builds a row sink for the orientation still to be applied, and lets run() send the
 * codec's rows into it. Thumbnails first try an embedded preview and fall back to run() with a
 * resampling sink.
 */
#include "platform/imageio/ImageReader.h"

#include <algorithm>
#include <cstring>

#include "platform/imageio/DecodeGate.h"
#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/ExifOrientation.h"
#include "platform/imageio/internal/FormatProbe.h"
#include "platform/imageio/internal/Pixels.h"
#include "platform/imageio/internal/PreviewChoice.h"
#include "platform/imageio/internal/Sniff.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

using imageio::ByteReader;
using imageio::Bytes;

// Files are read whole for decoding; beyond this a file is refused rather than read into memory.
constexpr std::uint64_t kMaxFileBytes = 1ull << 30;
// Enough of a file's start to find its EXIF block (JPEG APP1, PNG eXIf before IDAT, WebP EXIF chunk).
constexpr std::size_t kHeadBytes = 256 * 1024;

enum class Codec { None, Jpeg, Png, Gif, Webp, Tiff, Bmp, Heif, Raw };

// RAW is matched by conformance, so one test covers the whole family of types; the others need
// their exact identifier. A type that falls through gives None, which describe() refuses.
Codec codecFor(const FileType& type) {
  const std::string& t = type.identifier();
  if (type.conformsTo(FileType::kCameraRawImage)) return Codec::Raw;  // LibRaw reads CR3 too
  if (t == FileType::kJpeg) return Codec::Jpeg;
  if (t == FileType::kPng) return Codec::Png;
  if (t == "com.compuserve.gif") return Codec::Gif;
  if (t == "org.webmproject.webp") return Codec::Webp;
  if (t == "public.tiff") return Codec::Tiff;
  if (t == "com.microsoft.bmp") return Codec::Bmp;
  if (t == FileType::kHeic || t == "public.heif" || t == "public.avif") return Codec::Heif;
  return Codec::None;
}

// A data reader has an empty path, so its errors carry no "path" entry.
Error readerError(ImageReader::ErrorCode code, const std::string& message, const std::filesystem::path& path) {
  Error e(ImageReader::kErrorDomain, code, message);
  if (!path.empty()) e.userInfo["path"] = path.string();
  return e;
}

void logFailure(const std::filesystem::path& path, const std::string& what) {
  Log::shared().log(kLogFlagWarning, "image decode failed: " + what + (path.empty() ? "" : " (" + path.string() + ")"),
                    __FILE__, __func__, __LINE__);
}

// Nothing comes back for a file over the limit, a failed allocation or a short read alike; callers
// cannot tell these apart.
std::optional<Data> readWhole(const ByteReader& reader) {
  if (reader.size() > kMaxFileBytes) return std::nullopt;
  Data d;
  try {
    d.resize(static_cast<std::size_t>(reader.size()));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!reader.readExactly(0, d.data(), d.size())) return std::nullopt;
  return d;
}

// The orientation of a TIFF-structured file whose first IFD may lie anywhere in it: the IFD's entry table is
// read on its own and parsed as a one-IFD TIFF block.
int tiffOrientation(const ByteReader& r) {
  std::uint8_t header[8];
  if (!r.readExactly(0, header, 8)) return 0;
  // Any first byte other than 'I' is taken as big-endian.
  const bool little = header[0] == 'I';
  const std::uint32_t ifd = little ? imageio::le32(header + 4) : imageio::be32(header + 4);
  std::uint8_t countBytes[2];
  if (!r.readExactly(ifd, countBytes, 2)) return 0;
  const std::size_t count = little ? imageio::le16(countBytes) : imageio::be16(countBytes);
  // The 16-bit count bounds this block: at most 65535 entries, so 10 + 65535 * 12 = 786430 bytes,
  // whatever the file claims.
  std::vector<std::uint8_t> block(8 + 2 + count * 12);
  std::memcpy(block.data(), header, 4);
  // The 32-bit offset 8 has its low byte first in little-endian order (index 4) and last in
  // big-endian (index 7); the other three bytes are already zero. Offsets inside the entries still
  // refer to the original file, but an orientation is a single short held in the entry itself.
  block[little ? 4 : 7] = 8;  // the IFD now follows the header
  if (!r.readExactly(ifd, block.data() + 8, 2 + count * 12)) return 0;
  return imageio::orientationFromTiffBlock(block.data(), block.size());
}

// Passes the thread's decode gate every few rows on the way to the real sink; stops once the gate says so.
class GatedSink final : public imageio::RowSink {
 public:
  // Holds only a reference, so the real sink must outlive this one.
  explicit GatedSink(imageio::RowSink& sink) : sink_(sink) {}
  bool begin(int width, int height, bool hasAlpha) override {
    // The gate is asked before the real sink's begin(), so a decode already unwanted never starts
    // it.
    stopped_ = !DecodeGate::pass();
    return !stopped_ && sink_.begin(width, height, hasAlpha);
  }
  void row(int y, const std::uint8_t* rgba) override {
    if (stopped_) return;
    // Asks at rows 0, 32, 64 and so on: a 480-row picture passes the gate 15 times here and once
    // in begin(). After a refusal the remaining rows are dropped without asking again.
    if ((y & 31) == 0 && !DecodeGate::pass()) {
      stopped_ = true;
      return;
    }
    sink_.row(y, rgba);
  }
  std::optional<Bitmap> finish() override {
    // The real sink holds only part of the picture by now, so it is not asked for a result.
    if (stopped_) return std::nullopt;
    return sink_.finish();
  }
  bool stopped() const override { return stopped_; }

 private:
  imageio::RowSink& sink_;
  bool stopped_ = false;
};

// What describe() learns about an image. A state it returns has a codec other than None and a
// stored width and height above zero; the size and codec are not worked out again when a path's
// bytes are reloaded.
struct ReaderState {
  std::filesystem::path path;  // empty for a data reader
  Data data;                   // the bytes of a data reader
  FileType type;
  Codec codec = Codec::None;
  int storedWidth = 0;
  int storedHeight = 0;
  int orientation = 1;       // applied by us; HEIF and full RAW decodes come upright from their codecs
  imageio::AnimationFacts animation;

  // The file's bytes: a data reader's own, or the file read now (not kept).
  std::optional<Data> loadBytes(Error* error) const {
    if (path.empty()) return data;
    Error openError;
    auto reader = ByteReader::openFile(path, &openError);
    if (!reader) {
      if (error != nullptr) *error = readerError(ImageReader::kErrorUnreadable, openError.message, path);
      return std::nullopt;
    }
    auto whole = readWhole(*reader);
    if (!whole && error != nullptr) *error = readerError(ImageReader::kErrorTooLarge, "file too large to read", path);
    return whole;
  }

  // Decodes one frame into `target`, which must have been made for rowOrientation(). `minimum` is
  // the least size the codec must deliver, in the orientation of its rows; {0, 0} asks for full
  // size. Only JPEG, WebP and HEIF can use it to decode smaller, and only GIF and WebP look at
  // `frame`; the other codecs send every row at full size and leave any shrinking to the sink.
  std::optional<Bitmap> run(const Data& bytes, std::size_t frame, PixelSize minimum, imageio::RowSink& target,
                            Error* error) const {
    const Bytes in{bytes.data(), bytes.size()};
    GatedSink gated(target);
    // Without a gate on this thread the codec writes straight to the target, sparing the extra
    // call for each row.
    imageio::RowSink& sink = DecodeGate::isSetForThisThread() ? static_cast<imageio::RowSink&>(gated) : target;
    std::string failure;
    std::optional<Bitmap> out;
    switch (codec) {
      case Codec::Jpeg: out = imageio::decodeJpeg(in, minimum, sink, failure); break;
      case Codec::Png: out = imageio::decodePng(in, sink, failure); break;
      case Codec::Gif: out = imageio::decodeGif(in, frame, sink, failure); break;
      case Codec::Webp: out = imageio::decodeWebp(in, frame, minimum, sink, failure); break;
      case Codec::Tiff: out = imageio::decodeTiff(in, sink, failure); break;
      case Codec::Bmp: out = imageio::decodeBmp(in, sink, failure); break;
      case Codec::Heif: out = imageio::decodeHeif(in, minimum, sink, failure); break;
      case Codec::Raw: out = imageio::decodeRawFull(in, sink, failure); break;
      case Codec::None: failure = "no decoder for " + type.identifier(); break;
    }
    // This must come before the failure branch, or a cancelled decode would be logged and reported
    // as a damaged file.
    if (!out && sink.stopped()) return std::nullopt;  // no longer wanted: not a failure of the file
    if (!out) {
      // A codec that returns nothing and gives no reason is reported as having had no room for the
      // bitmap.
      if (failure.empty()) failure = "cannot hold the picture";
      logFailure(path, failure);
      if (error != nullptr) *error = readerError(ImageReader::kErrorDecodeFailed, failure, path);
    }
    return out;
  }

  // The orientation the codec's rows still need.
  int rowOrientation() const { return codec == Codec::Heif || codec == Codec::Raw ? 1 : orientation; }

  // Its rows come from the preview, not from the main codec, so it applies `orientation` itself
  // instead of rowOrientation().
  std::optional<Bitmap> thumbnailFromPreview(const Data& bytes, PixelSize target, PixelSize minimum) const;
};

// Fills every field except `data`, which createWithData() sets afterwards. Returns null, with
// `error` set if given, for an unknown type, a RAW or HEIF file that cannot be loaded, or an image
// without a usable size.
std::unique_ptr<ReaderState> describe(const ByteReader& reader, Error* error) {
  auto impl = std::make_unique<ReaderState>();
  impl->path = reader.path();
  impl->type = imageio::sniffType(reader);
  impl->codec = codecFor(impl->type);
  if (!impl->type.isImage() || impl->codec == Codec::None) {
    if (error != nullptr) {
      *error = readerError(ImageReader::kErrorNotAnImage, "not an image this can decode", reader.path());
    }
    return nullptr;
  }
  const std::string& t = impl->type.identifier();
  // RAW, HEIF and animation probes need all the bytes, not just the start; a data reader supplies
  // those it already has.
  auto needWhole = [&]() -> std::optional<Data> {
    if (const Data* d = reader.data()) return *d;
    return readWhole(reader);
  };
  if (impl->codec == Codec::Raw || impl->codec == Codec::Heif) {
    auto whole = needWhole();
    if (!whole) {
      if (error != nullptr) *error = readerError(ImageReader::kErrorTooLarge, "file too large", reader.path());
      return nullptr;
    }
    const Bytes in{whole->data(), whole->size()};
    if (impl->codec == Codec::Raw) {
      // A failed probe leaves the size at 0, and the check at the end then refuses the file.
      if (auto raw = imageio::probeRaw(in)) {
        impl->storedWidth = raw->width;
        impl->storedHeight = raw->height;
        impl->orientation = raw->orientation;
      }
    } else if (auto size = imageio::probeHeif(in)) {
      impl->storedWidth = size->width;
      impl->storedHeight = size->height;
    }
  } else {
    const imageio::FormatFacts facts = imageio::probeFormat(t, false, reader);
    // A size that does not fit an int is left at 0 and refused below rather than narrowed to a
    // wrong value.
    if (facts.width <= 0x7fffffff && facts.height <= 0x7fffffff) {
      impl->storedWidth = static_cast<int>(facts.width);
      impl->storedHeight = static_cast<int>(facts.height);
    }
    int o = 0;
    if (impl->codec == Codec::Tiff) {
      o = tiffOrientation(reader);
    } else if (impl->codec == Codec::Jpeg || impl->codec == Codec::Png || impl->codec == Codec::Webp) {
      std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(reader.size(), kHeadBytes)));
      const std::size_t n = reader.readAt(0, head.data(), head.size());
      // Only the `n` bytes actually read are searched; the rest of the buffer is padding.
      o = imageio::orientationFromImage(t, head.data(), n);
    }
    // 0 means that no orientation was found; it and values outside 1-8 count as upright.
    impl->orientation = o >= 1 && o <= 8 ? o : 1;
    if (impl->codec == Codec::Gif || impl->codec == Codec::Webp) {
      // A file that cannot be loaded here still opens; it merely lacks animation facts, and
      // frameCount() reports 1.
      if (auto whole = needWhole()) {
        const Bytes in{whole->data(), whole->size()};
        impl->animation = impl->codec == Codec::Gif ? imageio::gifAnimation(in) : imageio::webpAnimation(in);
      }
    }
  }
  if (impl->storedWidth <= 0 || impl->storedHeight <= 0) {
    if (error != nullptr) *error = readerError(ImageReader::kErrorDecodeFailed, "no readable size", reader.path());
    logFailure(reader.path(), "no readable size");
    return nullptr;
  }
  return impl;
}

}  // namespace

// Impl is private to ImageReader, so the free function describe() cannot name it. It builds a
// plain ReaderState instead, which is moved in here.
struct ImageReader::Impl : ReaderState {
  explicit Impl(ReaderState&& s) : ReaderState(std::move(s)) {}
};

ImageReader::ImageReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the header only declares Impl, and destroying the unique_ptr needs the
// complete type.
ImageReader::~ImageReader() = default;

// The ByteReader is local, so the file is closed again on return and each decode reopens it.
std::unique_ptr<ImageReader> ImageReader::createWithPath(const std::filesystem::path& path, Error* error) {
  Error openError;
  auto reader = ByteReader::openFile(path, &openError);
  if (!reader) {
    if (error != nullptr) *error = readerError(ImageReader::kErrorUnreadable, openError.message, path);
    return nullptr;
  }
  auto state = describe(*reader, error);
  if (!state) return nullptr;
  // The constructor is private, which rules out make_unique for the reader itself.
  return std::unique_ptr<ImageReader>(new ImageReader(std::make_unique<Impl>(std::move(*state))));
}

std::unique_ptr<ImageReader> ImageReader::createWithData(Data data, Error* error) {
  auto reader = ByteReader::fromData(std::move(data));
  auto state = describe(*reader, error);
  if (!state) return nullptr;
  // The argument was moved into the ByteReader, so the bytes must be taken back from it. With an
  // empty path, loadBytes() depends on them.
  state->data = *reader->data();
  return std::unique_ptr<ImageReader>(new ImageReader(std::make_unique<Impl>(std::move(*state))));
}

const std::string& ImageReader::typeIdentifier() const { return impl_->type.identifier(); }
bool ImageReader::isCameraRaw() const { return impl_->codec == Codec::Raw; }
int ImageReader::storedWidth() const { return impl_->storedWidth; }
int ImageReader::storedHeight() const { return impl_->storedHeight; }
int ImageReader::orientation() const { return impl_->orientation; }
// A stored 96 x 64 picture with orientation 6 reports 64 here and 96 from height().
int ImageReader::width() const {
  return imageio::orientedSize(impl_->storedWidth, impl_->storedHeight, impl_->orientation).width;
}
int ImageReader::height() const {
  return imageio::orientedSize(impl_->storedWidth, impl_->storedHeight, impl_->orientation).height;
}
// Still images have no animation facts, yet count as one frame so that decodeFrame(0) is valid.
std::size_t ImageReader::frameCount() const { return std::max<std::size_t>(impl_->animation.frames, 1); }
double ImageReader::frameDuration(std::size_t index) const {
  return index < impl_->animation.durations.size() ? impl_->animation.durations[index] : 0.0;
}

std::optional<Bitmap> ImageReader::decode(Error* error) const { return decodeFrame(0, error); }

std::optional<Bitmap> ImageReader::decodeWithHalf(Bitmap& halved, Error* error) const {
  // Cleared before anything can fail, so an early return leaves no earlier picture in it.
  halved = Bitmap();
  auto bytes = impl_->loadBytes(error);
  if (!bytes) return std::nullopt;
  auto sink = imageio::makeFullSink(impl_->rowOrientation(), &halved);
  auto picture = impl_->run(*bytes, 0, {}, *sink, error);
  // The sink may have written part of the half before the decode failed.
  if (!picture) halved = Bitmap();
  return picture;
}

std::optional<Bitmap> ImageReader::decodeFrame(std::size_t index, Error* error) const {
  if (index >= frameCount()) {
    if (error != nullptr) *error = readerError(kErrorDecodeFailed, "no such frame", impl_->path);
    return std::nullopt;
  }
  auto bytes = impl_->loadBytes(error);
  if (!bytes) return std::nullopt;
  auto sink = imageio::makeFullSink(impl_->rowOrientation());
  return impl_->run(*bytes, index, {}, *sink, error);
}

// Outside GIF, frames are decoded one by one and only the first can report an error. A later frame
// that fails ends the playback but still returns true, as does a false from `each`.
bool ImageReader::decodeFrames(const std::function<bool(std::size_t, Bitmap)>& each, Error* error) const {
  if (impl_->codec != Codec::Gif) {
    for (std::size_t i = 0; i < frameCount(); ++i) {
      auto frame = decodeFrame(i, i == 0 ? error : nullptr);
      if (!frame) return i > 0;
      if (!each(i, std::move(*frame))) return true;
    }
    return true;
  }
  // GIF frames build on earlier ones, so decoding each from the start would take 1 + 2 + ... + 10
  // = 55 frame decodes for ten frames; this single pass takes ten.
  auto bytes = impl_->loadBytes(error);
  if (!bytes) return false;
  std::string failure;
  const bool ok = imageio::decodeGifFrames(
      {bytes->data(), bytes->size()},
      [&](const Bitmap& canvas, std::size_t index) {
        // The canvas is lent by the decoder, so each frame is copied through a sink of its own
        // into a bitmap the caller may keep.
        auto sink = imageio::makeFullSink(impl_->rowOrientation());
        auto frame = imageio::feedBitmap(canvas, *sink);
        return frame && each(index, std::move(*frame));
      },
      failure);
  if (!ok) {
    logFailure(impl_->path, failure);
    if (error != nullptr) *error = readerError(kErrorDecodeFailed, failure, impl_->path);
  }
  return ok;
}

namespace {
// Nothing returned means "use the main image", not an error, so `failure` is neither logged nor
// passed on. `target` is the upright frame, while `minimum` is that frame in stored orientation,
// to match the preview's unturned rows.
std::optional<Bitmap> ReaderState::thumbnailFromPreview(const Data& bytes, PixelSize target,
                                                              PixelSize minimum) const {
  const Bytes in{bytes.data(), bytes.size()};
  std::string failure;
  if (codec == Codec::Raw) {
    auto preview = imageio::extractRawPreview(in);
    // The aspect test keeps out previews that were cropped or padded, which would look distorted
    // in the image's frame.
    if (!preview || preview->width < minimum.width || preview->height < minimum.height ||
        !imageio::sameAspect(preview->width, preview->height, storedWidth, storedHeight)) {
      return std::nullopt;
    }
    auto sink = imageio::makeResamplingSink(target, orientation);
    // A RAW preview arrives either as ready pixels or as JPEG bytes.
    if (preview->bitmap) return imageio::feedBitmap(*preview->bitmap, *sink);
    return imageio::decodeJpeg({preview->jpeg.data(), preview->jpeg.size()}, minimum, *sink, failure);
  }
  if (codec != Codec::Jpeg) return std::nullopt;
  // A camera JPEG's own preview pays only when DCT scaling alone would still decode twice the size needed.
  const std::int64_t reducedLong = (std::int64_t{std::max(storedWidth, storedHeight)} + 7) / 8;
  // For a 1600 x 1200 image an eighth is 200. A thumbnail needing 100 goes on to the preview (200
  // >= 2 * 100), while one needing 150 does not (200 < 300). The 64-bit sums cannot overflow for
  // sides near the int limit.
  if (reducedLong < 2 * std::int64_t{std::max(minimum.width, minimum.height)}) return std::nullopt;
  const auto previews = EmbeddedPreview::list(bytes);
  const auto choice = imageio::choosePreview(previews, storedWidth, storedHeight, minimum);
  if (!choice) return std::nullopt;
  auto previewBytes = EmbeddedPreview::extract(bytes, *choice, false);
  if (!previewBytes) return std::nullopt;
  auto sink = imageio::makeResamplingSink(target, orientation);
  return imageio::decodeJpeg({previewBytes->data(), previewBytes->size()}, minimum, *sink, failure);
}
}  // namespace

std::optional<Bitmap> ImageReader::thumbnail(const ThumbnailOptions& options, Error* error) const {
  const PixelSize target = thumbnailFrameSize(width(), height(), options.maxPixelSize);
  // A full-size result needs no resampling. RAW is kept out because its embedded preview may be
  // large enough to avoid the slow demosaic.
  if (target.width == width() && target.height == height() && impl_->codec != Codec::Raw) return decode(error);
  auto bytes = impl_->loadBytes(error);
  if (!bytes) return std::nullopt;
  // The size the codec must deliver, in the orientation its rows arrive in.
  const int o = impl_->orientation;
  // Orientations 5 to 8 swap the sides, so the preview must cover the target's height with its
  // width.
  const PixelSize minimum = o >= 5 ? PixelSize{target.height, target.width} : target;
  if (options.allowEmbeddedPreview) {
    if (auto fromPreview = impl_->thumbnailFromPreview(*bytes, target, minimum)) return fromPreview;
  }
  const int rows = impl_->rowOrientation();
  auto sink = imageio::makeResamplingSink(target, rows);
  // Differs from `minimum` only for turned RAW files. One stored 120 x 80 with orientation 6 and a
  // limit of 60 has target 40 x 60: its preview must cover 60 x 40, but the demosaiced rows come
  // upright and need 40 x 60.
  const PixelSize rowMinimum = rows >= 5 ? PixelSize{target.height, target.width} : target;
  return impl_->run(*bytes, 0, rowMinimum, *sink, error);
}

std::optional<Bitmap> createThumbnailAtPath(const std::filesystem::path& path, int maxPixelSize, Error* error) {
  auto reader = ImageReader::createWithPath(path, error);
  if (!reader) return std::nullopt;
  // Embedded previews stay allowed by default, and a size of 0 or less gives the full-size
  // picture.
  return reader->thumbnail({.maxPixelSize = maxPixelSize}, error);
}

std::optional<Bitmap> decodeImageAtPath(const std::filesystem::path& path, Error* error) {
  auto reader = ImageReader::createWithPath(path, error);
  if (!reader) return std::nullopt;
  return reader->decode(error);
}

}  // namespace platform
