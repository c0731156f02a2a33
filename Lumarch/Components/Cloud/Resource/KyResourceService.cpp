/*
 * Keeps a local folder of downloaded resources in step with a remote index and tells the hosts
 * what changed. startLoading() queues load(), which keeps a copy of the old index, fetches the new
 * one, compares the two and starts the item downloads; a host hears of a fetched item once its
 * file is written. A download that fails puts the item's previous entry back into the index, so a
 * later run can try again. The current index, the previous index and the started flag are shared
 * between threads under mu_. Queued work belongs to group_, which the destructor waits for.
 */
#include "Lumarch/Components/Cloud/Resource/KyResourceService.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyTea.h"
#include "platform/data/PropertyList.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/net/HttpClient.h"
#include "platform/system/Bundle.h"
#include "platform/system/Digest.h"
#include "platform/system/ZipReader.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

constexpr const char* kStylePackFolderName = "slidestorystyle";
// Bounds the recursion of fromJson(), and so its use of the stack. The root counts as depth 0, so
// values down to depth 64 are accepted.
constexpr unsigned kMaxJsonDepth = 64;

// A JSON value as a property-list value; nothing when it nests deeper than kMaxJsonDepth.
std::optional<Value> fromJson(const rapidjson::Value& json, unsigned depth) {
  if (depth > kMaxJsonDepth) return std::nullopt;
  if (json.IsNull()) return Value();
  if (json.IsBool()) return Value(json.GetBool());
  // The signed test comes first, so the unsigned branch takes just the integers above the signed
  // 64-bit maximum; numbers that fit neither become doubles.
  if (json.IsInt64()) return Value(json.GetInt64());
  if (json.IsUint64()) return Value(json.GetUint64());
  if (json.IsNumber()) return Value(json.GetDouble());
  if (json.IsString()) return Value(std::string(json.GetString(), json.GetStringLength()));
  if (json.IsArray()) {
    Value::Array array;
    array.reserve(json.Size());
    for (const auto& element : json.GetArray()) {
      auto v = fromJson(element, depth + 1);
      // One value that is too deep rejects the whole document; nothing is cut off and kept in
      // part.
      if (!v) return std::nullopt;
      array.push_back(std::move(*v));
    }
    return Value(std::move(array));
  }
  Value::Dictionary dictionary;
  for (const auto& member : json.GetObject()) {
    auto v = fromJson(member.value, depth + 1);
    if (!v) return std::nullopt;
    // Assignment through the key means that the last of several members with the same name wins.
    dictionary[std::string(member.name.GetString(), member.name.GetStringLength())] = std::move(*v);
  }
  return Value(std::move(dictionary));
}

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A name that stays inside its folder: not empty, no separator or NUL, not "." or "..", and not hidden (the
// service's own files and work folders are hidden ones).
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos && name.front() != '.';
}

