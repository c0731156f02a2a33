#include "Lumarch/Components/FileSystem/internal/KyTrashTimeStore.h"

#include <set>

#include "Lumarch/Common/KyLog.h"
#include "platform/data/PropertyList.h"
#include "platform/data/Value.h"

namespace ky::internal {

namespace {

constexpr std::size_t kMaxRecordBytes = 8u << 20;

}  // namespace

std::filesystem::path KyTrashTimeStore::recordPathFor(const std::filesystem::path& trashFolder) {
  return trashFolder.parent_path() / "TrashTimes.plist";
}

KyTrashTimeStore::Entries KyTrashTimeStore::load(const std::filesystem::path& file) {
  Entries entries;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return entries;
  platform::Error error;
  const auto bytes = platform::readWholeFile(file, kMaxRecordBytes, &error);
  if (!bytes) {
    KyLogWarn("Cannot read the trash times %s: %s", file.c_str(), error.description().c_str());
    return entries;
  }
  const auto value = platform::PropertyList::read(std::span<const std::uint8_t>(bytes->data(), bytes->size()), &error);
  const platform::Value::Dictionary* dict = value ? value->asDictionary() : nullptr;
  if (dict == nullptr) {
    KyLogWarn("The trash times %s are damaged; starting afresh", file.c_str());
    return entries;
  }
  for (const auto& [name, v] : *dict) {
    const auto time = v.valueForKey("time").asDouble();
    const auto inode = v.valueForKey("inode").asUInt64();
    if (!time || !inode || name.empty()) continue;
    entries[name] = {*time, *inode};
  }
  return entries;
}

void KyTrashTimeStore::save(const std::filesystem::path& file, const Entries& entries) {
  platform::Value::Dictionary dict;
  for (const auto& [name, e] : entries) {
    platform::Value::Dictionary entry;
    entry.emplace("time", platform::Value(e.time));
    entry.emplace("inode", platform::Value(e.inode));
    dict.emplace(name, platform::Value(std::move(entry)));
  }
  platform::Error error;
  if (!platform::PropertyList::writeFile(file, platform::Value(std::move(dict)), platform::PlistFormat::Binary,
                                         &error))
    KyLogError("Cannot write the trash times %s: %s", file.c_str(), error.description().c_str());
}

void KyTrashTimeStore::record(const std::filesystem::path& trashFolder, const Item& item, double time) {
  if (item.name.empty()) return;
  const auto file = recordPathFor(trashFolder);
  std::lock_guard lock(mu_);
  auto entries = load(file);
  entries[item.name] = {time, item.inode};
  save(file, entries);
}

std::map<std::string, double> KyTrashTimeStore::reconcile(const std::filesystem::path& trashFolder,
                                                          const std::vector<Item>& withoutAttribute,
                                                          const std::vector<std::string>& allNames, double now) {
  const auto file = recordPathFor(trashFolder);
  std::lock_guard lock(mu_);
  auto entries = load(file);
  bool changed = false;
  const std::set<std::string> present(allNames.begin(), allNames.end());
  for (auto it = entries.begin(); it != entries.end();) {
    if (present.count(it->first) == 0) {
      it = entries.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  std::map<std::string, double> times;
  for (const auto& item : withoutAttribute) {
    auto it = entries.find(item.name);
    if (it == entries.end() || it->second.inode != item.inode) {
      entries[item.name] = {now, item.inode};
      changed = true;
    }
    times[item.name] = entries[item.name].time;
  }
  if (changed) save(file, entries);
  return times;
}

}  // namespace ky::internal
