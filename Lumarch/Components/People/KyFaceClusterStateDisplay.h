#pragma once
// What the people page shows above its grid for the face analysis: the progress box, the done box, the empty box,
// the scanning animation, the pause/resume title, the texts and the grid's top offset, computed from the client's
// state and counts; and the texts of each progress tick. The page applies the result to its widgets.
//
// States: 0 never ran, 2 analysing, 3 paused, 4 done; other values leave the display as it was.
#include <cstdint>
#include <optional>
#include <string>

struct KyFaceClusterStateInput {
  std::int64_t state = 0;
  bool isPending = false;
  bool isLoading = false;  // the file-system model still loads
  std::int64_t persons = 0;
  std::int64_t totalImages = 0;
  std::int64_t analysedImages = 0;
  bool familiarMode = false;
};

struct KyFaceClusterStateDisplay {
  bool progressBoxHidden = false;
  bool doneBoxHidden = true;
  std::optional<bool> emptyBoxHidden;     // unset: left as it is
  std::optional<bool> showAnimation;      // true show, false hide, unset leave
  std::optional<std::string> pauseResumeTitle;  // set: the button shows with this title
  std::optional<std::string> progressLabel;
  std::optional<std::string> descLabel;
  std::optional<std::string> doneDescLabel;
  std::optional<float> progressPercent;
  std::optional<double> gridTopOffset;
  bool startTick = false;
  bool leaveAsIs = false;  // an unknown state: nothing beyond stopping the tick

  static KyFaceClusterStateDisplay compute(const KyFaceClusterStateInput& in);
  // The state text: 0, 2, 3 ("analysed / total") and 4; empty for anything else.
  static std::string stringForState(const KyFaceClusterStateInput& in);
};

// One progress tick (every 100 ms) of the running analysis.
struct KyFaceClusterTick {
  std::string descLabel;
  bool hidePauseResume = false;
  float groupPercent = 0;
  std::optional<float> overallPercent;  // every 10th tick with a total
  std::optional<std::string> progressLabel;

  static constexpr std::int64_t kChunk = 25;
  static KyFaceClusterTick compute(std::int64_t tickCount, std::int64_t analysed, std::int64_t total);
};
