/*
 * Keeps an operation's block under blockMu_ and runs it outside that lock, so the block may call
 * setBlock().
 */
#include "Lumarch/Components/FileSystem/Operations/KyWorkOperation.h"

KyWorkOperation::Block KyWorkOperation::block() const {
  std::lock_guard<std::mutex> lock(blockMu_);
  return block_;
}

void KyWorkOperation::setBlock(Block block) {
  std::lock_guard<std::mutex> lock(blockMu_);
  block_ = std::move(block);
}

void KyWorkOperation::callBlock() {
  Block block;
  {
    std::lock_guard<std::mutex> lock(blockMu_);
    // Leaves block_ empty, so a second callBlock() finds nothing to run.
    block.swap(block_);
  }
  if (block) block(std::static_pointer_cast<KyWorkOperation>(shared_from_this()));
}
