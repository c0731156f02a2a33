#include "Lumarch/Components/Tree/KyTreeController.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/Tree/KyTreePath.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/Trash.h"

namespace fs = std::filesystem;

namespace {
void onMainQueue(std::function<void()> block) {
  if (platform::DispatchQueue::isMainQueueCurrent())
    block();
  else
    platform::DispatchQueue::main().async(std::move(block));
}

// Moves the item to the user's Trash; a failure is only logged (the folder stays where it was).
void trash(const std::string& path) {
  platform::Error error;
  if (!platform::Trash().trashItem(path, &error))
    KyLogDebug("cannot trash %s: %s", path.c_str(), error.description().c_str());
}
}  // namespace

std::shared_ptr<KyTreeController> KyTreeController::create() {
  return std::shared_ptr<KyTreeController>(new KyTreeController());
}

KyTreeController::KyTreeController() : loadImagesQueue_(std::make_unique<platform::OperationQueue>()) {
  KyLogDebug("%s", __func__);
}

KyTreeController::~KyTreeController() {
  loadImagesQueue_->cancelAllOperations();
  // A load holding the last reference for a moment destroys the controller on its own queue: waiting there would
  // wait for itself. Its loads see the controller gone and end without it.
  if (platform::OperationQueue::currentQueue() != loadImagesQueue_.get())
    loadImagesQueue_->waitUntilAllOperationsAreFinished();
}

KyTreeController::NodeList KyTreeController::treeSource() {
  std::lock_guard lock(treeMu_);
  return treeSourceLocked();
}

KyTreeController::NodeList KyTreeController::treeSourceLocked() {
  if (built_) return treeSource_;
  built_ = true;
  albumNode_ = std::make_shared<KyTreeAlbumCategoryNode>();
  albumNode_->childrens();
  treeSource_.push_back(albumNode_);
  favorateNode_ = std::make_shared<KyTreeFavorCategoryNode>();
  favorateNode_->childrens();
  treeSource_.push_back(favorateNode_);
  if (!KyTreeServices::settings().isStoreVersion()) {
    photoCatNode_ = KyTreeCategoryNode::initWithType(0);
    treeSource_.push_back(photoCatNode_);
  }
  customNode_ = KyTreeCategoryNode::initWithType(1);
  treeSource_.push_back(customNode_);
  otherNode_ = KyTreeCategoryNode::initWithType(3);
  return treeSource_;
}

std::vector<KyTreeBaseNode::Ptr> KyTreeController::answersLocked(const std::string& path, bool skipOthers) {
  std::vector<KyTreeBaseNode::Ptr> out;
  for (const auto& category : treeSourceLocked()) {
    if (skipOthers && category == otherNode_) continue;
    if (const auto children = category->childrens())
      for (const auto& child : *children)
        if (auto found = child->findDirectory(path)) out.push_back(found);
  }
  return out;
}

std::optional<KyTreeController::NodeList> KyTreeController::nodesForPath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  auto out = answersLocked(path, false);
  KyLogDebug("%s %s", __func__, path.c_str());
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<KyTreeController::NodeList> KyTreeController::loadedNodesForPath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  auto out = answersLocked(path, true);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<KyTreeController::NodeList> KyTreeController::parentNodesForPath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  NodeList out;
  for (const auto& node : answersLocked(path, false))
    if (auto parent = node->parent()) out.push_back(parent);
  if (out.empty()) return std::nullopt;
  return out;
}

KyTreeBaseNode::Ptr KyTreeController::shortestNodeForPath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  KyTreeBaseNode::Ptr best;
  std::size_t bestLength = 0;
  for (const auto& node : answersLocked(path, true)) {
    const std::size_t length = node->fullPath().value_or(std::string()).size();
    if (!best || length > bestLength) {
      best = node;
      bestLength = length;
    }
  }
  return best;
}

