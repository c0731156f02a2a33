#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsLogic.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"

using namespace KyFDLogic;

namespace {

FDFolderModel::FileList photos(int n, const std::string& folder) {
  FDFolderModel::FileList out;
  for (int i = 0; i < n; ++i)
    out.push_back(std::make_shared<KyFSImageItem>(std::filesystem::path(folder) / (std::to_string(i) + ".jpg")));
  return out;
}

std::shared_ptr<FDFolderModel> group(const std::string& folder, int n) {
  auto g = std::make_shared<FDFolderModel>();
  g->folderPath = folder;
  g->relatePath = "/p/P";
  g->dupsPhotos = photos(n, folder);
  g->fileCount = n;
  g->size = n * 1000;
  return g;
}

std::shared_ptr<FDFolderModel> folderShape(std::vector<int> counts) {
  auto s = std::make_shared<FDFolderModel>();
  s->folderPath = "/p/P";
  s->relateFolders = FDFolderModel::FolderList{};
  int i = 0;
  for (int n : counts) s->relateFolders->push_back(group("/p/Q" + std::to_string(i++), n));
  return s;
}

}  // namespace

TEST(KyFDLogic, SizeTexts) {
  struct Row {
    std::int64_t bytes;
    const char* text;
  } rows[] = {{0, "0.0KB"},          {-5, "-0.0KB"},         {1048575, "1024.0KB"},
              {1048576, "1.0MB"},    {1073741824, "1.0GB"}, {5 * 1073741824LL + 1073741824LL / 2, "5.5GB"}};
  for (const auto& r : rows) {
    EXPECT_EQ(sizeOfString(r.bytes), r.text) << r.bytes;
    EXPECT_EQ(sizeTextForBytes(r.bytes), r.text) << r.bytes;
  }
}

TEST(KyFDLogic, ProgressAndCompletionTexts) {
  EXPECT_EQ(progressTitle({0, 0}), "正在准备数据");
  EXPECT_EQ(progressPercent({3, 0}), 0.0);
  EXPECT_EQ(progressTitle({1, 4}), "疑似有4组重复照片");
  EXPECT_EQ(progressPercent({1, 4}), 25.0);
  EXPECT_EQ(completionTitle(0, 0, 0, 0, true), "扫描已取消，未发现重复照片");
  EXPECT_EQ(completionTitle(0, 0, 0, 0, false), "未发现重复照片");
  EXPECT_EQ(completionTitle(3, 6, 1048576, 524288, false), "发现重复照片 6 张, 占用空间 1.0MB, 可释放 512.0KB");
  // Same-folder records count their redundant copies, folder records their related folders.
  auto same = std::make_shared<FDFolderModel>();
  same->folderPath = same->relatePath = "/p/C";
  same->fileCount = 2;
  EXPECT_EQ(findingsCount({same, folderShape({1, 1, 1})}), 5);
}

TEST(KyFDLogic, DeletePrompts) {
  const FDRelateModel pair("/p/P", "/p/Q"), folder("/p/P", std::nullopt);
  EXPECT_EQ(deleteAllMessage(pair, false), "确认删除“Q”中“P”文件夹重复的文件?");
  EXPECT_EQ(deleteAllMessage(pair, true), "*永久*删除“Q”中“P”文件夹重复的文件?");
  EXPECT_EQ(deleteAllMessage(folder, false), "确认删除“P”中与其他文件夹重复的文件?");
  EXPECT_EQ(deleteAllMessage(folder, true), "*永久*删除“P”中与其他文件夹重复的文件?");
  EXPECT_EQ(deleteFolderMessage(pair, false), "确认删除“Q”与文件夹“P”重复的文件?");
  EXPECT_EQ(deleteFolderMessage(pair, true), "*永久*删除“Q”与文件夹“P”重复的文件?");
}

TEST(KyFDLogic, StateAndModeTables) {
  const auto s0 = viewsForState(0), s1 = viewsForState(1), s2 = viewsForState(2), s3 = viewsForState(3),
             s9 = viewsForState(9);
  EXPECT_EQ(s0.areas, false);
  EXPECT_EQ(s0.start, true);
  EXPECT_FALSE(s0.outline.has_value());
  EXPECT_EQ(s1.progress, true);
  EXPECT_EQ(s1.scanAnimation, true);
  EXPECT_EQ(s1.outline, false);
  EXPECT_EQ(s2.completion, true);
  EXPECT_EQ(s2.outline, true);
  EXPECT_EQ(s2.progress, false);
  EXPECT_FALSE(s3.areas || s3.start || s3.progress || s3.scanAnimation || s3.completion || s3.titleRow ||
               s3.outline || s3.emptyAnimation);
  EXPECT_EQ(s9.start, true);
  EXPECT_EQ(viewsForMode(0, false)->backButton, false);
  EXPECT_EQ(viewsForMode(0, true)->backButton, true);
  EXPECT_EQ(viewsForMode(1, false)->photoList, true);
  EXPECT_EQ(viewsForMode(1, false)->areas, false);
  EXPECT_FALSE(viewsForMode(2, false).has_value());
  EXPECT_TRUE(refusesRowClick(1) && refusesRowClick(3) && !refusesRowClick(2));
  EXPECT_TRUE(refusesPhotoListDeletion(1) && !refusesPhotoListDeletion(3));
}

