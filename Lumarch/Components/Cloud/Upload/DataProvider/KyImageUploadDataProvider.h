#pragma once
// The bytes of one file as the album upload sends them, and the facts the request carries about them: length, MD5,
// file name, content type and shot time.
//
// JPEG, PNG, GIF, WebP and HEIC files go up as they are while they have at most 16,777,215 bytes; a RAW file sends
// its embedded preview (carrying the RAW's metadata) when the preview is about as large as the picture; everything
// else, and every larger file, is re-encoded as JPEG with falling quality until it is shorter than 16,777,216 bytes.
// Bytes that are not the file's own go up under the type of what they are: a re-encoding is "image/jpeg" with the
// file's name ending in ".jpg" (a BMP would otherwise reach the album labelled as a BMP holding JPEG bytes).
//
// One provider per file task, used by that task's upload operation. Threads: one thread at a time (it has no
// lock); the bytes and their checksum are built once, on first use, on the thread that asks. A file sent as it is
// is hashed while it is read, into a buffer an earlier upload released (see releaseImageData()). Its preparation
// ahead of time (prepareStep(), needsPreparation(), releasePrepared()) is safe from any thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/imageio/Bitmap.h"

// Format codes of the upload records, from the lower-cased extension: "jpg" and "jpeg" 0, "png" 1, "gif" 2,
// "heic" 4, "webp" 5, anything else 6 (re-encoded before upload).
enum KyImageUploadFormat : std::uint64_t {
  KyImageUploadFormatJPG = 0,
  KyImageUploadFormatPNG = 1,
  KyImageUploadFormatGIF = 2,
  KyImageUploadFormatHEIC = 4,
  KyImageUploadFormatWEBP = 5,
  KyImageUploadFormatOther = 6,
};
KyImageUploadFormat KyImageUploadFormatForPath(const std::string& filePath);

class KyImageUploadDataProvider {
 public:
  // The longest file sent as it is; longer ones are re-encoded.
  static constexpr std::uint64_t kMaxFileBytes = 0xFFFFFF;  // 16,777,215
  // The longest RAW preview sent (one byte more than kMaxFileBytes).
  static constexpr std::uint64_t kMaxPreviewBytes = 0x1000000;  // 16,777,216
  // A re-encoding must be shorter than this.
  static constexpr std::uint64_t kMaxReencodedBytes = 0x1000000;

  // How the bytes were made.
  enum class Source {
    kNone,        // not built yet, or nothing could be built
    kAsRead,      // the file's own bytes
    kPreview,     // a RAW file's embedded preview with the RAW's metadata
    kReencoded,   // a JPEG re-encoding of the decoded picture
  };

  // A provider of the class for the file's lower-cased extension: "arw", "dng", "raw", "nef" RAW; "jpg", "jpeg"
  // JPG; "png" PNG; "gif" GIF; "webp", "heic" WEBP; anything else Universal.
  static std::shared_ptr<KyImageUploadDataProvider> dataProviderWithFilePath(const std::string& filePath);

  explicit KyImageUploadDataProvider(std::string filePath);
  KyImageUploadDataProvider(const KyImageUploadDataProvider&) = delete;
  KyImageUploadDataProvider& operator=(const KyImageUploadDataProvider&) = delete;
  virtual ~KyImageUploadDataProvider();

  // The class name, for logs and tests ("KyJPGImageUploadDataProvider", ...).
  virtual const char* className() const { return "KyImageUploadDataProvider"; }

  const std::string& filePath() const { return filePath_; }
  void setFilePath(std::string filePath) { filePath_ = std::move(filePath); }

