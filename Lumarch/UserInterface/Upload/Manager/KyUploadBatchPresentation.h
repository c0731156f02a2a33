#pragma once
// What the upload manager window shows of a batch: its status text with colours, its uploaded size and date as
// text, its cover, and the QR codes of the uploaded album's web pages.
//
// QR addresses follow the account that received the batch (its account type), not whoever is logged in now: a
// messaging account's album lives on the social album pages (albumPageHost), any other on the static pages
// (albumStaticHost); both https. While the host is not configured there is no address and no code.
//
// Safe from any thread, except statusHtml (main thread: it reads the named colours). coverImage may read and
// decode a file: call it off the main thread.
#include <cstdint>
#include <string>

#include <QImage>

class KyFileBatchUploadTask;

class KyUploadBatchPresentation {
 public:
  KyUploadBatchPresentation() = delete;

  static constexpr const char* kCoverCacheKeyFormat = "task_cover_cache_key_%@";
  static constexpr int kCoverWidth = 600, kCoverHeight = 330;

  // The status line: `text` in the status colour, its first `failedPrefixLength` characters (code points) in the
  // failure colour.
  struct StatusText {
    std::string text;
    int failedPrefixLength = 0;
    bool operator==(const StatusText&) const = default;
  };
  static StatusText statusDesc(const KyFileBatchUploadTask& batch);
  // The status line as rich text for a label, in the appearance's named colours.
  static QString statusHtml(const StatusText& status, bool dark);
  // The uploaded bytes as the desktop writes file sizes ("12.3 MB").
  static std::string humanReadableSize(const KyFileBatchUploadTask& batch);
  // The creation date as "yyyy年MM月dd日" (local time).
  static std::string humanReadableDate(const KyFileBatchUploadTask& batch);

  // The thumbnail-cache key of the batch's cover.
  static std::string coverCacheKey(const KyFileBatchUploadTask& batch);
  // The memory album's list cover (kept in the cache under the batch's key), else the cover kept before, else (no
  // album) the first file drawn to fill 600 x 330 points at the main screen's scale (kept too). Null without any.
  static QImage coverImage(const KyFileBatchUploadTask& batch);

  // The addresses the codes hold: the page and the home page of the batch's album; empty while the account's host
  // is not configured. The album id is appended percent-encoded (it may be empty: the address alone).
  static std::string albumPageAddress(const KyFileBatchUploadTask& batch);
  static std::string albumHomePageAddress(const KyFileBatchUploadTask& batch);
  // The codes of those addresses, `sidePoints` at the main screen's scale (the image's device pixel ratio); null
  // without an address.
  static QImage QRCodeImageWithSize(const KyFileBatchUploadTask& batch, double sidePoints);
  static QImage homePageQRCodeImageWithSize(const KyFileBatchUploadTask& batch, double sidePoints);

 private:
  static std::string address(const KyFileBatchUploadTask& batch, bool homePage);
  static QImage code(const std::string& address, double sidePoints);
};