TEST(KyFDLogic, OutlineRowTexts) {
  auto folder = folderShape({2, 3, 4});
  for (auto& g : *folder->relateFolders) g->relatePath = "/p/P";
  // A folder row gives its own files (7 of P twin with the three folders), not the others' copies (9).
  folder->fileCount = 7;
  folder->size = 7 * 1000;
  EXPECT_EQ(rowKind(folder.get()), RowKind::Folder);
  EXPECT_EQ(cellText(folder.get(), "desc"), "与3个文件夹有 7 张重复照片");
  EXPECT_EQ(cellText(folder.get(), "size"), "6.8KB");
  EXPECT_EQ(cellText(folder.get(), "name"), "P");
  EXPECT_EQ(cellText(folder.get(), "folder"), "");
  const auto& pair = folder->relateFolders->front();
  EXPECT_EQ(rowKind(pair.get()), RowKind::Pair);
  EXPECT_EQ(cellText(pair.get(), "desc"), "与“P”文件夹有 2 张重复照片");
  auto same = std::make_shared<FDFolderModel>();
  same->folderPath = same->relatePath = "/p/C";
  same->fileCount = 2;
  EXPECT_EQ(rowKind(same.get()), RowKind::SameFolder);
  EXPECT_EQ(cellText(same.get(), "desc"), "文件夹内 2 张重复照片");
  auto empty = std::make_shared<FDFolderModel>();
  empty->folderPath = "/p/E";
  empty->relateFolders = FDFolderModel::FolderList{};
  EXPECT_EQ(cellText(empty.get(), "name"), "");
  EXPECT_EQ(cellText(nullptr, "name"), "");
}

// Groups of 30, 31 and 45 photos, folded and unfolded.
TEST(KyFDLogic, PhotoListFolding) {
  auto s = folderShape({30, 31, 45});
  EXPECT_EQ(numberOfSections(s.get()), 3);
  struct Row {
    int section;
    bool expanded;
    int items;
    CellKind last;
    std::string lastText;
  } rows[] = {{0, false, 30, CellKind::Photo, ""},   {1, false, 30, CellKind::More, "2 张"},
              {2, false, 30, CellKind::More, "16 张"}, {0, true, 30, CellKind::Photo, ""},
              {1, true, 32, CellKind::Collapse, "收起"}, {2, true, 46, CellKind::Collapse, "收起"}};
  for (const auto& r : rows) {
    (*s->relateFolders)[r.section]->isExpanded = r.expanded;
    EXPECT_EQ(numberOfItems(s.get(), r.section), r.items) << r.section << r.expanded;
    EXPECT_EQ(cellKind(s.get(), r.section, r.items - 1), r.last) << r.section << r.expanded;
    if (r.last != CellKind::Photo) {
      EXPECT_EQ(moreText(s.get(), r.section), r.lastText);
      EXPECT_EQ(photoAt(s.get(), r.section, r.items - 1), nullptr);
    }
  }
  EXPECT_EQ(sectionTitle(s.get(), 2), "与文件夹“Q2”重复照片    45张");
  EXPECT_EQ(photoCountText(s.get()), "106张");
  EXPECT_EQ(numberOfItems(s.get(), 3), 0);
  EXPECT_EQ(photoAt(s.get(), 3, 0), nullptr);
  // Relations named by the list's deletions.
  EXPECT_EQ(relationOf(s.get())->primaryPath, "/p/P");
  EXPECT_FALSE(relationOf(s.get())->relatePath);
  auto pair = group("/p/Q", 100);
  EXPECT_EQ(numberOfSections(pair.get()), 1);
  EXPECT_EQ(numberOfItems(pair.get(), 0), 100);
  EXPECT_EQ(cellKind(pair.get(), 0, 99), CellKind::Photo);
  EXPECT_EQ(relationOf(pair.get())->primaryPath, "/p/P");
  EXPECT_EQ(relationOf(pair.get())->relatePath, "/p/Q");
  // An empty list sends the page back; a missing one has no count text.
  auto none = std::make_shared<FDFolderModel>();
  none->dupsPhotos = FDFolderModel::FileList{};
  EXPECT_EQ(numberOfSections(none.get()), 0);
  EXPECT_TRUE(isEmpty(none.get()));
  EXPECT_FALSE(photoCountText(none.get()));
  EXPECT_TRUE(isEmpty(nullptr));
}
