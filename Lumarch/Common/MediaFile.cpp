#include "Lumarch/Common/MediaFile.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "Lumarch/Common/KyImageFileTypes.h"
#include "platform/system/FileType.h"

namespace {

// One answer cache per test. Each lock is held only around a lookup or a store, never during the type query:
// two threads may compute the same missing answer, and the later store writes the same value.
struct ExtensionCache {
  std::mutex mu;  // guards answers
  std::unordered_map<std::string, bool> answers;

  explicit ExtensionCache(std::unordered_map<std::string, bool> preset) : answers(std::move(preset)) {
    answers.reserve(200);
  }
  std::optional<bool> find(const std::string& extension) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = answers.find(extension);
    if (it == answers.end()) return std::nullopt;
    return it->second;
  }
  void store(const std::string& extension, bool answer) {
    std::lock_guard<std::mutex> lock(mu);
    answers[extension] = answer;
  }
};

ExtensionCache& imageCache() {
  static ExtensionCache* cache = new ExtensionCache({{"cr3", false}});  // never destroyed: used until exit
  return *cache;
}

ExtensionCache& videoCache() {
  static ExtensionCache* cache = new ExtensionCache({});
  return *cache;
}

// The extension without its dot; empty when the last component has none.
std::string extensionOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  return ext.size() > 1 ? ext.substr(1) : std::string();
}

}  // namespace

bool MediaFile::isImageFile(const std::string& path) {
  const std::string ext = extensionOf(path);
  if (ext.empty()) return false;
  if (auto cached = imageCache().find(ext)) return *cached;
  const bool answer = platform::FileType::fromExtension(ext).isImage();
  imageCache().store(ext, answer);
  return answer;
}

bool MediaFile::isVideoFile(const std::string& path) {
  const std::string ext = extensionOf(path);
  if (ext.empty()) return false;
  for (const char* excluded : {"webm", "ogv", "swf"})
    if (ext.find(excluded) != std::string::npos) return false;
  if (ext == "ts") return KyImageFileTypes::isMediaFile(path);
  if (auto cached = videoCache().find(ext)) return *cached;
  const platform::FileType type = platform::FileType::fromExtension(ext);
  const bool answer = type.isVideo() || type.isMovie();
  videoCache().store(ext, answer);
  return answer;
}

bool MediaFile::isPSDImageFile(const std::string& path) {
  if (path.empty()) return false;
  return platform::FileType::fromFileContents(path).identifier() == platform::FileType::kPhotoshopImage;
}
