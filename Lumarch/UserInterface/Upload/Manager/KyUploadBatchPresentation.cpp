/*
 * Turns a batch into what a list row can show: status text, size, date, cover and QR codes.
 * Nothing is stored here; each call reads the batch afresh, and only covers are kept, in the
 * shared image cache under a key made from the task id. Status goes in two steps, statusDesc for
 * the words and statusHtml for the colours. Codes go from the batch to an address and then to an
 * image, and an empty address ends as a null image.
 */
#include "Lumarch/UserInterface/Upload/Manager/KyUploadBatchPresentation.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "Lumarch/Components/Image/KyImageHelpers.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Upload/Manager/KyQRCodeImage.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyQImage.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/DateFormatter.h"

namespace {

constexpr const char* kFailedPrefix = "上传失败";  // the part in the failure colour

// Pattern "%ld/%ld" with "4" and "10" gives "4/10". A placeholder without an argument becomes
// empty, surplus arguments are ignored, and any other percent sign is copied as it stands.
// Arguments go straight to the output, so a placeholder inside one is not filled.
std::string format(const char* pattern, std::initializer_list<std::string> args) {
  // The texts' own placeholders, filled in order ("%ld" and "%@" alike).
  std::string out;
  auto arg = args.begin();
  for (const char* p = pattern; *p;) {
    if (p[0] == '%' && p[1] == 'l' && p[2] == 'd') {
      out += arg != args.end() ? *arg++ : std::string();
      p += 3;
    } else if (p[0] == '%' && p[1] == '@') {
      out += arg != args.end() ? *arg++ : std::string();
      p += 2;
    } else {
      out += *p++;
    }
  }
  return out;
}

std::string n(std::int64_t v) { return std::to_string(v); }

QImage fromCGImage(const CGImagePtr& image) {
  QImage q = KyQImageFromCGImage(image);
  return q.isNull() ? q : q.copy();  // detach from the picture's pixels
}

}  // namespace

// Waiting, uploading and paused texts count failed files as done: 3 uploaded and 1 failed of 10
// reads 4/10. Only a finished batch with failures has a coloured prefix; its length 4 is the
// number of characters in "上传失败", so the two must change together. An unlisted state gives an
// empty text.
KyUploadBatchPresentation::StatusText KyUploadBatchPresentation::statusDesc(const KyFileBatchUploadTask& batch) {
  const std::int64_t uploaded = batch.uploadedCount();
  const std::int64_t failed = batch.failedCount();
  const std::int64_t total = batch.totalCount();
  switch (batch.state()) {
    case KyFileBatchUploadTask::kStateFinished:
      if (failed > 0) return {format("上传失败  %ld张/%ld张", {n(uploaded), n(total)}), 4};
      return {format("%ld张  %@", {n(uploaded), humanReadableSize(batch)}), 0};
    case KyFileBatchUploadTask::kStateCancelled:
      return {"已取消", 0};
    case KyFileBatchUploadTask::kStateWaiting:
      if (uploaded + failed > 0) return {format("正在等待  %ld/%ld", {n(uploaded + failed), n(total)}), 0};
      return {"正在等待", 0};
    case KyFileBatchUploadTask::kStateUploading:
      return {format("正在上传  %ld/%ld张  %@", {n(uploaded + failed), n(total), batch.speed()}), 0};
    case KyFileBatchUploadTask::kStatePaused:
      return {format("已暂停 %ld/%ld张 ", {n(uploaded + failed), n(total)}), 0};
    default:
      return {};
  }
}

QString KyUploadBatchPresentation::statusHtml(const StatusText& status, bool dark) {
  const QString text = QString::fromStdString(status.text);
  // Split by code points, since a QString index counts UTF-16 units and could cut a character in
  // two. The clamp keeps a prefix length beyond the text from reading past its end.
  const QList<uint> points = text.toUcs4();
  const int split = std::clamp(status.failedPrefixLength, 0, static_cast<int>(points.size()));
  const QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), split);
  const QString tail = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + split, points.size() - split);
  // The text is escaped before its spaces are replaced, or the ampersand of each "&nbsp;" would be
  // escaped too. The replacement keeps double spaces, which rich text would fold into one. The
  // text is the last argument, so a "%1" within it is not taken for a placeholder.
  auto span = [](const QString& part, const QColor& colour) {
    if (part.isEmpty()) return QString();
    return QStringLiteral("<span style=\"color:rgba(%1,%2,%3,%4)\">%5</span>")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 2)
        .arg(part.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
  };
  return span(head, KyColor::namedColor("upload_list_failed", dark)) +
         span(tail, KyColor::namedColor("upload_list_status", dark));
}

