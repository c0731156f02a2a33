/*
 * Exercises the directory reader, the folder, library and file nodes and the controller against
 * real files that each test writes below root(). Controller tests store their favourite paths in
 * the settings before create(), because the tree they check is built from them. Callback results
 * arrive through the main run loop, so those tests must keep it running while they wait. Several
 * of them then run it a little longer with a condition that is never true, so that a surplus
 * delivery would still be counted.
 */
#include "Lumarch/Components/Tree/KyTreeNode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>

#include "Lumarch/Components/Tree/KyTreeController.h"
#include "Lumarch/Components/Tree/testsupport/KyTreeTestSupport.h"

namespace fs = std::filesystem;

namespace {

using KyTreeNodeTest = kytreetest::KyTreeTest;

// Collects file names in a set, so the reader's order does not matter. A missing list and an empty
// one both come out empty here; a test that must tell them apart checks the optional itself.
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
  // Value 1 lists files, 2 lists folders and 4 goes down into sub-folders; 0 gives the same result
  // as 1 | 2. With 1 | 4, b.jpg comes from Sub and c.jpg from inside the package, but the folders'
  // own names stay out because 2 is not set.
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
  // The added "/" also checks that a trailing separator on the folder does no harm.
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
  // The three children are A, B and Only, in title order. x.jpg is no child; it is the 1 that
  // count() gives below.
  ASSERT_EQ(node->numberOfChildes(), 3u);
  EXPECT_EQ(node->childAtIndex(0)->title(), "A");
  auto only = node->childAtIndex(2);
  EXPECT_EQ(only->numberOfChildes(), 0u) << "a folder holding only a package has no sub-folders";
  EXPECT_EQ(node->count(), 1u);
  auto b = node->childAtIndex(1);
  // Nothing changes in the node until updateDirectory() reads the disk again. Adding C and
  // removing A leaves 3 - 1 + 1 = 3 children, so the number alone would not show that the update
  // took place; the two lookups after it do.
  write("Photos/C/c.jpg");
  fs::remove_all(root() / "Photos/A");
  node->updateDirectory();
  ASSERT_EQ(node->numberOfChildes(), 3u);
  // Compares pointers, not titles: B moved from index 1 to index 0 and must still be the same
  // object, so that references held to it stay meaningful.
  EXPECT_EQ(node->childAtIndex(0), b) << "the surviving folder keeps its node";
  EXPECT_EQ(node->findDirectory((root() / "Photos/C").string())->title(), "C");
  EXPECT_FALSE(node->findDirectory((root() / "Photos/c").string())) << "paths compare exactly";
}

TEST_F(KyTreeNodeTest, PhotoLibraryNeedsTwoFilesAndFileIdentifiersStay) {
  const fs::path masters = root() / "Main.photoslibrary/Masters";
  write("Main.photoslibrary/Masters/2020/a.jpg");
  auto library = std::make_shared<KyTreePhotoNode>(masters.string(), nullptr);
  // The title comes from the package name without its extension, although the node's path ends in
  // Masters.
  EXPECT_EQ(library->title(), "Main");
  EXPECT_FALSE(library->images()) << "a library holding one file shows no images";
  // No image list does not mean "not read yet": the node has loaded and still answers none, so
  // callers need loaded() to tell the two apart.
  EXPECT_TRUE(library->loaded());
  write("Main.photoslibrary/Masters/2021/b.jpg");
  // A new node is made because the first one has already loaded with one file. Now there are two,
  // in different sub-folders, and both are counted.
  auto again = std::make_shared<KyTreePhotoNode>(masters.string(), nullptr);
  ASSERT_TRUE(again->images());
  EXPECT_EQ(again->images()->size(), 2u);
  // A library answers for the folders inside it with itself; 2020 gets no node of its own.
  EXPECT_EQ(again->findDirectory((masters / "2020").string()), again);

  const fs::path file = write("f.jpg", "abc");
  auto node = KyTreeFileNode::createNewFileNodeWithURL(file);
  ASSERT_TRUE(node);
  const std::string first = node->identifier();
  EXPECT_EQ(first.size(), 32u);
  // The file grows from 3 to 6 bytes under an existing node, whose identifier must not follow the
  // content.
  kytest::writeFile(file, "abcdef");
  EXPECT_EQ(node->identifier(), first);
  EXPECT_FALSE(KyTreeFileNode::createNewFileNodeWithURL(root() / "missing.jpg"));
}

