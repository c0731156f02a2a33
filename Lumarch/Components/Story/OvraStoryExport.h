#pragma once
// A story rendered off-line into an MPEG-4 movie, frame by frame as fast as the encoders take it: the player's
// export. It runs on the render thread as one block over an OvraExportSource (the player's template player and
// canvases), writes a hidden temporary file beside the target through OvraMediaWriter and moves it into place only
// when every frame is written. It reports through a handler, always called on the main queue, and the build delegate:
//
//   state 1 progress  (nil, story duration, current time)  on the first written frame and every 10th after it
//   state 2 finished  (target path, duration, duration)     once, at success
//   state 3 cancelled (nil, 0, 0)                           once, after a cancel
//   state 4 error     (nil, 0, 0)                           once: the target already exists (left untouched), the
//                                                           folder or temporary file cannot be made, the writer
//                                                           cannot start, a frame cannot be written, the file
//                                                           cannot be finished or moved into place, or the
//                                                           temporary file cannot be removed after a cancel
//
// Nothing existing is ever replaced or removed: the target is checked first and the move refuses to replace
// something that appeared meanwhile. The output canvases are closed on every path.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/Story/OvraMediaWriter.h"

// The player's build delegate (held unretained; sent whenever set).
class OvraAnimationBuildDelegate {
 public:
  virtual ~OvraAnimationBuildDelegate() = default;
  virtual void onAnimationBuildProgress(float currentTime, float duration) = 0;  // main queue, every frame
  virtual void onAnimationBuildFinish(const std::string& path) = 0;              // render thread, at once
  virtual void onAnimationBuildError() = 0;                                      // main queue
  virtual void onAnimationBuildCancel() = 0;                                     // main queue
};

// (state, path or nothing, a, b): see above.
using OvraBuildHandler =
    std::function<void(std::int32_t state, const std::optional<std::string>& path, float a, float b)>;

// What an export drives, on the render thread with the player's context current.
class OvraExportSource {
 public:
  virtual ~OvraExportSource() = default;
  // The template player's facts.
  virtual int renderWidth() = 0;
  virtual int renderHeight() = 0;
  virtual int frameRate() = 0;
  virtual tag_OvraAudioFormat audioFormat() = 0;
  virtual float duration() = 0;
  virtual float currentTime() = 0;
  // Pauses live play when its frame timer runs.
  virtual void pauseLivePlay() = 0;
  // Opens the codec canvas at the output size and the drawer that stretches the story canvas onto it.
  virtual bool openOutput(int width, int height) = 0;
  virtual void closeOutput() = 0;
  virtual void seek(float seconds) = 0;
  virtual void setOfflineMode(bool offline) = 0;
  // The template player's audio buffer (taken once; valid while the player lives).
  virtual const std::int16_t* audioData() = 0;
  // Renders the next frame into the story canvas and draws it onto the codec canvas; false at the story's end.
  // `audioFrames` receives the number of audio frames mixed for it.
  virtual bool renderNextFrame(int* audioFrames) = 0;
  // A copy of the codec canvas's BGRA pixels; null: no picture this pass.
  virtual std::unique_ptr<OvraPixelBuffer> outputPixels() = 0;
  // Puts the template player back for live play after an export.
  virtual void positionForLivePlay() = 0;
};

struct OvraExportSize {
  int width = 0;
  int height = 0;
};

class OvraStoryExport {
 public:
  struct Job {
    std::string target;
    OvraBuildHandler handler;                                       // may be empty
    const std::atomic<OvraAnimationBuildDelegate*>* delegate = nullptr;  // may be null
    std::atomic<bool>* buildTarget = nullptr;                       // set while the export runs; cleared to cancel
    std::function<void(std::function<void()>)> postToMain;        // empty: the main dispatch queue
    std::function<std::unique_ptr<OvraMediaWriter>()> makeWriter;  // empty: a new OvraMediaWriter
  };

  // The movie size: the render size scaled so that its shorter side is about 720 (single-precision ratio, as the
  // player has always computed it: 1334 x 750 gives 1280 x 719).
  static OvraExportSize outputSize(int renderWidth, int renderHeight);
  // Marks an export running; false when one already runs (the caller then does nothing).
  static bool begin(std::atomic<bool>& buildTarget);
  // Stops a running export after its current frame; false when none runs.
  static bool cancel(std::atomic<bool>& buildTarget);

  // Runs the whole export (render thread). Clears `buildTarget` when it ends.
  static void run(OvraExportSource& source, const Job& job);
};
