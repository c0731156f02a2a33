/*
 * The front path of a queue is kept and tested against the paths behind it, and the survivors,
 * still in order, form the queue for the next round. The shorter overload only supplies the SIFT
 * comparison.
 */
#include "Lumarch/Components/People/KyPersonAlbumPass.h"

#include <algorithm>
#include <deque>

#include "Lumarch/Components/ImageSimilarity/KySIFT.h"

std::optional<std::vector<std::string>> KyPersonAlbumPass::dropNearDuplicates(
    const std::vector<std::string>& candidates, const Similar& similar, const std::atomic<bool>& cancelled,
    const Progress& progress) {
  std::deque<std::string> waiting(candidates.begin(), candidates.end());
  std::vector<std::string> kept;
  const double total = static_cast<double>(candidates.size());
  while (!waiting.empty()) {
    if (cancelled.load()) return std::nullopt;
    std::string r = std::move(waiting.front());
    waiting.pop_front();
    const std::size_t window = std::min(kWindow, waiting.size());
    std::vector<bool> drop(window, false);
    for (std::size_t i = 0; i < window; ++i) {
      if (cancelled.load()) return std::nullopt;
      drop[i] = similar(r, waiting[i]);
    }
    // Dropped paths leave the queue here, so the next kept path's window is filled from those that
    // survived and can reach further down the candidates.
    std::deque<std::string> rest;
    for (std::size_t i = 0; i < waiting.size(); ++i)
      if (i >= window || !drop[i]) rest.push_back(std::move(waiting[i]));
    waiting.swap(rest);
    kept.push_back(std::move(r));
    // Dropped paths count as done: with 4 candidates and one dropped in the first round, 2 still
    // wait and 50 is reported.
    if (progress && total > 0) progress(100.0 * (total - static_cast<double>(waiting.size())) / total);
  }
  // Catches a cancel raised during the last round, when the queue is already empty and the loop
  // does not check again.
  if (cancelled.load()) return std::nullopt;
  if (progress) progress(100.0);
  return kept;
}

std::optional<std::vector<std::string>> KyPersonAlbumPass::dropNearDuplicates(
    const std::vector<std::string>& candidates, const std::atomic<bool>& cancelled, const Progress& progress) {
  return dropNearDuplicates(candidates, &KySIFT::isImageFilePathSimilarWithImagePath, cancelled, progress);
}