std::optional<KyTreeController::NodeList> KyTreeController::updateNodesForPath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  auto nodes = answersLocked(path, false);
  for (const auto& node : nodes) {
    KyLogDebug("%s %s", __func__, node->title().value_or("").c_str());
    node->updateDirectory();
  }
  if (nodes.empty()) return std::nullopt;
  return nodes;
}

std::optional<KyTreeController::NodeList> KyTreeController::updateCustomWithDirectory(const std::string& path) {
  std::lock_guard lock(treeMu_);
  KyLogDebug("%s %s", __func__, path.c_str());
  const std::string local = LumarchPath::localPath(path);
  NodeList out;
  for (const auto& category : treeSourceLocked()) {
    if (!std::dynamic_pointer_cast<KyTreeCategoryNode>(category)) continue;
    if (const auto children = category->childrens())
      for (const auto& child : *children)
        if (auto found = child->findDirectory(local)) {
          KyLogDebug("%s find node %s", __func__, found->title().value_or("").c_str());
          found->updateDirectory();
          out.push_back(found);
        }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<KyTreeController::Images> KyTreeController::imagesOfDir(const std::optional<std::string>& path,
                                                                       bool* exist) {
  if (!path) return std::nullopt;
  std::lock_guard lock(treeMu_);
  const auto nodes = answersLocked(*path, false);
  if (nodes.empty()) return std::nullopt;
  auto node = std::dynamic_pointer_cast<KyTreeChildNode>(nodes.front());
  if (!node) return std::nullopt;
  KyLogDebug("%s found %s", __func__, path->c_str());
  if (exist) *exist = node->isExist();
  auto images = node->images();
  KyLogDebug("%s count=%zu", __func__, images ? images->size() : 0);
  return images.value_or(Images{});
}

void KyTreeController::imagesOfDir(const std::string& path, LoadBlock block) {
  for (const auto& op : loadImagesQueue_->operations())
    if (!op->isExecuting()) op->cancel();
  std::weak_ptr<KyTreeController> weak = weak_from_this();
  // The controller is held only around the locked sections, never across the wait: a release meanwhile ends the
  // controller on the releasing thread, and the wait ends with it.
  loadImagesQueue_->addOperationWithBlock([weak, path, block = std::move(block)] {
    KyLogDebug("%s --------------is Main:%d--------------", path.c_str(), platform::DispatchQueue::isMainQueueCurrent());
    std::shared_ptr<KyTreeChildNode> node;
    bool wasLoaded = false;
    std::optional<Images> images;
    {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->treeMu_);
      const auto nodes = self->answersLocked(path, false);
      if (!nodes.empty()) node = std::dynamic_pointer_cast<KyTreeChildNode>(nodes.front());
      if (!node) return;  // no node answers: the block is never called
      KyLogDebug("found %s", path.c_str());
      if (!node->isExist()) {
        onMainQueue([block, path] { block(path, std::nullopt); });
        return;
      }
      wasLoaded = node->loaded();
      images = node->images();
    }
    onMainQueue([block, path, images] { block(path, images); });
    if (wasLoaded) return;
    // A list installed by updateDirectory() never sets the flag: the wait is bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSecondDeliveryTimeoutSeconds);
    for (;;) {
      {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->treeMu_);
        if (node->loaded()) {
          images = node->images();
          break;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    KyLogDebug("%s --------------return images second count = %zu", path.c_str(), images ? images->size() : 0);
    onMainQueue([block, path, images] { block(path, images); });
  });
}

std::vector<std::shared_ptr<KyTreeDirectoryNode>> KyTreeController::favorArrays() {
  std::lock_guard lock(treeMu_);
  treeSourceLocked();
  const auto favorites = KyTreeServices::settings().favorPaths();
  for (auto it = favorDic_.begin(); it != favorDic_.end();) {
    if (std::find(favorites.begin(), favorites.end(), it->first) == favorites.end())
      it = favorDic_.erase(it);
    else
      ++it;
  }
  for (const auto& p : favorites) {
    const std::string local = LumarchPath::localPath(p);
    if (!favorDic_.count(local)) favorDic_[local] = std::make_shared<KyTreeDirectoryNode>(local, customNode_);
  }
  std::vector<std::shared_ptr<KyTreeDirectoryNode>> out;
  for (const auto& [key, node] : favorDic_) out.push_back(node);
  const auto position = [&](const std::shared_ptr<KyTreeDirectoryNode>& n) {
    auto it = std::find(favorites.begin(), favorites.end(), n->absolutePath());
    return static_cast<std::size_t>(it - favorites.begin());
  };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return position(a) < position(b); });
  return out;
}

KyTreeBaseNode::Ptr KyTreeController::insertFavorPaths(const std::vector<std::string>& paths) {
  std::lock_guard lock(treeMu_);
  treeSourceLocked();
  auto& settings = KyTreeServices::settings();
  const auto stored = settings.favorPaths();
  std::vector<std::string> fresh;
  for (const auto& p : paths)
    if (std::find(stored.begin(), stored.end(), LumarchPath::localPath(p)) == stored.end()) fresh.push_back(p);
  if (fresh.empty()) return nullptr;
  settings.addFavorPaths(fresh);
  KyTreeServices::fsManager().monitor().reloadFSEventMonitor();
  auto children = customNode_->childrens().value_or(KyTreeBaseNode::List{});
  for (const auto& p : fresh) {
    const std::string local = LumarchPath::localPath(p);
    if (local.empty()) continue;
    auto node = std::make_shared<KyTreeDirectoryNode>(local, customNode_);
    favorDic_[local] = node;
    children.push_back(node);
  }
  customNode_->setChildrens(std::move(children));
  KyLogDebug("%s insert favor path count=%zu", __func__, fresh.size());
  return customNode_;
}

KyTreeBaseNode::Ptr KyTreeController::removeFavorPath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  return removeFavorPathLocked(path);
}