TEST_F(KyTreeNodeTest, ControllerFavouritesAndLookups) {
  write("Photos/Sub/a.jpg");
  // Stored before create(), so the controller starts with one favourite; the later counts of 2 and
  // then 1 build on it.
  settings_->setFavorPaths({(root() / "Photos").string()});
  auto controller = KyTreeController::create();
  const auto source = controller->treeSource();
  ASSERT_EQ(source.size(), 4u) << "albums, favourites, system library, common folders";
  // Null reports that nothing was inserted, while a real insertion or removal answers with
  // something other than null.
  EXPECT_EQ(controller->insertFavorPaths({(root() / "Photos").string()}), nullptr) << "already stored";
  fs::create_directories(root() / "Other");
  EXPECT_NE(controller->insertFavorPaths({(root() / "Other").string()}), nullptr);
  EXPECT_EQ(controller->favorArrays().size(), 2u);
  EXPECT_NE(controller->removeFavorPath((root() / "Other").string()), nullptr);
  ASSERT_EQ(controller->favorArrays().size(), 1u);
  EXPECT_EQ(controller->favorArrays()[0]->absolutePath(), (root() / "Photos").string());
  // Photos contains the path too, but the answer must be the node of Sub itself, not the favourite
  // above it.
  const auto deepest = controller->shortestNodeForPath((root() / "Photos/Sub").string());
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->fullPath(), (root() / "Photos/Sub").string());
  EXPECT_FALSE(controller->nodesForPath((root() / "Nowhere").string()));
  bool exist = false;
  // This form returns the images directly and reports through the flag whether the folder was
  // found; the callback form has its own test below.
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
    // Keeps "no list" apart from a list of 0 images; the deleted folder below must give the
    // former.
    std::optional<std::size_t> count;
  };
  // Starts one load and returns every delivery it caused. The callback writes to a local vector,
  // so deliveries have to be drained before this returns.
  const auto load = [&](const std::string& path, int expected) {
    std::vector<Delivery> out;
    std::atomic<bool> settled{false};
    controller->imagesOfDir(path, [&](const std::string&, const std::optional<KyTreeChildNode::Images>& images) {
      out.push_back({platform::DispatchQueue::isMainQueueCurrent(),
                     images ? std::optional<std::size_t>(images->size()) : std::nullopt});
    });
    // Queued behind the load as a marker. With expected == 0 the size condition holds from the
    // start, and this flag alone keeps the wait from ending before the load had its turn.
    controller->loadImagesQueue().addOperationWithBlock([&] { settled = true; });
    EXPECT_TRUE(runUntil([&] { return settled.load() && static_cast<int>(out.size()) >= expected; }));
    controller->loadImagesQueue().waitUntilAllOperationsAreFinished();
    // The condition is never true, so the loop runs the full 0.05 seconds and picks up deliveries
    // beyond the expected number.
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
    return out;
  };
  const auto first = load((root() / "Photos/Sub").string(), 2);
  ASSERT_EQ(first.size(), 2u) << "never loaded: delivered twice";
  EXPECT_TRUE(first[0].onMain);
  // The count is checked on the second delivery only; the first may come before the folder has
  // been read.
  EXPECT_EQ(first[1].count, 1u);
  // Same controller and path as before, so the node now holds its list and one delivery is enough.
  EXPECT_EQ(load((root() / "Photos/Sub").string(), 1).size(), 1u) << "loaded: delivered once";
  EXPECT_TRUE(load((root() / "Elsewhere").string(), 0).empty()) << "no node answers: never called";
  // Makes the node while the folder still exists. Without it the load could end like the Elsewhere
  // case, with no node and no callback, instead of testing a node whose folder has gone.
  controller->nodesForPath((root() / "Photos/Gone").string());
  fs::remove_all(root() / "Photos/Gone");
  const auto gone = load((root() / "Photos/Gone").string(), 1);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_FALSE(gone[0].count) << "a folder deleted from disk: once with none";
}

