#pragma once
// Gathers the images the sidebar tree already holds for a folder, as an operation of a workflow. Nothing in the
// application makes one at present.
//
// The lookup is the sidebar tree's (its node for the path, among the Photos-library nodes for a path ending in
// "photoslibrary", else among the common folders); the tree installs it with setImagesFetcher(). The fetcher
// answers at once on the calling thread, so the operation calls its block inside its own main().
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyWorkOperation.h"

class KyFileSystemItem;

class KyLoadImagesOperation : public KyWorkOperation {
 public:
  using ImageList = std::vector<std::shared_ptr<KyFileSystemItem>>;
  // Calls `completion` at once with the tree node's images, or nothing when no node matches the path.
  using ImagesFetcher =
      std::function<void(const std::string& path, const std::function<void(const std::optional<ImageList>&)>& completion)>;

  // Installs the tree's lookup (process-wide; null removes it: every path then matches no node).
  static void setImagesFetcher(ImagesFetcher fetcher);

  // A null path (nothing) calls the block at once in main().
  explicit KyLoadImagesOperation(std::optional<std::string> path);

  const std::optional<std::string>& path() const { return path_; }
  // A copy of the images found; nothing when the folder is unknown to the tree or holds none.
  std::optional<ImageList> imagesPathList() const;

  void main() override;

 private:
  const std::optional<std::string> path_;
  mutable std::mutex mu_;  // guards imagesPathList_
  std::optional<ImageList> imagesPathList_;
};