KyTreeBaseNode::Ptr KyTreeController::removeFavorPathLocked(const std::string& path) {
  treeSourceLocked();
  const std::string local = LumarchPath::localPath(path);
  KyTreeServices::settings().removeFavorPaths({local});
  auto children = customNode_->childrens();
  if (!children) return nullptr;
  for (auto it = children->begin(); it != children->end(); ++it) {
    if ((*it)->fullPath() == local) {
      KyLogDebug("%s remove favor path %s", __func__, local.c_str());
      children->erase(it);
      customNode_->setChildrens(std::move(children));
      return customNode_;
    }
  }
  return nullptr;
}

KyTreeBaseNode::Ptr KyTreeController::removeFavorPathNode(const KyTreeBaseNode::Ptr& node) {
  if (!node || !node->fullPath()) return nullptr;
  return removeFavorPath(LumarchPath::localPath(*node->fullPath()));
}

std::optional<KyTreeController::NodeList> KyTreeController::deleteFavorPath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  const std::string local = LumarchPath::localPath(path);
  removeFavorPathLocked(local);
  NodeList parents;
  for (const auto& node : answersLocked(local, false))
    if (auto parent = node->parent()) parents.push_back(parent);
  trash(path);
  KyLogDebug("%s file has deleted", __func__);
  for (const auto& p : parents) p->updateDirectory();
  if (parents.empty()) return std::nullopt;
  return parents;
}

KyTreeBaseNode::Ptr KyTreeController::updateCurrentDir(const std::string&) {
  std::lock_guard lock(treeMu_);
  treeSourceLocked();
  otherNode_->childrens();
  otherNode_->updateDirectory();
  if (std::find(treeSource_.begin(), treeSource_.end(), otherNode_) == treeSource_.end())
    treeSource_.push_back(otherNode_);
  return otherNode_;
}

void KyTreeController::deleteOtherPath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  treeSourceLocked();
  trash(path);
  KyLogDebug("%s file has deleted", __func__);
  otherNode_->setChildrens(KyTreeBaseNode::List{});
  treeSource_.erase(std::remove(treeSource_.begin(), treeSource_.end(), otherNode_), treeSource_.end());
}
