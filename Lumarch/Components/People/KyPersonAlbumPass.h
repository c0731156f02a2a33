#pragma once
// The near-duplicate pass of a person album: walks the candidates in order, keeps each one taken and drops every
// one of the next 32 still waiting that the similarity test finds similar to it (a dropped one is never compared
// again). Cancelling stops the pass: the caller then hands over and saves nothing.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class KyPersonAlbumPass {
 public:
  static constexpr std::size_t kWindow = 32;
  using Similar = std::function<bool(const std::string&, const std::string&)>;
  using Progress = std::function<void(double percent)>;  // 0 to 100, reaching 100 at the end

  // The kept paths in candidate order; nothing when cancelled (checked before every comparison).
  static std::optional<std::vector<std::string>> dropNearDuplicates(const std::vector<std::string>& candidates,
                                                                    const Similar& similar,
                                                                    const std::atomic<bool>& cancelled,
                                                                    const Progress& progress = {});
  // The same with the SIFT test.
  static std::optional<std::vector<std::string>> dropNearDuplicates(const std::vector<std::string>& candidates,
                                                                    const std::atomic<bool>& cancelled,
                                                                    const Progress& progress = {});
};
