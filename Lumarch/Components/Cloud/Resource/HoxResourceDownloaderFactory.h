#pragma once
// Who fetches resource files and indexes: both are the shared KyResourceService.
#include <functional>
#include <memory>
#include <string>

class HoxResourceIndex;

// Fetches one resource file. The block gets the bytes, or empty bytes on any failure.
class HoxResourceDownloader {
 public:
  virtual ~HoxResourceDownloader() = default;
  virtual void downloadResourceFrom(const std::string& url, bool async,
                                    std::function<void(const std::string& data)> completeBlock) = 0;
};

// Fetches a resource index. The block gets the parsed (promote) index, or an empty plain index on failure.
class HoxResourceIndexDownloader {
 public:
  virtual ~HoxResourceIndexDownloader() = default;
  virtual void downloadResourceIndexFrom(
      const std::string& url, bool async,
      std::function<void(const std::shared_ptr<HoxResourceIndex>& index)> completeBlock) = 0;
};

class HoxResourceDownloaderFactory {
 public:
  HoxResourceDownloaderFactory() = delete;
  static HoxResourceDownloader& resourceDownloader();
  static HoxResourceIndexDownloader& resourceIndexDownloader();
};