// Checks that each lead byte is followed by the number of continuation bytes it announces. For the
// bytes C3 A9, C3 shifted right by 5 is 6, so one more byte is due, and A9 shifted right by 6 is
// 2, which marks a continuation.
bool isValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    if (c < 0x80) extra = 0;
    else if ((c >> 5) == 0x6) extra = 1;
    else if ((c >> 4) == 0xE) extra = 2;
    else if ((c >> 3) == 0x1E) extra = 3;
    else return false;
    // Must come before the inner loop: a sequence cut off at the end of the text is refused here
    // and not read past the end.
    if (s.size() - i - 1 < extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A fresh, empty, owner-only folder beside `target` (in the same file system, so it can be renamed over it).
std::optional<fs::path> makeWorkFolder(const fs::path& parent, const std::string& tag) {
  // The leading dot keeps work folders apart from items, since isPlainFileName() refuses such
  // names. mkdtemp() writes the final name into the string, which is why it is not const. The
  // caller removes the folder.
  std::string pattern = (parent / (".work-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace

// --- Making ---

KyResourceService::Configuration KyResourceService::programConfiguration() {
  Configuration c;
  // Without a path the folder stays empty; the path functions then return empty strings, so
  // nothing is stored locally.
  if (const auto folder = KySetting::pullResourcesPath()) c.folder = *folder;
  c.bundleResources = platform::Bundle::main().resourcePath();
  auto& settings = KyServiceSettings::sharedInstance();
  c.host = settings.host(KyServiceSettings::kResourceHost);
  c.cipherKey = settings.value(KyServiceSettings::kResourceCipherKey);
  c.trustAnchorsFile = settings.value(KyServiceSettings::kTrustAnchorsFile);
  c.publicationType = KySetting::sharedInstance().publicationType();
  c.version = KySetting::sharedInstance().peloraVersion();
  // A callback and not a value: the flag is read when clearFolderWhenUpdateVersion() asks, not
  // when the configuration is made.
  c.isFirstRunAfterInstall = [] {
    return platform::UserDefaults::standardUserDefaults().boolForKey(kFirstRunAfterInstallKey);
  };
  return c;
}

KyResourceService& KyResourceService::sharedInstance() {
  // Kept for the process: item downloads may still be running at exit.
  static KyResourceService* shared = new KyResourceService(programConfiguration());
  return *shared;
}

KyResourceService::KyResourceService(Configuration configuration) : config_(std::move(configuration)) {
  if (!config_.folder.empty()) {
    std::error_code ec;
    platform::createPrivateDirectories(config_.folder, ec);
  }
}

// Queued blocks hold a bare pointer to this object, so they must finish before its members go
// away.
KyResourceService::~KyResourceService() { group_.wait(); }

HoxResourceDownloader& HoxResourceDownloaderFactory::resourceDownloader() { return KyResourceService::sharedInstance(); }

HoxResourceIndexDownloader& HoxResourceDownloaderFactory::resourceIndexDownloader() {
  return KyResourceService::sharedInstance();
}

// --- Loading ---

void KyResourceService::startLoading() {
  {
    // Testing and setting the flag under one lock makes load() run once even when several threads
    // call at the same time. The lock is released before the work is queued.
    std::lock_guard<std::mutex> lock(mu_);
    if (started_) return;
    started_ = true;
  }
  group_.async(platform::DispatchQueue::global(platform::kDispatchPriorityHigh), [this] { load(); });
}

// load() queues its downloads on this same group before it returns, so one wait covers the index,
// the item files and the host calls.
bool KyResourceService::waitUntilIdle(double seconds) { return group_.wait(seconds); }

void KyResourceService::load() {
  // Must come before the first resourceIndex() call, which would otherwise read and keep the index
  // that is about to be deleted.
  clearFolderWhenUpdateVersion();
  if (config_.host.empty()) {
    // The service is off: no request. The packs of earlier runs stay in place for their hosts.
    KyLogInfo("resources: no resource service configured");
    return;
  }
  // Taken before the fetch, which may replace the current index; it is the baseline for the
  // comparison below.
  const auto old = resourceIndex()->copy();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // rollBackItem() restores entries from this index, so it has to be set before a download can
    // fail.
    previousIndex_ = old;
  }
  fetchAllRemoteResource();
  const auto current = resourceIndex();
  // If the fetch brought nothing newer, both indexes hold the same names, so nothing is enabled or
  // disabled. Items may still be refreshed: a type 3 item of equal version is left alone, while a
  // type 2 item is fetched again.
  const auto comparison = compareNewResourceIndex(*current, *old, false);
  KyLogInfo("resources: %zu new, %zu gone, %zu to refresh", comparison.enabled.size(), comparison.disabled.size(),
            comparison.replaced.size());
  enableResourceItems(comparison.enabled);
  disableResourceItems(comparison.disabled);
  for (const auto& item : comparison.replaced) updateOldResourceItem(old->getResourceItemByName(item->name()), item);
}

void KyResourceService::clearFolderWhenUpdateVersion() {
  // Without a folder or a callback, or when the callback says no, the folder and the cached index
  // stay as they are.
  if (config_.folder.empty() || !config_.isFirstRunAfterInstall || !config_.isFirstRunAfterInstall()) return;
  std::error_code ec;
  fs::remove_all(config_.folder, ec);
  if (ec) KyLogWarn("resources: cannot clear the downloaded resources: %s", ec.message().c_str());
  platform::createPrivateDirectories(config_.folder, ec);
  std::lock_guard<std::mutex> lock(mu_);
  index_ = nullptr;  // read again (now empty) on next use
}

void KyResourceService::fetchAllRemoteResource() {
  const auto url = remoteResourceIndexURL();
  if (url.empty()) return;
  std::shared_ptr<HoxResourceIndex> fetched;
  // The call is synchronous, so the handler may capture the local by reference and the result is
  // there when the call returns.
  downloadResourceIndexFrom(url, false, [&fetched](const std::shared_ptr<HoxResourceIndex>& index) { fetched = index; });
  if (!fetched) return;
  const auto current = resourceIndex();
  bool newer = false;
  for (const auto type : fetched->getResourceTypes()) {
    for (const auto& item : fetched->getResourceItemsByType(type)) {
      // A name the current index lacks compares against the placeholder's version 0, so a new item
      // with a positive version counts as newer.
      if (item->timestamp() > current->getResourceItemByName(item->name())->timestamp()) newer = true;
    }
  }
  // Either sign is enough: with both index timestamps at 10, one item going from 4 to 5 still
  // brings in the new index. A failed download arrives as an index with timestamp 0 and no items,
  // which passes neither test against a current timestamp of 0 or more.
  if (current->timestamp() < fetched->timestamp() || newer) setResourceIndex(fetched);
}

KyResourceService::Comparison KyResourceService::compareNewResourceIndex(const HoxResourceIndex& newIndex,
                                                                         const HoxResourceIndex& oldIndex,
                                                                         bool isAppLaunching) {
  // Works by name. With a and b in the old index and b and c in the new one, c is enabled, a is
  // disabled, and b is replaced if shouldUpdateBetweenNewItem() agrees. The first two lists need a
  // promote index on the side they come from, because plain items have no host to tell.
  Comparison c;
  if (newIndex.isPromoteIndex()) {
    for (const auto& [name, item] : newIndex.resourceItems())
      if (!oldIndex.existsResourceItemWithName(name)) c.enabled.push_back(item);
  }
  if (oldIndex.isPromoteIndex()) {
    // These items come from the old index, so it is the hosts they were given there that hear of
    // the removal.
    for (const auto& [name, item] : oldIndex.resourceItems())
      if (!newIndex.existsResourceItemWithName(name)) c.disabled.push_back(item);
  }
  for (const auto& [name, item] : newIndex.resourceItems()) {
    if (!oldIndex.existsResourceItemWithName(name)) continue;
    if (shouldUpdateBetweenNewItem(*item, *oldIndex.getResourceItemByName(name), item->type(), isAppLaunching))
      c.replaced.push_back(item);
  }
  return c;
}

bool KyResourceService::shouldUpdateBetweenNewItem(const HoxResourceItem& newItem, const HoxResourceItem& oldItem,
                                                   std::uint64_t type, bool isAppLaunching) {
  // Strictly higher: for type 3, going from version 5 to 5 is no update. Types 1 and 5 also update
  // at launch whatever their version, and types not listed below update every time.
  const bool higher = newItem.timestamp() > oldItem.timestamp();
  switch (type) {
    case 3:
    case 11:
    case 12:
    case 13:
      return higher;
    case 1:
    case 5:
      return isAppLaunching || higher;
    default:
      return true;
  }
}

// Answers no for every item, so a fetch runs on the queue unless its caller asks for it
// immediately.
bool KyResourceService::shouldSyncFecthResourceItem(const HoxResourceItem& /*item*/) { return false; }

// --- Hosts ---

namespace {

HoxResourceHost* hostOf(const std::shared_ptr<HoxResourceItem>& item) {
  // The cast gives null for a plain item and for a null pointer, so callers have a single test for
  // "nobody to tell".
  const auto* promote = dynamic_cast<const HoxResourcePromoteItem*>(item.get());
  return promote ? promote->host() : nullptr;
}

}  // namespace

void KyResourceService::enableResourceItems(const std::vector<std::shared_ptr<HoxResourceItem>>& items) {
  for (const auto& item : items) {
    // The handler holds the item by shared pointer, which keeps it alive until the download ends,
    // and reads its host at that moment. It runs on the download queue. An item without a URL
    // completes at once on this thread, so its host is called with nothing fetched.
    fetchRemoteResourceFileWithResourceItem(item, false, [item](const std::string&, const std::string&) {
      if (auto* host = hostOf(item)) host->enableResourceItem(item);
    });
  }
}

void KyResourceService::disableResourceItems(const std::vector<std::shared_ptr<HoxResourceItem>>& items) {
  for (const auto& item : items) {
    // Tells the host and leaves the item's files on disk.
    if (auto* host = hostOf(item)) host->disableResourceItem(item);
  }
}

void KyResourceService::updateOldResourceItem(const std::shared_ptr<HoxResourceItem>& oldItem,
                                              const std::shared_ptr<HoxResourceItem>& newItem) {
  // The new item's host makes the switch, after the new file is in place; if the fetch fails the
  // host is not called and keeps using the old item.
  fetchRemoteResourceFileWithResourceItem(newItem, false, [oldItem, newItem](const std::string&, const std::string&) {
    if (auto* host = hostOf(newItem)) host->replaceOldResourceItem(oldItem, newItem);
  });
}

// --- Items ---

void KyResourceService::fetchRemoteResourceFileWithResourceItem(
    const std::shared_ptr<HoxResourceItem>& item, bool immediatly,
    std::function<void(const std::string& data, const std::string& path)> completeHandler) {
  if (!item) return;
  const auto url = item->url();
  const auto path = localResourceFilePathWithResourceItem(*item);
  // The handler has three outcomes: data and path after a successful write, two empty strings when
  // there is nothing to fetch or no usable local path, and no call at all when the URL is refused
  // or the download fails.
  if (url.empty() || path.empty()) {
    if (!url.empty()) KyLogWarn("resources: item with an unusable name skipped");
    if (completeHandler) completeHandler({}, {});
    return;
  }
  if (!isAllowedURL(url)) {
    KyLogWarn("resources: item %s is not on the resource service; not fetched", item->name().c_str());
    // The index already lists the new version; without this it would claim a file that was not
    // fetched.
    rollBackItem(*item);
    return;
  }
  // Everything is captured by value because the block can run after this function has returned.
  auto work = [this, item, url, path, completeHandler] {
    auto fail = [this, &item](const char* why) {
      if (why) KyLogWarn("resources: item %s %s", item->name().c_str(), why);
      rollBackItem(*item);  // the previous file stays
    };
    auto data = get(url, config_.maxItemBytes);
    if (!data || data->empty()) return fail(nullptr);
    // The digest covers the bytes as downloaded, so it is checked before deciphering. Upper-case
    // digests in the index match too, and an item without "md5" is refused, since an empty string
    // equals no digest.
    if (lower(item->md5()) != platform::md5Hex(*data)) return fail("does not match its digest; not written");
    if (item->isEncrypt()) {
      auto text = decrypt(*data);
      // decrypt() reports failure as an empty string, so an item that deciphers to nothing is also
      // treated as a failure.
      if (text.empty() || !isValidUtf8(text)) return fail("cannot be deciphered");
      data = std::move(text);
    }
    if (!writeResourceData(*data, *item)) return fail(nullptr);
    if (completeHandler) completeHandler(*data, path);
  };
  if (immediatly || shouldSyncFecthResourceItem(*item)) {
    // Runs on the caller's thread, so the file is written and the handler has returned before this
    // function does.
    work();
  } else {
    group_.async(platform::DispatchQueue::global(), std::move(work));
  }
}

bool KyResourceService::writeResourceData(const std::string& data, const HoxResourceItem& item) {
  const auto path = localResourceFilePathWithResourceItem(item);
  if (path.empty()) return false;
  const auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  platform::Error error;
  // Items of other types are a single file, replaced in one step.
  if (item.type() != HoxResourceHostFactory::kSlideStoryStyleType) {
    if (!platform::writeFileAtomically(path, bytes, &error)) {
      KyLogWarn("resources: cannot write item %s: %s", item.name().c_str(), error.description().c_str());
      return false;
    }
    return true;
  }
  // A pack: unpacked from a work copy first, so that an archive refused whole leaves the previous file and folder.
  const auto work = makeWorkFolder(config_.folder, "zip");
  if (!work) return false;
  const auto zip = *work / "pack.zip";
  // The archive is unpacked before it is moved to its final name, so a new .zip appears in the
  // folder only after its contents are in place.
  bool ok = platform::writeFileAtomically(zip, bytes, &error) &&
            unZipFile(zip.string(), localResourceFolderPathWithResourceItem(item)).has_value();
  if (ok) {
    std::error_code ec;
    // A plain rename is enough because the work folder was made inside the same folder as the
    // target.
    fs::rename(zip, path, ec);
    ok = !ec;
  }
  std::error_code ec;
  // Runs on success and on failure; after a success the archive has already moved out of it.
  fs::remove_all(*work, ec);
  if (!ok) KyLogWarn("resources: pack %s not unpacked", item.name().c_str());
  return ok;
}

// Unpacks into a fresh folder beside the target, lifts out a single top folder if there is one,
// then swaps the result in. Up to the swap the previous folder is untouched, so a refused archive
// costs nothing. Returns the sorted paths of the target's direct children, or nothing on failure.
std::optional<std::vector<std::string>> KyResourceService::unZipFile(const std::string& zipPath,
                                                                     const std::string& destination) {
  if (destination.empty()) return std::nullopt;
  platform::Error error;
  auto reader = platform::ZipReader::open(zipPath, &error);
  if (!reader) return std::nullopt;
  // Checked before anything is written; the limit on unpacked bytes is applied during extraction.
  if (reader->entryNames().size() > config_.maxZipEntries) {
    KyLogWarn("resources: archive has too many entries");
    return std::nullopt;
  }
  const fs::path target(destination);
  const auto fresh = makeWorkFolder(target.parent_path(), "unpack");
  if (!fresh) return std::nullopt;
  std::error_code ec;
  auto fail = [&](const std::string& why) -> std::optional<std::vector<std::string>> {
    KyLogWarn("resources: archive not unpacked: %s", why.c_str());
    fs::remove_all(*fresh, ec);
    return std::nullopt;
  };
  if (!reader->extractAll(*fresh, &error, config_.maxUnpackedBytes)) return fail(error.description());
  reader.reset();

  // A single top folder: its contents become the pack's.
  std::vector<fs::path> top;
  for (const auto& entry : fs::directory_iterator(*fresh, ec)) top.push_back(entry.path());
  // An archive holding just "pack/a" and "pack/b" ends up as "a" and "b"; with two or more entries
  // at the top, nothing is lifted. symlink_status() does not follow links, so a link to a folder
  // does not count as one.
  if (top.size() == 1 && fs::is_directory(fs::symlink_status(top.front(), ec))) {
    const auto inner = top.front();
    const auto lifted = makeWorkFolder(target.parent_path(), "lift");
    if (!lifted) return fail("cannot make a folder");
    // The inner folder lies inside the fresh one and cannot be renamed over its own parent, so it
    // first moves out to a third folder. The emptied fresh folder is then removed and its name
    // reused.
    fs::rename(inner, *lifted / "pack", ec);
    if (ec) return fail(ec.message());
    fs::remove(*fresh, ec);
    fs::rename(*lifted / "pack", *fresh, ec);
    // A separate error code, so the cleanup does not overwrite the result of the rename tested
    // just after it.
    std::error_code ignored;
    fs::remove_all(*lifted, ignored);
    if (ec) return fail(ec.message());
  }

  // The fresh folder replaces the item's folder whole.
  std::optional<fs::path> old;
  if (fs::exists(fs::symlink_status(target, ec))) {
    // The previous pack is set aside and not deleted, so it can be moved back if the last rename
    // fails.
    old = makeWorkFolder(target.parent_path(), "old");
    if (!old) return fail("cannot make a folder");
    fs::rename(target, *old / "pack", ec);
    if (ec) {
      fs::remove_all(*old, ec);
      return fail("cannot move the previous pack");
    }
  }
  fs::rename(*fresh, target, ec);
  if (ec) {
    if (old) fs::rename(*old / "pack", target, ec);
    return fail("cannot move the pack in place");
  }
  // Deleted only now that the new pack is in place.
  if (old) fs::remove_all(*old, ec);
  (void)::chmod(target.c_str(), platform::kPrivateFolderMode);

  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(target, ec)) paths.push_back(entry.path().string());
  // The order of directory iteration is unspecified; sorting makes the result the same from run to
  // run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

void KyResourceService::rollBackItem(const HoxResourceItem& item) {
  // Held through the rebuild and the save: when several downloads fail together, each must edit
  // the result of the one before, or a rollback would be lost.
  std::lock_guard<std::mutex> lock(mu_);
  if (!index_) return;
  // An index does not change once made, so the edit is done on a copy of its document and a new
  // index is built from it below.
  auto document = index_->prototype();
  // Points into the copied document and must not be used after that document is moved into the new
  // index.
  auto* array = [&]() -> Value::Array* {
    const auto it = document.find(std::to_string(item.type()));
    return it == document.end() ? nullptr : it->second.asArray();
  }();
  if (!array) return;
  const auto name = item.name();
  std::shared_ptr<HoxResourceItem> previous;
  if (previousIndex_ && previousIndex_->existsResourceItemWithName(name))
    previous = previousIndex_->getResourceItemByName(name);
  // Points into the item held by `previous`, which has to stay alive until the loop is done. Both
  // item kinds are tried because the previous index may be plain or promote.
  const Value::Dictionary* previousObject = nullptr;
  if (const auto* impl = dynamic_cast<const HoxResourceItemImpl*>(previous.get())) previousObject = &impl->prototype();
  if (const auto* adapter = dynamic_cast<const HoxResourcePromoteItemAdapter*>(previous.get()))
    previousObject = &adapter->prototype();
  bool changed = false;
  for (auto it = array->begin(); it != array->end();) {
    const auto* object = it->asDictionary();
    if (!object || object->count("name") == 0 || object->at("name").stringValue() != name) {
      ++it;
      continue;
    }
    changed = true;
    // If version 7 failed and version 5 was there before, the entry says 5 again, so the next run
    // sees 7 as newer and tries once more. An item with no previous entry is dropped, and a later
    // run treats it as new.
    if (previousObject) {
      auto restored = *previousObject;
      // The promote index adds this field when it makes its items; the array's key already carries
      // the type.
      restored.erase("type");
      *it++ = Value(std::move(restored));
    } else {
      // erase() returns the following element, so this branch must not advance the iterator
      // itself.
      it = array->erase(it);
    }
  }
  if (!changed) return;
  index_ = index_->isPromoteIndex() ? std::make_shared<HoxResourcePromoteIndexAdapter>(std::move(document))
                                    : std::make_shared<HoxResourceIndex>(std::move(document));
  (void)saveResourceIndexToLocal(*index_);
}

// --- Paths ---

std::string KyResourceService::pathForCMSResource(const std::string& relativePath) const {
  const fs::path relative(relativePath);
  if (relativePath.empty() || relative.is_absolute()) return {};
  // Compares whole path components: "a/../b" is refused, while a file called "a..b" is allowed.
  for (const auto& part : relative)
    if (part == "..") return {};
  std::error_code ec;
  // A downloaded file takes precedence over the bundled one of the same relative path. The bundle
  // path is returned without a check that it exists.
  if (!config_.folder.empty() && fs::exists(config_.folder / relative, ec)) return (config_.folder / relative).string();
  return (config_.bundleResources / relative).string();
}

std::string KyResourceService::remoteResourceIndexURL() const {
  if (config_.host.empty() || config_.version.empty()) return {};
  // Types 1 and 2 read the production folder and other values the development one: version "1.2"
  // with type 2 ends in "production/resource-1.2.txt". An empty result makes
  // fetchAllRemoteResource() send no request.
  const bool production = config_.publicationType == 1 || config_.publicationType == 2;
  return "https://" + config_.host + "/stdl/pelora/resource_index/" + (production ? "production" : "development") +
         "/resource-" + config_.version + ".txt";
}

std::string KyResourceService::localResourceIndexFilePath() const {
  return config_.folder.empty() ? std::string() : (config_.folder / kIndexFileName).string();
}

std::string KyResourceService::localResourceFileExtensionByType(std::uint64_t type) {
  switch (type) {
    case 1:
    case 2:
      return "js";
    case 3:
      return "zip";
    default:
      return "txt";
  }
}

std::string KyResourceService::localResourceFilePathWithResourceItem(const HoxResourceItem& item) const {
  const auto name = item.name();
  if (config_.folder.empty() || !isPlainFileName(name)) return {};
  auto ext = item.ext();
  if (ext.empty()) ext = localResourceFileExtensionByType(item.type());
  // The name's own extension is replaced: "foo.js" with "ext" set to "txt" is stored as "foo.txt",
  // and a type 3 item "style" without "ext" as "style.zip".
  const auto fileName = fs::path(name).stem().string() + "." + ext;
  // The finished name is checked again because the extension comes from the index too and could
  // hold a separator. The index's own file name is refused so that an item cannot overwrite it.
  if (!isPlainFileName(fileName) || fileName == kIndexFileName || ext.find("..") != std::string::npos) return {};
  return (config_.folder / fileName).string();
}

std::string KyResourceService::localResourceFolderPathWithResourceItem(const HoxResourceItem& item) const {
  const auto name = item.name();
  if (config_.folder.empty() || !isPlainFileName(name)) return {};
  // Drops the last extension, so an item "style.zip" unpacks into "style" beside its archive.
  const auto folderName = fs::path(name).stem().string();
  if (!isPlainFileName(folderName)) return {};
  return (config_.folder / folderName).string();
}

std::vector<std::string> KyResourceService::trustedShaderFolders() {
  // Taken from the program's settings and not from a service's configuration, since this function
  // is static. It names the folder into which the pack called kSlideStoryStyleName is unpacked.
  const auto folder = KySetting::pullResourcesPath();
  if (!folder) return {};
  return {(fs::path(*folder) / kStylePackFolderName).string()};
}

// --- The index ---

std::shared_ptr<HoxResourceIndex> KyResourceService::resourceIndex() {
  std::lock_guard<std::mutex> lock(mu_);
  // Loaded on first use while the lock is held, so simultaneous callers share one read.
  // loadLocalResourceIndex() therefore must not take mu_ itself.
  if (!index_) index_ = loadLocalResourceIndex();
  return index_;
}

void KyResourceService::setResourceIndex(std::shared_ptr<HoxResourceIndex> index) {
  if (!index) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    index_ = index;
  }
  // Saved after the lock is released, so other threads can read the new index without waiting for
  // the disk. A failed save leaves the index in use for this run.
  if (!saveResourceIndexToLocal(*index)) KyLogInfo("resources: index used for this run, not cached");
}

std::shared_ptr<HoxResourceIndex> KyResourceService::loadLocalResourceIndex() const {
  const auto path = localResourceIndexFilePath();
  if (!path.empty()) {
    const auto value = platform::PropertyList::readFile(path);
    // A cached document without a positive timestamp counts as no cache. The empty index returned
    // then is a plain one, so a comparison against it disables nothing.
    if (value && value->isDictionary() && value->valueForKey(HoxResourceIndex::kTimestampKey).doubleValue() > 0)
      return std::make_shared<HoxResourcePromoteIndexAdapter>(*value->asDictionary());
  }
  return HoxResourceIndex::emptyResourceIndex();
}

bool KyResourceService::saveResourceIndexToLocal(const HoxResourceIndex& index) const {
  const auto path = localResourceIndexFilePath();
  return !path.empty() && index.writeToFile(path, true);
}

std::shared_ptr<HoxResourceIndex> KyResourceService::parseResourceIndexData(const std::string& data) const {
  Value::Dictionary document;
  if (!data.empty()) {
    rapidjson::Document json;
    // The iterative flag keeps the parser from recursing on deeply nested input; the recursion in
    // fromJson() has its own limit.
    json.Parse<rapidjson::kParseIterativeFlag>(data.data(), data.size());
    if (!json.HasParseError() && json.IsObject() && json.MemberCount() > 0) {
      if (auto value = fromJson(json, 0); value && value->isDictionary()) document = *value->asDictionary();
    }
  }
  // Empty data, a parse error, a root that is not an object, and an object without members all end
  // here, so the result is an index with timestamp 0 and never null.
  if (document.empty()) document = {{HoxResourceIndex::kTimestampKey, Value(0)}};
  return std::make_shared<HoxResourcePromoteIndexAdapter>(std::move(document));
}

// --- Cipher ---

std::string KyResourceService::decrypt(const std::string& data) const {
  // The size limit keeps the buffer length within a 32-bit integer: 2147483582 bytes plus 65 is
  // exactly 2147483647. A key that is not 16 bytes long gives the same empty result as a failed
  // decryption.
  if (config_.cipherKey.size() != 16 || data.size() > static_cast<std::size_t>(INT32_MAX - 65)) return {};
  std::string out(data.size() + 65, '\0');
  const auto n = KyTeaDecryptBuffer(reinterpret_cast<const std::uint8_t*>(data.data()),
                                    static_cast<std::int32_t>(data.size()),
                                    reinterpret_cast<const std::uint8_t*>(config_.cipherKey.data()),
                                    reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::int32_t>(out.size()));
  if (n <= 0) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> KyResourceService::encrypt(const std::string& text) const {
  if (config_.cipherKey.size() != 16 || text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  const auto n = static_cast<std::int32_t>(text.size());
  // The buffer is sized by the cipher's own length function and then cut to the length actually
  // written. Failure is an empty optional here, whereas decrypt() uses an empty string.
  const auto capacity = KyTeaCipherLength(n);
  if (capacity < 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(capacity), '\0');
  const auto length = KyTeaEncryptBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), n,
                                         reinterpret_cast<const std::uint8_t*>(config_.cipherKey.data()),
                                         reinterpret_cast<std::uint8_t*>(out.data()), capacity);
  if (length < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// --- Downloads ---

bool KyResourceService::isAllowedURL(const std::string& url) const {
  if (config_.host.empty()) return false;
  // The closing slash makes the host match whole: a longer host name that merely begins with the
  // configured one differs at that position.
  const auto prefix = "https://" + lower(config_.host) + "/";
  // Case is ignored in the scheme and host part alone; the rest of the URL is left as given.
  if (url.size() < prefix.size() || lower(url.substr(0, prefix.size())) != prefix) return false;
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

std::optional<std::string> KyResourceService::get(const std::string& url, std::size_t maxBytes) const {
  // Repeated here because the public download functions reach this point with URLs of their
  // callers' choosing.
  if (!isAllowedURL(url)) return std::nullopt;
  platform::net::HttpRequest request;
  request.url = url;
  platform::net::HttpOptions options;
  options.maxResponseBytes = maxBytes;
  options.trustAnchorsFile = config_.trustAnchorsFile;
  platform::Error error;
  auto response = platform::net::HttpClient::send(request, options, &error);
  if (!response) {
    KyLogWarn("resources: download failed (%lld)", static_cast<long long>(error.code));
    return std::nullopt;
  }
  // The body is a member of a local, which a plain return would copy; the move avoids copying a
  // large download.
  return std::move(response->body);
}

void KyResourceService::downloadResourceFrom(const std::string& url, bool async,
                                             std::function<void(const std::string& data)> completeBlock) {
  auto work = [this, url, completeBlock] {
    auto data = get(url, config_.maxItemBytes);
    // A failure and an empty body look alike to the caller: both arrive as an empty string.
    if (completeBlock) completeBlock(data ? *data : std::string());
  };
  // A refused URL is handled at once, since get() turns it down without a request; the callback
  // still runs, on the caller's thread.
  if (!async || !isAllowedURL(url)) {
    work();
  } else {
    group_.async(platform::DispatchQueue::global(), std::move(work));
  }
}

void KyResourceService::downloadResourceIndexFrom(
    const std::string& url, bool async,
    std::function<void(const std::shared_ptr<HoxResourceIndex>& index)> completeBlock) {
  if (!async) {
    const auto data = get(url, kMaxIndexBytes);
    if (completeBlock) completeBlock(parseResourceIndexData(data ? *data : std::string()));
    return;
  }
  group_.async(platform::DispatchQueue::global(), [this, url, completeBlock] {
    const auto data = get(url, kMaxIndexBytes);
    if (!completeBlock) return;
    // A failed download gives a plain empty index, while data that cannot be parsed gives an empty
    // promote index; the synchronous path above returns a promote index in both cases.
    completeBlock(data ? parseResourceIndexData(*data) : HoxResourceIndex::emptyResourceIndex());
  });
}
