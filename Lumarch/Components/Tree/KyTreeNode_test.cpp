#include "Lumarch/Components/Tree/KyTreeNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "Lumarch/Components/Tree/KyTreeController.h"
#include "Lumarch/Components/Tree/testsupport/KyTreeTestSupport.h"

namespace fs = std::filesystem;

namespace {

using KyTreeNodeTest = kytreetest::KyTreeTest;

std::set<std::string> names(const std::optional<std::vector<std::shared_ptr<KyTreeFileNode>>>& entries) {
  std::set<std::string> out;
  if (entries)
    for (const auto& e : *entries) out.insert(e->localPath().filename().string());
  return out;
}

TEST_F(KyTreeNodeTest, DirectoryReaderOptions) {
  write("d/a.jpg");
  write("d/.hidden.jpg");
  write("d/Sub/b.jpg");
  write("d/Lib.photoslibrary/Masters/c.jpg");
  fs::create_symlink(root() / "d/Sub", root() / "d/link");
  write("hidden/.only");
  const std::string d = (root() / "d").string();
  const struct {
    unsigned options;
    std::set<std::string> names;
  } rows[] = {
      {1, {"a.jpg", "link"}},                                        // a link to a folder counts as a file
      {2, {"Sub", "Lib.photoslibrary"}},                             // links left out
      {1 | 4, {"a.jpg", "link", "b.jpg", "c.jpg"}},                  // packages are descended into
      {1 | 2, {"a.jpg", "link", "Sub", "Lib.photoslibrary"}},
      {0, {"a.jpg", "link", "Sub", "Lib.photoslibrary"}},
  };
  for (const auto& r : rows) EXPECT_EQ(names(KyTreeUtility::searchInDirectory(d + "/", r.options)), r.names) << r.options;
  EXPECT_FALSE(KyTreeUtility::searchInDirectory((root() / "hidden").string(), 3)) << "only hidden entries: none";
  int error = 0;
  EXPECT_FALSE(KyTreeUtility::searchInDirectory((root() / "missing").string(), 3, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(KyTreeNodeTest, FolderNodesLoadLazilyAndKeepRowsOnUpdate) {
  write("Photos/A/a.jpg");
  write("Photos/B/b.jpg");
  write("Photos/x.jpg");
  write("Photos/Only/Pkg.photoslibrary/Masters/p.jpg");
  auto node = std::make_shared<KyTreeDirectoryNode>((root() / "Photos").string(), nullptr);
  ASSERT_EQ(node->numberOfChildes(), 3u);
  EXPECT_EQ(node->childAtIndex(0)->title(), "A");
  auto only = node->childAtIndex(2);
  EXPECT_EQ(only->numberOfChildes(), 0u) << "a folder holding only a package has no sub-folders";
  EXPECT_EQ(node->count(), 1u);
  auto b = node->childAtIndex(1);
  write("Photos/C/c.jpg");
  fs::remove_all(root() / "Photos/A");
  node->updateDirectory();
  ASSERT_EQ(node->numberOfChildes(), 3u);
  EXPECT_EQ(node->childAtIndex(0), b) << "the surviving folder keeps its node";
  EXPECT_EQ(node->findDirectory((root() / "Photos/C").string())->title(), "C");
  EXPECT_FALSE(node->findDirectory((root() / "Photos/c").string())) << "paths compare exactly";
}

TEST_F(KyTreeNodeTest, PhotoLibraryNeedsTwoFilesAndFileIdentifiersStay) {
  const fs::path masters = root() / "Main.photoslibrary/Masters";
  write("Main.photoslibrary/Masters/2020/a.jpg");
  auto library = std::make_shared<KyTreePhotoNode>(masters.string(), nullptr);
  EXPECT_EQ(library->title(), "Main");
  EXPECT_FALSE(library->images()) << "a library holding one file shows no images";
  EXPECT_TRUE(library->loaded());
  write("Main.photoslibrary/Masters/2021/b.jpg");
  auto again = std::make_shared<KyTreePhotoNode>(masters.string(), nullptr);
  ASSERT_TRUE(again->images());
  EXPECT_EQ(again->images()->size(), 2u);
  EXPECT_EQ(again->findDirectory((masters / "2020").string()), again);

  const fs::path file = write("f.jpg", "abc");
  auto node = KyTreeFileNode::createNewFileNodeWithURL(file);
  ASSERT_TRUE(node);
  const std::string first = node->identifier();
  EXPECT_EQ(first.size(), 32u);
  kytest::writeFile(file, "abcdef");
  EXPECT_EQ(node->identifier(), first);
  EXPECT_FALSE(KyTreeFileNode::createNewFileNodeWithURL(root() / "missing.jpg"));
}

TEST_F(KyTreeNodeTest, ControllerFavouritesAndLookups) {
  write("Photos/Sub/a.jpg");
  settings_->setFavorPaths({(root() / "Photos").string()});
  auto controller = KyTreeController::create();
  const auto source = controller->treeSource();
  ASSERT_EQ(source.size(), 4u) << "albums, favourites, system library, common folders";
  EXPECT_EQ(controller->insertFavorPaths({(root() / "Photos").string()}), nullptr) << "already stored";
  fs::create_directories(root() / "Other");
  EXPECT_NE(controller->insertFavorPaths({(root() / "Other").string()}), nullptr);
  EXPECT_EQ(controller->favorArrays().size(), 2u);
  EXPECT_NE(controller->removeFavorPath((root() / "Other").string()), nullptr);
  ASSERT_EQ(controller->favorArrays().size(), 1u);
  EXPECT_EQ(controller->favorArrays()[0]->absolutePath(), (root() / "Photos").string());
  const auto deepest = controller->shortestNodeForPath((root() / "Photos/Sub").string());
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->fullPath(), (root() / "Photos/Sub").string());
  EXPECT_FALSE(controller->nodesForPath((root() / "Nowhere").string()));
  bool exist = false;
  const auto images = controller->imagesOfDir(std::optional<std::string>((root() / "Photos/Sub").string()), &exist);
  EXPECT_TRUE(exist);
  ASSERT_TRUE(images);
  EXPECT_EQ(images->size(), 1u);
}

TEST_F(KyTreeNodeTest, ControllerDeliversFolderImagesOnTheMainQueue) {
  write("Photos/Sub/a.jpg");
  write("Photos/Gone/b.jpg");
  settings_->setFavorPaths({(root() / "Photos").string()});
  auto controller = KyTreeController::create();
  struct Delivery {
    bool onMain;
    std::optional<std::size_t> count;
  };
  const auto load = [&](const std::string& path, int expected) {
    std::vector<Delivery> out;
    std::atomic<bool> settled{false};
    controller->imagesOfDir(path, [&](const std::string&, const std::optional<KyTreeChildNode::Images>& images) {
      out.push_back({platform::DispatchQueue::isMainQueueCurrent(),
                     images ? std::optional<std::size_t>(images->size()) : std::nullopt});
    });
    controller->loadImagesQueue().addOperationWithBlock([&] { settled = true; });
    EXPECT_TRUE(runUntil([&] { return settled.load() && static_cast<int>(out.size()) >= expected; }));
    controller->loadImagesQueue().waitUntilAllOperationsAreFinished();
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
    return out;
  };
  const auto first = load((root() / "Photos/Sub").string(), 2);
  ASSERT_EQ(first.size(), 2u) << "never loaded: delivered twice";
  EXPECT_TRUE(first[0].onMain);
  EXPECT_EQ(first[1].count, 1u);
  EXPECT_EQ(load((root() / "Photos/Sub").string(), 1).size(), 1u) << "loaded: delivered once";
  EXPECT_TRUE(load((root() / "Elsewhere").string(), 0).empty()) << "no node answers: never called";
  controller->nodesForPath((root() / "Photos/Gone").string());
  fs::remove_all(root() / "Photos/Gone");
  const auto gone = load((root() / "Photos/Gone").string(), 1);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_FALSE(gone[0].count) << "a folder deleted from disk: once with none";
}

}  // namespace