// A load waiting for a list that updateDirectory() installed (it never reports loaded) does not keep the
// controller: releasing it during the wait ends it on the spot, and the wait with it.
TEST_F(KyTreeNodeTest, ReleasingTheControllerDuringASecondDeliveryWaitEndsIt) {
  write("Photos/Sub/a.jpg");
  settings_->setFavorPaths({(root() / "Photos").string()});
  auto controller = KyTreeController::create();
  const std::string path = (root() / "Photos/Sub").string();
  // Puts the list in place through an update, which is the state that leaves the load waiting for
  // its second delivery.
  ASSERT_TRUE(controller->updateNodesForPath(path));
  int deliveries = 0;
  controller->imagesOfDir(path, [&](const std::string&, const std::optional<KyTreeChildNode::Images>&) { ++deliveries; });
  // The first delivery must have arrived before the release, so that the controller is let go
  // during the wait and not before it.
  ASSERT_TRUE(runUntil([&] { return deliveries == 1; }));
  std::weak_ptr<KyTreeController> weak = controller;
  controller.reset();
  // Half the timeout is the limit: if the controller lived until the wait ran out by itself, this
  // would fail.
  EXPECT_TRUE(runUntil([&] { return weak.expired(); }, KyTreeController::kSecondDeliveryTimeoutSeconds / 2));
  platform::RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(deliveries, 1);
}

// A folder node filled from a listing of URLs: sub-folders (not packages) as sorted folder nodes, the images among
// the other entries; the listing itself leaves hidden entries out.
TEST_F(KyTreeNodeTest, FolderNodeFromAListing) {
  write("F/b.jpg");
  write("F/a.png");
  write("F/notes.txt");
  write("F/.hidden.jpg");
  write("F/Zed/z.jpg");
  write("F/Alpha/x.jpg");
  write("F/Lib.photoslibrary/Masters/c.jpg");
  write("T/only.txt");
  fs::create_directories(root() / "D/Sub");
  // Reads a folder's entries and checks that no error was reported; a missing list becomes an
  // empty one so the cases can loop over it.
  const auto listing = [&](const char* folder) {
    int error = 0;
    const auto urls = KyTreeDirectoryNode::readContentsDirectory((root() / folder).string(), false, &error);
    EXPECT_EQ(error, 0) << folder;
    return urls.value_or(std::vector<fs::path>{});
  };
  std::set<std::string> listed;
  for (const auto& url : listing("F")) listed.insert(url.filename().string());
  EXPECT_EQ(listed, (std::set<std::string>{"b.jpg", "a.png", "notes.txt", "Zed", "Alpha", "Lib.photoslibrary"}));
  int error = 0;
  EXPECT_FALSE(KyTreeDirectoryNode::readContentsDirectory((root() / "missing").string(), true, &error));
  EXPECT_EQ(error, ENOENT);

  struct Case {
    const char* folder;
    std::vector<std::string> children;      // titles, in order
    std::optional<std::set<std::string>> images;  // file names; none: no image list
  };
  // F lists six entries: two become children, two become images, and notes.txt and
  // Lib.photoslibrary end up in neither. Alpha and Zed are written in the opposite order, so the
  // expected titles also check the sorting.
  const Case cases[] = {
      {"F", {"Alpha", "Zed"}, std::set<std::string>{"a.png", "b.jpg"}},
      {"T", {}, std::set<std::string>{}},  // other entries, none an image: an empty list
      {"D", {"Sub"}, std::nullopt},        // folders only: no image list
  };
  for (const Case& c : cases) {
    auto node = std::make_shared<KyTreeDirectoryNode>((root() / c.folder).string(), nullptr);
    auto urls = listing(c.folder);
    for (auto& url : urls)
      if (fs::is_directory(url)) url /= "";  // folder-style, as a URL listing gives them
    node->setFileAndDirDetails(urls);
    std::vector<std::string> children;
    // A node without a child list is treated like one with no children, which is what T expects.
    if (auto list = node->childrens())
      for (const auto& child : *list) {
        children.push_back(child->title().value_or(""));
        EXPECT_EQ(child->parent(), node) << c.folder;
      }
    EXPECT_EQ(children, c.children) << c.folder;
    std::optional<std::set<std::string>> images;
    if (const auto list = node->images()) {
      images.emplace();
      for (const auto& image : *list) images->insert(image->localPath().filename().string());
    }
    // images() loads the folder only when no list was set: compare what the listing set.
    if (c.images) {
      EXPECT_EQ(images, c.images) << c.folder;
    }
  }
  // A folder-style URL names the same folder.
  auto d = std::make_shared<KyTreeDirectoryNode>((root() / "D").string(), nullptr);
  d->setFileAndDirDetails({root() / "D/Sub/"});
  EXPECT_EQ(d->numberOfChildes(), 1u);
}

