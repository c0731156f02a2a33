#pragma once
// The operation base of the workflows: an operation that, when its work is done, calls its block once with
// itself and then forgets the block. Derived operations do their work in main() and end with callBlock().
//
// KyImageModelsOperation is the kind whose result is a list of image records (the videos, long videos and large
// images gatherings of the organising pages derive from it).
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Operation.h"

class KyImageItemModel;

class KyWorkOperation : public platform::Operation {
 public:
  using Block = std::function<void(const std::shared_ptr<KyWorkOperation>& operation)>;

  Block block() const;
  void setBlock(Block block);

 protected:
  // Calls the block (when set) with this operation, on the calling thread, and clears it: at most once.
  void callBlock();

 private:
  mutable std::mutex blockMu_;  // guards block_
  Block block_;
};

class KyImageModelsOperation : public KyWorkOperation {
 public:
  // The records built by main(); empty before it ran.
  virtual std::vector<std::shared_ptr<KyImageItemModel>> imageModels() const = 0;
};
