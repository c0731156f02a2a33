#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsLogic.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"

namespace KyFDLogic {
namespace {

std::string format1(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string last(const std::optional<std::string>& path) {
  return path ? std::filesystem::path(*path).filename().string() : std::string();
}

std::int64_t photoCount(const FDFolderModel& f) { return f.dupsPhotos ? static_cast<std::int64_t>(f.dupsPhotos->size()) : 0; }

const FDFolderModel* groupAt(const FDFolderModel* source, int section) {
  if (!source || !source->relateFolders || section < 0 ||
      static_cast<std::size_t>(section) >= source->relateFolders->size())
    return nullptr;
  return (*source->relateFolders)[static_cast<std::size_t>(section)].get();
}

}  // namespace

std::string sizeOfString(std::int64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1048576) return format1("%0.1fKB", b / 1024);
  if (bytes < 1073741824) return format1("%0.1fMB", b / (1024.0 * 1024));
  return format1("%0.1fGB", b / (1024.0 * 1024 * 1024));
}

std::string sizeTextForBytes(std::int64_t bytes) {
  const float f = static_cast<float>(bytes);
  if (bytes < 1048576) return format1("%0.1fKB", f / 1024.0f);
  if (bytes < 1073741824) return format1("%0.1fMB", f / (1024.0f * 1024.0f));
  return format1("%0.1fGB", f / (1024.0f * 1024.0f * 1024.0f));
}

double progressPercent(const FDProgress& p) {
  return p.total != 0 ? static_cast<double>(p.completed) / static_cast<double>(p.total) * 100.0 : 0.0;
}

std::string progressTitle(const FDProgress& p) {
  return p.total != 0 ? "疑似有" + std::to_string(p.total) + "组重复照片" : "正在准备数据";
}

std::int64_t findingsCount(const FDFolderModel::FolderList& folders) {
  std::int64_t n = 0;
  for (const auto& f : folders) {
    if (!f) continue;
    if (f->relatePath == f->folderPath)
      n += f->fileCount;
    else
      n += f->relateFolders ? static_cast<std::int64_t>(f->relateFolders->size()) : 0;
  }
  return n;
}

std::string completionTitle(std::int64_t findings, std::int64_t dupsCount, std::int64_t dupsSize, std::int64_t spareSize,
                            bool cancelled) {
  // The count and the space take every copy; what deleting all but one copy of each photo frees is said apart.
  if (findings > 0)
    return "发现重复照片 " + std::to_string(dupsCount) + " 张, 占用空间 " + sizeOfString(dupsSize) + ", 可释放 " +
           sizeOfString(spareSize);
  return cancelled ? "扫描已取消，未发现重复照片" : "未发现重复照片";
}

std::string deleteAllMessage(const FDRelateModel& relate, bool folderPage) {
  const std::string head = folderPage ? "*永久*删除" : "确认删除";
  if (relate.relatePath)
    return head + "“" + last(relate.relatePath) + "”中“" + last(relate.primaryPath) + "”文件夹重复的文件?";
  return head + "“" + last(relate.primaryPath) + "”中与其他文件夹重复的文件?";
}

std::string deleteFolderMessage(const FDRelateModel& relate, bool folderPage) {
  return std::string(folderPage ? "*永久*删除" : "确认删除") + "“" + last(relate.relatePath) + "”与文件夹“" +
         last(relate.primaryPath) + "”重复的文件?";
}

StateViews viewsForState(std::int64_t state) {
  StateViews v;
  switch (state) {
    case 1:
      v = {true, false, true, true, false, false, false, false};
      break;
    case 2:
      v = {true, false, false, false, true, true, true, false};
      break;
    case 3:
      break;  // results out of date: no view changes
    default:
      v.areas = false;
      v.start = true;
      break;
  }
  return v;
}

std::optional<ModeViews> viewsForMode(std::int64_t mode, bool folderPage) {
  if (mode == 0) return ModeViews{true, false, false, folderPage};
  if (mode == 1) return ModeViews{false, true, true, true};
  return std::nullopt;
}

bool refusesRowClick(std::int64_t state) { return state == 1 || state == 3; }
bool refusesPhotoListDeletion(std::int64_t state) { return state == 1; }
bool refusesFolderDeletion(std::int64_t state) { return state == 1 || state == 3; }

RowKind rowKind(const FDFolderModel* r) {
  if (!r) return RowKind::Unknown;
  if (r->relateFolders) return RowKind::Folder;
  return r->folderPath == r->relatePath ? RowKind::SameFolder : RowKind::Pair;
}

std::string cellText(const FDFolderModel* r, const std::string& column) {
  const RowKind kind = rowKind(r);
  if (kind == RowKind::Unknown || column == "folder") return {};
  if (kind == RowKind::Folder && r->relateFolders->empty()) return {};
  if (column == "name") return last(r->folderPath);
  if (column == "desc") {
    // A folder row counts the folder's own files that have twins elsewhere: the photos it opens, each once.
    if (kind == RowKind::Folder)
      return "与" + std::to_string(r->relateFolders->size()) + "个文件夹有 " + std::to_string(r->fileCount) + " 张重复照片";
    if (kind == RowKind::SameFolder) return "文件夹内 " + std::to_string(r->fileCount) + " 张重复照片";
    return "与“" + last(r->relatePath) + "”文件夹有 " + std::to_string(r->fileCount) + " 张重复照片";
  }
  if (column == "size") {
    return sizeTextForBytes(r->size);
  }
  return {};
}

bool isPairShape(const FDFolderModel* s) { return s && s->dupsPhotos.has_value(); }

int numberOfSections(const FDFolderModel* s) {
  if (!s) return 0;
  if (s->dupsPhotos && !s->dupsPhotos->empty()) return 1;
  if (s->dupsPhotos) return 0;
  return s->relateFolders ? static_cast<int>(s->relateFolders->size()) : 0;
}

int numberOfItems(const FDFolderModel* s, int section) {
  if (!s) return 0;
  if (s->dupsPhotos) return static_cast<int>(s->dupsPhotos->size());
  const FDFolderModel* g = groupAt(s, section);
  if (!g) return 0;
  const std::int64_t n = photoCount(*g);
  if (n <= kFoldLimit) return static_cast<int>(n);
  return static_cast<int>(g->isExpanded ? n + 1 : kFoldLimit);
}

CellKind cellKind(const FDFolderModel* s, int section, int item) {
  if (!s || item < 0) return CellKind::None;
  if (s->dupsPhotos) return static_cast<std::size_t>(item) < s->dupsPhotos->size() ? CellKind::Photo : CellKind::None;
  const FDFolderModel* g = groupAt(s, section);
  if (!g) return CellKind::None;
  const std::int64_t n = photoCount(*g);
  if (n > kFoldLimit && g->isExpanded && item == n) return CellKind::Collapse;
  if (n > kFoldLimit && !g->isExpanded && item == kFoldLimit - 1) return CellKind::More;
  return item < n ? CellKind::Photo : CellKind::None;
}

std::shared_ptr<KyFileSystemItem> photoAt(const FDFolderModel* s, int section, int item) {
  if (cellKind(s, section, item) != CellKind::Photo) return nullptr;
  if (s->dupsPhotos) return (*s->dupsPhotos)[static_cast<std::size_t>(item)];
  return (*groupAt(s, section)->dupsPhotos)[static_cast<std::size_t>(item)];
}

std::string moreText(const FDFolderModel* s, int section) {
  const FDFolderModel* g = groupAt(s, section);
  if (!g) return {};
  if (g->isExpanded) return "收起";
  return std::to_string(photoCount(*g) - (kFoldLimit - 1)) + " 张";
}

std::string sectionTitle(const FDFolderModel* s, int section) {
  const FDFolderModel* g = groupAt(s, section);
  if (!g) return {};
  return "与文件夹“" + last(g->folderPath) + "”重复照片    " + std::to_string(photoCount(*g)) + "张";
}

std::optional<std::string> photoCountText(const FDFolderModel* s) {
  if (!s) return std::nullopt;
  if (s->relateFolders) {
    // A photo with twins in several folders shows in each of their groups but is one photo.
    std::set<std::string> photos;
    for (const auto& g : *s->relateFolders)
      if (g && g->dupsPhotos)
        for (const auto& p : *g->dupsPhotos)
          if (p) photos.insert(p->fullPathText());
    if (!photos.empty()) return std::to_string(photos.size()) + "张";
  }
  if (s->dupsPhotos && !s->dupsPhotos->empty()) return std::to_string(s->dupsPhotos->size()) + "张";
  return std::nullopt;
}

std::optional<FDRelateModel> relationOf(const FDFolderModel* s) {
  if (!s) return std::nullopt;
  if (s->dupsPhotos) return FDRelateModel(s->relatePath, s->folderPath);
  if (s->relateFolders) return FDRelateModel(s->folderPath, std::nullopt);
  return std::nullopt;
}

bool isEmpty(const FDFolderModel* s) {
  if (!s) return true;
  if (s->dupsPhotos && !s->dupsPhotos->empty()) return false;
  return !(s->relateFolders && !s->relateFolders->empty());
}

}  // namespace KyFDLogic