  // The bytes to upload, built on first use; null when nothing could be built (unreadable or undecodable file).
  const platform::Data* imageData();
  // Length of imageData() (0 without data).
  std::uint64_t fileLength();
  // 32 lower-case hex digits of the MD5 of imageData(), computed once; nothing without data.
  std::optional<std::string> md5Hash();
  // Lets the bytes go once their request is over: their buffer is kept for the next file read (so its memory is
  // not touched afresh), fileLength() and md5Hash() still tell of them, and imageData() builds them again.
  void releaseImageData();
  // Preparing the bytes of a file sent as it is before its upload starts, by a thread that has time (another
  // upload's, waiting for its reply): each call reads and hashes one more piece of kPreparePiece bytes, under the
  // provider's preparation lock. True while more is left; false once prepared, or when there is nothing to prepare
  // (bytes not the file's own, a file too large, unreadable or changed while read, bytes already built or let go).
  // When another thread holds the preparation lock for a moment it reads nothing and answers true: try again.
  // imageData() takes the prepared bytes and digest when the
  // file still has the size and modification time it had when preparation began (finishing what is left itself),
  // and otherwise reads the file again.
  bool prepareStep();
  // Whether preparation could still use a step: not finished, not given up, not taken.
  bool needsPreparation();
  // Lets prepared bytes go, for good (the upload was cancelled or removed).
  void releasePrepared();
  static constexpr std::size_t kPreparePiece = 1u << 20;
  // Preparations begun (files opened for one), for tests.
  std::size_t preparationsBegunForTesting() const { return preparationsBegun_.load(); }
  // Frees the buffers kept for reuse (when no upload is running).
  static void purgeReusableBuffers();
  static std::size_t reusableBufferCountForTesting();
  // The last path component of filePath(); once the bytes are built and are not the file's own, its stem with the
  // extension of what they are (".jpg" for a re-encoding).
  std::string fileName() const;
  // "image/" and the extension of fileName() as written ("a.JPG" gives image/JPG); once the bytes are built and
  // are not the file's own, their type ("image/jpeg" for a re-encoding or a JPEG preview, "image/tiff" for a TIFF
  // preview).
  std::string mimeType() const;
  // The file's stored shot date, "yyyy:MM:dd HH:mm:ss" in the local time zone: from the EXIF record kept in the
  // key-value store under the file's inode. Nothing without inode, record or shot date.
  std::optional<std::string> exifTime() const;
  Source source() const { return source_; }

  // Fills the bytes (the base builds nothing). Called once by imageData().
  virtual void buildImageData() {}

  // The JPEG re-encoding of a picture: factor 1.0, then lower by 0.1 (double subtraction) while above 0, until
  // the result is shorter than `limit`; when none is, the encoding at factor 0.1 whatever its length. `tried`,
  // when given, receives every factor tried in order. Nothing when the bitmap cannot be encoded at all.
  static std::optional<platform::Data> jpegReencoding(const platform::Bitmap& bitmap,
                                                     std::uint64_t limit = kMaxReencodedBytes,
                                                     std::vector<double>* tried = nullptr);
  // The JPEG re-encoding of an image file or of image bytes, decoded upright at full size.
  static std::optional<platform::Data> jpegReencodingOfFile(const std::filesystem::path& path);
  static std::optional<platform::Data> jpegReencodingOfData(platform::Data data);

 protected:
  // The file's own bytes, unless they are longer than kMaxFileBytes: then their re-encoding.
  void buildAsRead();
  // True for the classes whose buildImageData() is buildAsRead(): their bytes can be prepared ahead.
  virtual bool sendsFileAsRead() const { return false; }
  // The re-encoding of the file.
  void buildReencoded();
  // `md5`, when not empty, is the bytes' digest, already computed.
  void setBuilt(platform::Data data, Source source, std::string extension = {}, std::string md5 = {});

  bool built_ = false;

 private:
  std::string filePath_;
  std::optional<platform::Data> data_;
  std::optional<std::string> md5String_;
  std::optional<std::uint64_t> releasedLength_;  // the length of bytes let go by releaseImageData()
  Source source_ = Source::kNone;
  std::string builtExtension_;  // the extension of what the bytes are, when not the file's own

