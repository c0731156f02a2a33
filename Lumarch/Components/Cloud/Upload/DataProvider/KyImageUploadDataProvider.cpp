#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "platform/data/PropertyList.h"
#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/Digest.h"

namespace {

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// No bound of its own on a file read: a file too large for the service is re-encoded, whatever its size.
constexpr std::size_t kReadLimit = std::numeric_limits<std::size_t>::max() / 2;

// The whole file, or nothing when it cannot be read (or is not a regular file: a pipe is never waited on).
std::optional<platform::Data> readWholeFile(const std::string& path) {
  return platform::readWholeFile(path, kReadLimit);
}

// Buffers of bytes already sent, kept for the next files read: a read into memory whose pages are mapped costs a
// fraction of one into fresh memory, whose every page is faulted in and cleared by the kernel on first touch (for
// a photo of a few MB that was most of the time spent before its request could start). A few are kept, one for
// each upload running at once and a spare, none larger than a file sent as it is; purge() lets them all go.
class BufferPool {
 public:
  static constexpr std::size_t kKept = 4;
  static constexpr std::size_t kLargestKept = KyImageUploadDataProvider::kMaxPreviewBytes + (1u << 20);

  // The largest buffer kept (its bytes are stale), or an empty one.
  platform::Data take() {
    std::lock_guard<std::mutex> lock(mu_);
    if (free_.empty()) return {};
    auto largest = std::max_element(free_.begin(), free_.end(),
                                    [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    platform::Data out = std::move(*largest);
    free_.erase(largest);
    return out;
  }

  void give(platform::Data buffer) {
    if (buffer.capacity() == 0 || buffer.capacity() > kLargestKept) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (free_.size() < kKept) {
      free_.push_back(std::move(buffer));
      return;
    }
    // Full: keep the larger of this one and the smallest kept.
    auto smallest = std::min_element(free_.begin(), free_.end(),
                                     [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    if (smallest->capacity() < buffer.capacity()) std::swap(*smallest, buffer);
  }

  void purge() {
    std::vector<platform::Data> gone;
    std::lock_guard<std::mutex> lock(mu_);
    gone.swap(free_);
  }

  std::size_t count() {
    std::lock_guard<std::mutex> lock(mu_);
    return free_.size();
  }

 private:
  std::mutex mu_;  // guards free_
  std::vector<platform::Data> free_;
};

BufferPool& bufferPool() {
  static auto* pool = new BufferPool;
  return *pool;
}

// The extension a preview of this content type is known by.
std::string extensionForMimeType(const std::string& mimeType) {
  if (mimeType == "image/jpeg") return "jpg";
  if (mimeType == "image/tiff") return "tif";
  if (mimeType == "image/png") return "png";
  if (mimeType == "image/webp") return "webp";
  return {};
}

using ProviderMaker = std::shared_ptr<KyImageUploadDataProvider> (*)(const std::string&);

template <class Provider>
std::shared_ptr<KyImageUploadDataProvider> make(const std::string& path) {
  return std::make_shared<Provider>(path);
}

// The provider class of each lower-cased extension; made once.
const std::map<std::string, ProviderMaker>& providerTable() {
  static const auto* table = new std::map<std::string, ProviderMaker>{
      {"arw", &make<KyRAWImageUploadDataProvider>},  {"dng", &make<KyRAWImageUploadDataProvider>},
      {"raw", &make<KyRAWImageUploadDataProvider>},  {"nef", &make<KyRAWImageUploadDataProvider>},
      {"jpg", &make<KyJPGImageUploadDataProvider>},  {"jpeg", &make<KyJPGImageUploadDataProvider>},
      {"png", &make<KyPNGImageUploadDataProvider>},  {"gif", &make<KyGIFImageUploadDataProvider>},
      {"webp", &make<KyWEBPImageUploadDataProvider>}, {"heic", &make<KyWEBPImageUploadDataProvider>},
  };
  return *table;
}

// RAW previews are pulled out one at a time: each holds the RAW file a second time while Exiv2 works on it.
std::mutex& previewMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

std::atomic<std::uint64_t> previewLimitForTesting{0};

}  // namespace

// A file's bytes read and hashed ahead of its upload, a piece at a time, into a buffer from the pool.
struct KyImageUploadDataProvider::Preparation {
  int fd = -1;
  struct stat began {};  // the file when preparation began
  platform::Data bytes;
  platform::Md5Digest md5;
  std::uint64_t read = 0;
  bool complete = false, failed = false;
  std::string md5Hex;

  ~Preparation() {
    if (fd >= 0) ::close(fd);
    bufferPool().give(std::move(bytes));  // nothing when the bytes were taken
  }

  static bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
  }

  // Opens the file; false when it cannot be sent as it is (unreadable, not a regular file, too large).
  bool begin(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO in the file's place never hangs
    if (fd < 0 || ::fstat(fd, &began) != 0 || !S_ISREG(began.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(began.st_size);
    if (size > KyImageUploadDataProvider::kMaxFileBytes) return false;
    bytes = bufferPool().take();
    platform::readyReusedBuffer(bytes, size);
    bytes.resize(size);
    return true;
  }

  // Reads and hashes the next piece; at the end checks that the file did not change meanwhile.
  void advance() {
    const std::uint64_t size = bytes.size();
    if (read < size) {
      const std::size_t want = std::min<std::uint64_t>(KyImageUploadDataProvider::kPreparePiece, size - read);
      const ssize_t n = ::pread(fd, bytes.data() + read, want, static_cast<off_t>(read));
      if (n <= 0) {
        if (n < 0 && errno == EINTR) return;
        failed = true;  // an error, or the file shrank
        return;
      }
      md5.update(bytes.data() + read, static_cast<std::size_t>(n));
      read += static_cast<std::uint64_t>(n);
      if (read < size) return;
    }
    char more;
    struct stat now {};
    if (::pread(fd, &more, 1, static_cast<off_t>(size)) != 0 || ::fstat(fd, &now) != 0 || !sameFile(now, began)) {
      failed = true;  // grew or was written to while read
      return;
    }
    md5Hex = md5.hexDigest();
    complete = !md5Hex.empty();
    failed = !complete;
    ::close(fd);
    fd = -1;
  }
};

KyImageUploadFormat KyImageUploadFormatForPath(const std::string& filePath) {
  const std::string ext = lowerExtension(filePath);
  if (ext == "jpg" || ext == "jpeg") return KyImageUploadFormatJPG;
  if (ext == "png") return KyImageUploadFormatPNG;
  if (ext == "gif") return KyImageUploadFormatGIF;
  if (ext == "heic") return KyImageUploadFormatHEIC;
  if (ext == "webp") return KyImageUploadFormatWEBP;
  return KyImageUploadFormatOther;
}

std::shared_ptr<KyImageUploadDataProvider> KyImageUploadDataProvider::dataProviderWithFilePath(
    const std::string& filePath) {
  const auto& table = providerTable();
  const auto it = table.find(lowerExtension(filePath));
  if (it != table.end()) return it->second(filePath);
  return std::make_shared<KyUniversalImageUploadDataProvider>(filePath);
}

KyImageUploadDataProvider::KyImageUploadDataProvider(std::string filePath) : filePath_(std::move(filePath)) {}
KyImageUploadDataProvider::~KyImageUploadDataProvider() {
  if (data_) bufferPool().give(std::move(*data_));
}

void KyImageUploadDataProvider::releaseImageData() {
  if (!data_) return;
  releasedLength_ = data_->size();
  bufferPool().give(std::move(*data_));
  data_.reset();
  built_ = false;
}

bool KyImageUploadDataProvider::prepareStep() {
  std::unique_lock<std::mutex> lock(prepareMu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // Held for a moment elsewhere (a look at the state, another lane's piece, the upload taking what is ready):
    // not done, so the next slice tries again. Answering "done" here stopped the preparation for the whole wait.
    std::this_thread::yield();
    return true;
  }
  if (preparationClosed_ || !sendsFileAsRead()) return false;
  if (!prepared_) {
    preparationsBegun_.fetch_add(1);
    prepared_ = std::make_unique<Preparation>();
    if (!prepared_->begin(filePath_)) prepared_->failed = true;
  }
  if (!prepared_->failed && !prepared_->complete) prepared_->advance();
  if (prepared_->failed) {
    prepared_.reset();  // the upload reads the file itself
    preparationClosed_ = true;
    return false;
  }
  return !prepared_->complete;
}

bool KyImageUploadDataProvider::needsPreparation() {
  std::lock_guard<std::mutex> lock(prepareMu_);
  return sendsFileAsRead() && !preparationClosed_ && !(prepared_ && prepared_->complete);
}

void KyImageUploadDataProvider::releasePrepared() {
  std::unique_ptr<Preparation> gone;
  std::lock_guard<std::mutex> lock(prepareMu_);
  preparationClosed_ = true;
  gone = std::move(prepared_);
}

bool KyImageUploadDataProvider::takePrepared() {
  std::unique_ptr<Preparation> p;
  {
    // Waits at most for the piece another thread is reading now; what is left is read here.
    std::lock_guard<std::mutex> lock(prepareMu_);
    preparationClosed_ = true;
    p = std::move(prepared_);
  }
  if (!p) return false;
  while (!p->complete && !p->failed) p->advance();
  struct stat now {};
  if (p->failed || ::stat(filePath_.c_str(), &now) != 0 || !Preparation::sameFile(now, p->began)) return false;
  setBuilt(std::move(p->bytes), Source::kAsRead, {}, std::move(p->md5Hex));
  return true;
}

void KyImageUploadDataProvider::purgeReusableBuffers() { bufferPool().purge(); }

std::size_t KyImageUploadDataProvider::reusableBufferCountForTesting() { return bufferPool().count(); }

const platform::Data* KyImageUploadDataProvider::imageData() {
  if (!data_ && !built_) {
    built_ = true;
    buildImageData();
    if (!data_) KyLogWarn("upload: no bytes for %s", fileName().c_str());
  }
  return data_ ? &*data_ : nullptr;
}

std::uint64_t KyImageUploadDataProvider::fileLength() {
  if (!data_ && !built_ && releasedLength_) return *releasedLength_;
  const platform::Data* data = imageData();
  return data != nullptr ? data->size() : 0;
}

std::optional<std::string> KyImageUploadDataProvider::md5Hash() {
  if (!md5String_) {
    const platform::Data* data = imageData();
    if (data == nullptr) return std::nullopt;
    md5String_ = platform::md5Hex(*data);
  }
  return md5String_;
}

std::string KyImageUploadDataProvider::fileName() const {
  std::filesystem::path name = std::filesystem::path(filePath_).filename();
  if (!builtExtension_.empty()) name.replace_extension(builtExtension_);
  return name.string();
}

std::string KyImageUploadDataProvider::mimeType() const {
  if (builtExtension_ == "jpg") return "image/jpeg";
  if (builtExtension_ == "tif") return "image/tiff";
  std::string ext = std::filesystem::path(fileName()).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return "image/" + ext;
}

std::optional<std::string> KyImageUploadDataProvider::exifTime() const {
  struct stat st {};
  if (::stat(filePath_.c_str(), &st) != 0) return std::nullopt;
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  if (!dao) return std::nullopt;
  const auto record =
      dao->objectForKey(KyExifInfoModel::databaseKeyByINode(static_cast<std::uint64_t>(st.st_ino)))
          .object<KyExifInfoModel>();
  if (!record || !record->shotDate) return std::nullopt;
  static const auto* formatter = new platform::DateFormatter("yyyy:MM:dd HH:mm:ss", "en_US_POSIX");
  return formatter->string(*record->shotDate);
}

std::optional<platform::Data> KyImageUploadDataProvider::jpegReencoding(const platform::Bitmap& bitmap,
                                                                       std::uint64_t limit,
                                                                       std::vector<double>* tried) {
  std::optional<platform::Data> atTenth;  // the encoding at 0.1, the answer when none is short enough
  int attempt = 0;
  for (double factor = 1.0; factor > 0; factor -= 0.1, ++attempt) {
    if (tried != nullptr) tried->push_back(factor);
    auto encoded = platform::ImageEncoder::jpeg(bitmap, factor);
    if (!encoded) return std::nullopt;  // the encoder refused the bitmap (or memory ran out): no lower factor helps
    if (encoded->size() < limit) return encoded;
    if (attempt == 9) atTenth = std::move(encoded);  // 1.0 less nine tenths
  }
  return atTenth;
}

std::optional<platform::Data> KyImageUploadDataProvider::jpegReencodingOfFile(const std::filesystem::path& path) {
  platform::Error error;
  auto reader = platform::ImageReader::createWithPath(path, &error);
  if (!reader) return std::nullopt;
  auto bitmap = reader->decode(&error);
  if (!bitmap) return std::nullopt;
  return jpegReencoding(*bitmap);
}

std::optional<platform::Data> KyImageUploadDataProvider::jpegReencodingOfData(platform::Data data) {
  platform::Error error;
  auto reader = platform::ImageReader::createWithData(std::move(data), &error);
  if (!reader) return std::nullopt;
  auto bitmap = reader->decode(&error);
  if (!bitmap) return std::nullopt;
  return jpegReencoding(*bitmap);
}

void KyImageUploadDataProvider::buildAsRead() {
  // Bytes prepared while another upload waited for its reply, when the file is as it was then.
  if (takePrepared()) return;
  // Read into a buffer kept from an earlier file, hashing each run as it arrives (still in the cache), so that
  // the bytes are gone over once before their request starts.
  platform::Data bytes = bufferPool().take();
  platform::Md5Digest md5;
  std::uint64_t hashed = 0;
  const bool read = platform::readWholeFileInto(filePath_, kReadLimit, bytes,
                                                [&md5, &hashed](const std::uint8_t* run, std::size_t length) {
                                                  hashed += length;
                                                  // A longer file is re-encoded: its own digest is of no use.
                                                  if (hashed <= kMaxFileBytes) md5.update(run, length);
                                                });
  if (!read) {
    bufferPool().give(std::move(bytes));
    return;
  }
  if (bytes.size() <= kMaxFileBytes) {
    setBuilt(std::move(bytes), Source::kAsRead, {}, md5.hexDigest());
    return;
  }
  if (auto encoded = jpegReencodingOfData(std::move(bytes))) setBuilt(std::move(*encoded), Source::kReencoded, "jpg");
}

void KyImageUploadDataProvider::buildReencoded() {
  if (auto encoded = jpegReencodingOfFile(filePath_)) setBuilt(std::move(*encoded), Source::kReencoded, "jpg");
}

void KyImageUploadDataProvider::setBuilt(platform::Data data, Source source, std::string extension,
                                         std::string md5) {
  if (data_) bufferPool().give(std::move(*data_));
  data_ = std::move(data);
  releasedLength_.reset();
  md5String_.reset();
  if (!md5.empty()) md5String_ = std::move(md5);
  source_ = source;
  builtExtension_ = std::move(extension);
}

std::optional<std::size_t> KyRAWImageUploadDataProvider::choosePreview(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes, std::uint32_t targetWidth,
    std::uint32_t targetHeight) {
  std::optional<std::size_t> choice;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = sizes[i];
    if (w < targetWidth && h < targetHeight) continue;  // a thumbnail, smaller than the picture on both sides
    if (!choice || w > sizes[*choice].first || h > sizes[*choice].second) choice = i;
  }
  return choice;
}

void KyRAWImageUploadDataProvider::setPreviewSizeLimitForTesting(std::uint64_t limit) {
  previewLimitForTesting.store(limit);
}

void KyRAWImageUploadDataProvider::buildImageData() {
  auto bytes = readWholeFile(filePath());
  if (!bytes) return;

  // The picture's size as the preview should have it: swapped for a quarter turn; 0 x 0 when Exiv2 cannot tell.
  std::uint32_t targetWidth = 0, targetHeight = 0;
  if (const auto facts = platform::EmbeddedPreview::exiv2SizeAndOrientation(*bytes)) {
    const bool quarterTurn = facts->orientation >= 5;
    targetWidth = static_cast<std::uint32_t>(std::max(0, quarterTurn ? facts->pixelHeight : facts->pixelWidth));
    targetHeight = static_cast<std::uint32_t>(std::max(0, quarterTurn ? facts->pixelWidth : facts->pixelHeight));
  } else {
    KyLogDebug("upload: no size or orientation for a RAW file; any preview will do");
  }

  std::optional<platform::Data> preview;
  std::string previewExtension;
  {
    std::lock_guard<std::mutex> lock(previewMutex());
    const auto list = platform::EmbeddedPreview::list(*bytes);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    sizes.reserve(list.size());
    for (const auto& info : list) sizes.emplace_back(info.width, info.height);
    if (const auto index = choosePreview(sizes, targetWidth, targetHeight)) {
      preview = platform::EmbeddedPreview::extract(*bytes, *index, true);
      previewExtension = extensionForMimeType(list[*index].mimeType);
    }
  }

  const std::uint64_t testLimit = previewLimitForTesting.load();
  const std::uint64_t limit = testLimit != 0 ? testLimit : kMaxPreviewBytes;
  if (preview && !preview->empty() && preview->size() <= limit) {
    setBuilt(std::move(*preview), Source::kPreview, previewExtension);
    return;
  }
  preview.reset();
  if (auto encoded = jpegReencodingOfData(std::move(*bytes))) setBuilt(std::move(*encoded), Source::kReencoded, "jpg");
}