std::string KyUploadBatchPresentation::humanReadableSize(const KyFileBatchUploadTask& batch) {
  return platform::formatByteCount(batch.uploadedSize());
}

std::string KyUploadBatchPresentation::humanReadableDate(const KyFileBatchUploadTask& batch) {
  static const platform::DateFormatter formatter("yyyy年MM月dd日", "zh_CN");
  return formatter.string(batch.createdDate());
}

std::string KyUploadBatchPresentation::coverCacheKey(const KyFileBatchUploadTask& batch) {
  return "task_cover_cache_key_" + batch.taskID();
}

// A batch with an album uses the album's cover or the cached one and never draws from its files.
// Without an album the cache is asked first, so the first file is decoded only until a cover has
// been stored under the key.
QImage KyUploadBatchPresentation::coverImage(const KyFileBatchUploadTask& batch) {
  auto& cache = KyImageCache::sharedImageCache();
  const std::string key = coverCacheKey(batch);
  if (auto album = batch.littleThing()) {
    CGImagePtr cover = album->coverImageForList();
    if (cover) {
      cache.storeImage(cover, key);
      return fromCGImage(cover);
    }
    return fromCGImage(cache.imageFromDiskCacheForKey(key));
  }
  if (CGImagePtr kept = cache.imageFromDiskCacheForKey(key)) return fromCGImage(kept);
  const auto files = batch.subtasks();
  if (files.empty() || !files.front()) return {};
  CGImagePtr picture = KyImageHelpers::getOriginalImageForPath(files.front()->filePath());
  if (!picture) return {};
  platform::Bitmap drawn = KyPickedLittleThing::renderCover(*picture.get(), kCoverWidth, kCoverHeight,
                                                            KyPickedLittleThing::coverScale());
  if (drawn.isNull()) return {};
  CGImagePtr cover = CGImagePtr::make(std::move(drawn));
  cache.storeImage(cover, key);
  return fromCGImage(cover);
}

// The account type picks both host and path, so the two must stay paired. Each path ends in
// "albumid=", which is why the id is appended last; an id "a b&c" becomes "a%20b%26c" and cannot
// start another query parameter.
std::string KyUploadBatchPresentation::address(const KyFileBatchUploadTask& batch, bool homePage) {
  const bool messaging = batch.accountType() == KyFileBatchUploadTask::kAccountMessaging;
  const std::string path = messaging ? (homePage ? "/mini/nm/thirdparty?subtype=2&albumid=" : "/mini/nm/thirdparty?subtype=1&albumid=")
                               : (homePage ? "/nimbo/photo/v7/js/module/pelora/thirdparty?subtype=4&albumid="
                                           : "/nimbo/photo/v7/js/module/pelora/thirdparty?subtype=3&albumid=");
  const std::string base = KyServiceSettings::sharedInstance().serviceURL(
      messaging ? KyServiceSettings::kAlbumPageHost : KyServiceSettings::kAlbumStaticHost, path);
  if (base.empty()) return {};
  // The id comes from the service: kept to the characters a query value may hold as they are.
  const QByteArray id = QByteArray::fromStdString(batch.albumID()).toPercentEncoding();
  return base + id.toStdString();
}

std::string KyUploadBatchPresentation::albumPageAddress(const KyFileBatchUploadTask& batch) {
  return address(batch, false);
}

std::string KyUploadBatchPresentation::albumHomePageAddress(const KyFileBatchUploadTask& batch) {
  return address(batch, true);
}

// At scale 2 a side of 92 points is drawn 184 pixels wide and marked with ratio 2, so it still
// takes up 92 points.
QImage KyUploadBatchPresentation::code(const std::string& address, double sidePoints) {
  if (address.empty()) return {};
  double scale = KyScreenHelper::mainScreenScale();
  if (!(scale > 0)) scale = 1;  // no screen: one pixel a point
  QImage image = KyQRCodeImage::ky_QRCodeFromString(address, sidePoints * scale);
  if (!image.isNull()) image.setDevicePixelRatio(scale);
  return image;
}

QImage KyUploadBatchPresentation::QRCodeImageWithSize(const KyFileBatchUploadTask& batch, double sidePoints) {
  return code(albumPageAddress(batch), sidePoints);
}

QImage KyUploadBatchPresentation::homePageQRCodeImageWithSize(const KyFileBatchUploadTask& batch,
                                                              double sidePoints) {
  return code(albumHomePageAddress(batch), sidePoints);
}