// Every image inside a library's folder tree, hidden entries and unreadable folders passed over.
TEST_F(KyTreeNodeTest, LibraryImagesWalkEverySubFolder) {
  write("Lib.photoslibrary/Masters/2020/01/a.jpg");
  write("Lib.photoslibrary/Masters/2021/b.png");
  write("Lib.photoslibrary/Masters/2021/.c.jpg");
  write("Lib.photoslibrary/Masters/.hidden/d.jpg");
  write("Lib.photoslibrary/Masters/readme.txt");
  write("Lib.photoslibrary/Masters/Locked/e.jpg");
  // Takes away all access, so that the walk meets a folder it cannot open and has to go on with
  // the others.
  fs::permissions(root() / "Lib.photoslibrary/Masters/Locked", fs::perms::none);
  std::set<std::string> found;
  // Paths are made relative to Masters, which shows the depth each image was found at, for example
  // "2020/01/a.jpg".
  for (const auto& p : KyTreePhotoNode::readImagesDirectory((root() / "Lib.photoslibrary/Masters").string()))
    found.insert(fs::path(p).lexically_relative(root() / "Lib.photoslibrary/Masters").string());
  // Restored before the checks, so the folder can be deleted whatever their result.
  fs::permissions(root() / "Lib.photoslibrary/Masters/Locked", fs::perms::owner_all);
  std::set<std::string> expected{"2020/01/a.jpg", "2021/b.png"};
  if (::geteuid() == 0) expected.insert("Locked/e.jpg");  // no permission stops root
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(KyTreePhotoNode::readImagesDirectory((root() / "missing").string()).empty());
}

// The URLs of nodes: folder nodes folder-style, the library node at its local path, file nodes as the reader or
// the caller made them.
TEST_F(KyTreeNodeTest, NodeURLs) {
  // The space in the name shows the difference between the two forms: fileURL() keeps it,
  // absoluteString() writes it as %20.
  write("U/a b.jpg");
  const std::string u = (root() / "U").string();
  auto folder = std::make_shared<KyTreeDirectoryNode>(u, nullptr);
  EXPECT_EQ(folder->fileURL().string(), u + "/");
  auto library = std::make_shared<KyTreePhotoNode>(u, nullptr);
  EXPECT_EQ(library->fileURL().string(), u + "/");
  auto entries = KyTreeUtility::searchInDirectory(u, 1);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  const auto& read = entries->front();
  EXPECT_EQ(read->fileURL().string(), u + "/a b.jpg/") << "the reader makes every entry folder-style";
  EXPECT_EQ(read->absoluteString(), "file://" + u + "/a%20b.jpg/");
  EXPECT_TRUE(read->isImageFile());
  auto made = KyTreeFileNode::createNewFileNodeWithURL(root() / "U/a b.jpg");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->absoluteString(), "file://" + u + "/a%20b.jpg");
  // The local path drops the trailing separator, so both nodes name the same file even though
  // equality, which goes by URL, tells them apart.
  EXPECT_EQ(made->localPath(), read->localPath());
  EXPECT_FALSE(made->isEqual(*read)) << "their URLs differ";
}

}  // namespace
