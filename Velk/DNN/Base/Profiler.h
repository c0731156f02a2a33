#pragma once
// Times one inference: frames of nested named blocks with optional FLOP counts, logged as a tree in milliseconds.
// A disabled profiler ignores every call. Used by one thread at a time.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace velk::NProfiling {

// Owns its frames. Blocks nest inside a frame; every BeginBlock is matched by an EndBlock on the same thread.
// Misuse is logged and repaired rather than fatal: a block outside a frame opens one, EndFrame closes the blocks
// left open, an extra EndBlock is ignored. Times come from the steady clock. Frames are kept (one per BeginFrame)
// until Reset, which starts over at frame 0 and reuses their storage, so a long-lived enabled profiler is reset
// by its owner between runs.
class CProfiler {
 public:
  struct Node {
    // `flops` is the count given to BeginBlock (0: none); `parent` the index of the enclosing node, node 0 being
    // the frame's root.
    std::string name;
    int64_t flops = 0;
    double time = 0.0;  // start time while the root's frame runs, duration afterwards
    int64_t parent = 0;
  };

  explicit CProfiler(bool enabled);
  // Process-wide enabled instance; the engine itself does not use it. Not guarded: one thread uses it at a time.
  static CProfiler& GetInstance();

  bool IsEnabled() const { return mEnabled; }
  // Starts the next frame, reusing its storage after a Reset; `expectedBlocks` only reserves room. An open frame
  // is closed first, with an error line.
  void BeginFrame(uint64_t expectedBlocks);
  // Closes the blocks left open (with an error line) and times the root. Requires: some frame was begun (else a
  // debug assertion).
  void EndFrame();
  // The block nests inside the innermost open one; outside any frame a frame is opened for it.
  void BeginBlock(const std::string& name, int64_t flops);
  void EndBlock();
  // Logs the frame's block tree at info level: each block's own time, the time of a parent not covered by its
  // children, and GFLOP/s where a FLOP count was given. Requires: frameIdx < Frames().size().
  void LogResultForFrame(uint64_t frameIdx);
  // Rewinds to before frame 0; the frames' storage is kept for reuse, and Frames() still shows it until frames
  // are begun again.
  void Reset();

  // Every frame's nodes (the profiler's own storage, changed by the next frame or block; references into it do
  // not survive that); the index of the frame being recorded, -1 before the first.
  const std::vector<std::vector<Node>>& Frames() const { return mVecFrames; }
  int32_t CurrentFrameIndex() const { return mCurrentFrameIdx; }

 private:
  struct StackEntry {
    double start;
    int64_t node;
  };
  double NowSeconds();

  // Readings are steady-clock nanoseconds; the origin and time base scale them to seconds.
  uint64_t mOrigin = 0;
  uint64_t mLastReading = 0;
  uint32_t mTimebaseNumer = 1;
  uint32_t mTimebaseDenom = 1;
  std::deque<StackEntry> mStack;
  std::vector<std::vector<Node>> mVecFrames;
  int32_t mCurrentFrameIdx = -1;
  int64_t mCurrentNode = 0;
  const bool mEnabled;
};

}  // namespace velk::NProfiling