  struct Preparation;
  // The prepared bytes and digest, when complete and the file unchanged since they were begun.
  bool takePrepared();
  std::mutex prepareMu_;  // guards the two members below; held for one piece at most
  std::unique_ptr<Preparation> prepared_;
  bool preparationClosed_ = false;  // taken, given up or let go: never begun again
  std::atomic<std::size_t> preparationsBegun_{0};
};

// JPEG files: as read.
class KyJPGImageUploadDataProvider : public KyImageUploadDataProvider {
 public:
  using KyImageUploadDataProvider::KyImageUploadDataProvider;
  const char* className() const override { return "KyJPGImageUploadDataProvider"; }
  void buildImageData() override { buildAsRead(); }

 protected:
  bool sendsFileAsRead() const override { return true; }
};

// PNG files: as read.
class KyPNGImageUploadDataProvider : public KyImageUploadDataProvider {
 public:
  using KyImageUploadDataProvider::KyImageUploadDataProvider;
  const char* className() const override { return "KyPNGImageUploadDataProvider"; }
  void buildImageData() override { buildAsRead(); }

 protected:
  bool sendsFileAsRead() const override { return true; }
};

// GIF files: as read (every frame kept).
class KyGIFImageUploadDataProvider : public KyImageUploadDataProvider {
 public:
  using KyImageUploadDataProvider::KyImageUploadDataProvider;
  const char* className() const override { return "KyGIFImageUploadDataProvider"; }
  void buildImageData() override { buildAsRead(); }

 protected:
  bool sendsFileAsRead() const override { return true; }
};

// HEIC files: as read. (The extension table sends HEIC through the WEBP provider; both read the file as it is.)
class KyHEICImageUploadDataProvider : public KyImageUploadDataProvider {
 public:
  using KyImageUploadDataProvider::KyImageUploadDataProvider;
  const char* className() const override { return "KyHEICImageUploadDataProvider"; }
  void buildImageData() override { buildAsRead(); }

 protected:
  bool sendsFileAsRead() const override { return true; }
};

// WebP and HEIC files: as read.
class KyWEBPImageUploadDataProvider : public KyImageUploadDataProvider {
 public:
  using KyImageUploadDataProvider::KyImageUploadDataProvider;
  const char* className() const override { return "KyWEBPImageUploadDataProvider"; }
  void buildImageData() override { buildAsRead(); }

 protected:
  bool sendsFileAsRead() const override { return true; }
};

// Camera RAW files: the largest embedded preview that is not smaller than the picture on both sides, carrying
// the RAW's metadata, when it has at most kMaxPreviewBytes; else a re-encoding of the decoded picture.
class KyRAWImageUploadDataProvider : public KyImageUploadDataProvider {
 public:
  using KyImageUploadDataProvider::KyImageUploadDataProvider;
  const char* className() const override { return "KyRAWImageUploadDataProvider"; }
  void buildImageData() override;

  // The preview chosen from `sizes` (width, height in list order) for a picture of `targetWidth` x
  // `targetHeight` (already swapped for a quarter turn; 0 x 0 when unknown): one that is not narrower and lower
  // than the target, the widest or tallest of those. Nothing when none qualifies.
  static std::optional<std::size_t> choosePreview(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes,
                                                  std::uint32_t targetWidth, std::uint32_t targetHeight);
  // Test hook: the longest preview sent, instead of kMaxPreviewBytes (0 restores it), so that a test needs no
  // 16 MB RAW file.
  static void setPreviewSizeLimitForTesting(std::uint64_t limit);
};

// Every other file: re-encoded as JPEG.
class KyUniversalImageUploadDataProvider : public KyImageUploadDataProvider {
 public:
  using KyImageUploadDataProvider::KyImageUploadDataProvider;
  const char* className() const override { return "KyUniversalImageUploadDataProvider"; }
  void buildImageData() override { buildReencoded(); }
};
