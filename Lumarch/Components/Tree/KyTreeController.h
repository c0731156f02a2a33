#pragma once
// The folder tree of the node model with path services over it: the category nodes, the favourite folders as
// folder nodes, the nodes standing for a path, a folder's images loaded on a background queue, and adding,
// removing and trashing favourite folders. One controller per application, made on first request.
//
// Threads: every operation but imagesOfDir(path, block) runs on the caller's thread (the main thread). The
// background load and the main thread never touch the tree at the same time: one lock (treeMu_) is held around
// every use of the nodes, so a node never changes under a reader. Results reach the block on the main queue.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Tree/KyTreeNode.h"
#include "platform/foundation/OperationQueue.h"

class KyTreeController : public std::enable_shared_from_this<KyTreeController> {
 public:
  using NodeList = std::vector<KyTreeBaseNode::Ptr>;
  using Images = KyTreeChildNode::Images;
  using LoadBlock = std::function<void(const std::string& path, const std::optional<Images>& images)>;

  static std::shared_ptr<KyTreeController> create();
  ~KyTreeController();
  KyTreeController(const KyTreeController&) = delete;
  KyTreeController& operator=(const KyTreeController&) = delete;

  // Built on first use: albums, favourites, the system library (not in the store edition), common folders.
  NodeList treeSource();
  std::vector<std::shared_ptr<KyTreeDirectoryNode>> favorArrays();
  // The common-folders category when at least one path was new; null otherwise.
  KyTreeBaseNode::Ptr insertFavorPaths(const std::vector<std::string>& paths);
  KyTreeBaseNode::Ptr removeFavorPath(const std::string& path);
  KyTreeBaseNode::Ptr removeFavorPathNode(const KyTreeBaseNode::Ptr& node);
  // Removes the favourite, trashes the folder and refreshes its parents; answers them.
  std::optional<NodeList> deleteFavorPath(const std::string& path);
  std::optional<NodeList> nodesForPath(const std::string& path);
  std::optional<NodeList> loadedNodesForPath(const std::string& path);
  std::optional<NodeList> parentNodesForPath(const std::string& path);
  // Among the loaded nodes answering the path, the one with the longest path (the deepest).
  KyTreeBaseNode::Ptr shortestNodeForPath(const std::string& path);
  std::optional<NodeList> updateNodesForPath(const std::string& path);
  std::optional<NodeList> updateCustomWithDirectory(const std::string& path);
  std::optional<Images> imagesOfDir(const std::optional<std::string>& path, bool* exist = nullptr);
  // Loads on the controller's queue and calls `block` on the main queue: never when no node answers; once with
  // none when the folder is gone; once with the images, and, when they were not loaded before, a second time once
  // the node reports loaded (waiting at most kSecondDeliveryTimeoutSeconds).
  void imagesOfDir(const std::string& path, LoadBlock block);
  KyTreeBaseNode::Ptr updateCurrentDir(const std::string& path);
  void deleteOtherPath(const std::string& path);
  void removeOtherPath() {}

  static constexpr double kSecondDeliveryTimeoutSeconds = 5.0;
  platform::OperationQueue& loadImagesQueue() { return *loadImagesQueue_; }

 private:
  KyTreeController();
  NodeList treeSourceLocked();
  std::vector<KyTreeBaseNode::Ptr> answersLocked(const std::string& path, bool skipOthers);
  KyTreeBaseNode::Ptr removeFavorPathLocked(const std::string& path);

  std::recursive_mutex treeMu_;  // guards every node of the tree and the members below
  NodeList treeSource_;
  bool built_ = false;
  std::map<std::string, std::shared_ptr<KyTreeDirectoryNode>> favorDic_;
  std::shared_ptr<KyTreeAlbumCategoryNode> albumNode_;
  std::shared_ptr<KyTreeFavorCategoryNode> favorateNode_;
  std::shared_ptr<KyTreeCategoryNode> photoCatNode_, customNode_, otherNode_;
  std::unique_ptr<platform::OperationQueue> loadImagesQueue_;
};
