#pragma once
// The story templates and the caption texts of the story being shown.
//
// Templates: five are built into the program's resources (res/template/templates/<folder>/template.json under the
// resource folder); the list may be replaced by the entries of the cache index (templateCache.plist in the template
// folder, $XDG_CACHE_HOME/halcyra/template, owner-only), where downloaded templates are unpacked. A built-in template
// of the same id and an equal or newer version refreshes a cached entry. Cached templates are outside input: their
// paths count only inside the template folder, archives are unpacked through a fresh folder with every entry
// checked first (platform::ZipReader), and their shaders are not trusted (the shader policy trusts the resource
// folder only).
//
// Captions: the story page sets the texts before it hands a story to a player; album builders read them on the
// render thread. Texts and the list are guarded, so any thread may call any operation.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "platform/data/Value.h"
#include "platform/foundation/Date.h"
#include "platform/imageio/Bitmap.h"

// One template entry.
class OvraTemplateData {
 public:
  bool isDownloading = false;  // carried; nothing sets it
  std::string templeteid;
  std::shared_ptr<const platform::Bitmap> coverImage;  // the icon; null when it cannot be read
  std::string path;  // the template's template.json; empty when the template is not on disk
  std::string name;
  std::optional<std::string> musicId;
  std::optional<std::string> downloadUrl;  // none for built-in templates
  std::optional<std::string> iconUrl;      // none for built-in templates
  std::int64_t version = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool isDownloaded() const { return !path.empty(); }
};

using OvraTemplateDataPtr = std::shared_ptr<OvraTemplateData>;

class OvraTempleteManager {
 public:
  static constexpr const char* kDataChangedNotification = "Noti_TemplateManagerDataChanged";
  static constexpr const char* kIndexFileName = "templateCache.plist";

  // The process's manager: the program's resource folder and $XDG_CACHE_HOME/halcyra/template. Made on first call.
  static OvraTempleteManager& sharedInstance();
  // The template folder of the shared manager: <cache home>/halcyra/template.
  static std::filesystem::path defaultTemplateFolder();
  // Start-up: the story albums take the shared manager's caption texts, music items know its templates, and render
  // missions read the story records' facts.
  static void installHooks();

  // A manager over `bundlePath` (holding res/template) and `templateFolder`; reads the index at once.
  OvraTempleteManager(std::filesystem::path bundlePath, std::filesystem::path templateFolder);
  OvraTempleteManager(const OvraTempleteManager&) = delete;
  OvraTempleteManager& operator=(const OvraTempleteManager&) = delete;

  // Captions.
  std::optional<platform::Date> currentDate() const;
  void setCurrentDate(std::optional<platform::Date> date);
  std::int64_t batchEdition() const;
  void setBatchEdition(std::int64_t value);
  std::optional<std::string> currentUserSign() const;
  void setCurrentUserSign(std::optional<std::string> text);
  std::optional<std::string> currentHeadUserSign() const;
  void setCurrentHeadUserSign(std::optional<std::string> text);
  std::optional<std::string> currentTitle() const;
  void setCurrentTitle(std::optional<std::string> text);
  std::optional<std::string> currentSubtitle() const;
  void setCurrentSubtitle(std::optional<std::string> text);
  std::optional<std::string> currentWords() const;
  void setCurrentWords(std::optional<std::string> text);

  // The texts as a story album takes them (absent texts empty).
  anim::CaptionTexts captionTexts() const;

  // Templates.
  std::vector<OvraTemplateDataPtr> getInnerTemplates() const;  // five new built-in entries, in table order
  std::vector<OvraTemplateDataPtr> innerTemplates() const;
  std::vector<OvraTemplateDataPtr> templetes() const;  // the current list
  OvraTemplateDataPtr templeteWithId(const std::string& templeteid) const;
  OvraTemplateDataPtr defaultTemplete() const;
  OvraTemplateDataPtr randomTemplete() const;  // a downloaded entry at random; null when none is

  // The template folder, created (owner-only) when missing.
  std::string templatePath() const;
  std::string downloadPathForTemplete(const OvraTemplateData& entry) const;  // <folder>/<id>.zip
  std::string folderForTemplete(const OvraTemplateData& entry) const;        // <folder>/<id>_<version>
  std::string pathForTemplete(const OvraTemplateData& entry) const;          // <folder>/<id>_<version>/template.json

  // Reads the index (when present and not empty) and hands its entries to updateCache.
  void loadFromPlist();
  // Makes `list` the current list, refreshes its entries from the built-ins, writes the index and posts
  // kDataChangedNotification on the calling thread.
  void updateCache(const std::vector<OvraTemplateDataPtr>& list);
  static void copyTo(OvraTemplateData& target, const OvraTemplateData& source);
  static platform::Value::Dictionary dictionaryFromTemplate(const OvraTemplateData& entry);
  // Null for a dictionary without an "id" or a "name" (such an index entry is skipped).
  static OvraTemplateDataPtr templateFromDictionary(const platform::Value& dictionary);

  // Unpacks the archive at `archive` into `destination` (through a fresh folder beside it; an archive holding one
  // folder has that folder's contents moved up) and returns the paths of what it holds. Nothing when the archive
  // cannot be opened or is refused (nothing is then written into `destination`).
  std::optional<std::vector<std::string>> unZipFile(const std::string& archive, const std::string& destination) const;

  void loadTempletes() {}  // there is no template service; nothing to fetch
  template <class Block>
  void downloadTemplete(const OvraTemplateDataPtr&, Block&&) {}  // nothing to download; the block is never called

 private:
  bool insideTemplateFolder(const std::string& path) const;

  const std::filesystem::path bundlePath_;
  const std::filesystem::path templateFolder_;

  mutable std::mutex mu_;  // guards everything below
  std::optional<platform::Date> currentDate_;
  std::int64_t batchEdition_ = 0;
  std::optional<std::string> currentUserSign_;
  std::optional<std::string> currentHeadUserSign_;
  std::optional<std::string> currentTitle_;
  std::optional<std::string> currentSubtitle_;
  std::optional<std::string> currentWords_;
  std::vector<OvraTemplateDataPtr> innerTemplates_;
  std::vector<OvraTemplateDataPtr> cacheTemplates_;
};
