/*
 * Records nested timings as one flat vector of nodes per frame and prints them as an indented
 * tree. A node is appended when its block begins, so parents precede their children and each node
 * stores its parent's index. While a block runs, its start time waits on mStack and mCurrentNode
 * names the innermost open node; EndBlock moves both back together. Printing relies on the append
 * order to rebuild the nesting without recursion.
 */
#include "Velk/DNN/Base/Profiler.h"

#include <chrono>
#include <sstream>

#include "Velk/DNN/Base/Logging.h"

namespace velk::NProfiling {

CProfiler::CProfiler(bool enabled) : mEnabled(enabled) {}

CProfiler& CProfiler::GetInstance() {
  static CProfiler profiler(true);
  return profiler;
}

// With the initial origin 0 and 1/1 time base this is plain steady-clock seconds: a reading of
// 2500000 gives 0.0025.
double CProfiler::NowSeconds() {
  mLastReading = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  return static_cast<double>(mLastReading - mOrigin) * mTimebaseNumer / mTimebaseDenom * 1e-9;
}

void CProfiler::Reset() {
  if (!mEnabled) return;
  mStack.clear();
  mCurrentFrameIdx = -1;
  mCurrentNode = 0;
}

void CProfiler::BeginFrame(uint64_t expectedBlocks) {
  if (!mEnabled) return;
  if (!mStack.empty()) {
    VELK_LOG_ERROR << "[Profiler] Misuse of CProfiler, did you forget to call EndFrame() "
                   << "before calling BeginFrame() again?";
    EndFrame();
    VELK_ASSERT(mStack.empty());
  }
  ++mCurrentFrameIdx;
  VELK_ASSERT(mCurrentFrameIdx >= 0);
  while (static_cast<int32_t>(mVecFrames.size()) <= mCurrentFrameIdx) mVecFrames.emplace_back();
  auto& nodes = mVecFrames[mCurrentFrameIdx];
  nodes.reserve(expectedBlocks + 1);
  if (nodes.empty()) nodes.emplace_back();
  // Drops the nodes of an earlier use of this slot after a Reset while keeping the vector's
  // capacity.
  nodes.resize(1);
  nodes[0].name = "FrameRoot";
  nodes[0].flops = 0;
  nodes[0].parent = 0;
  nodes[0].time = NowSeconds();
  mCurrentNode = 0;
}

void CProfiler::BeginBlock(const std::string& name, int64_t flops) {
  if (!mEnabled) return;
  if (mCurrentFrameIdx < 0 || mCurrentFrameIdx >= static_cast<int32_t>(mVecFrames.size())) {
    VELK_LOG_ERROR << "[Profiler] Misuse of CProfiler, did you forget to call BeginFrame() "
                   << "before calling BeginBlock()?";
    BeginFrame(0);
    VELK_ASSERT(mCurrentFrameIdx >= 0 && mCurrentFrameIdx < static_cast<int>(mVecFrames.size()));
  }
  auto& nodes = mVecFrames[mCurrentFrameIdx];
  nodes.push_back(Node{name, flops, 0.0, mCurrentNode});
  mCurrentNode = static_cast<int64_t>(nodes.size()) - 1;
  // The clock is read after the node is appended, so growth of the vector is charged to the
  // enclosing block and not to this one.
  mStack.push_back(StackEntry{NowSeconds(), mCurrentNode});
}

void CProfiler::EndBlock() {
  if (!mEnabled) return;
  if (mStack.empty()) {
    VELK_LOG_ERROR << "[Profiler] Misuse of CProfiler, seems you are calling EndBlock() "
                   << "more times than BeginBlock()?";
    return;
  }
  const double elapsed = NowSeconds() - mStack.back().start;
  VELK_ASSERT(mCurrentFrameIdx >= 0);
  auto& vecNodes = mVecFrames[mCurrentFrameIdx];
  VELK_ASSERT(vecNodes.size() > 1);
  vecNodes[mCurrentNode].time = elapsed;
  mCurrentNode = vecNodes[mCurrentNode].parent;
  mStack.pop_back();
}

void CProfiler::EndFrame() {
  if (!mEnabled) return;
  if (!mStack.empty()) {
    VELK_LOG_ERROR << "[Profiler] Misuse of CProfiler, seems you did not call EndBlock() "
                   << "the same number of times as BeginBlock()?";
    while (!mStack.empty()) EndBlock();
  }
  VELK_ASSERT_MSG(mCurrentFrameIdx >= 0 && mCurrentFrameIdx < static_cast<int>(mVecFrames.size()),
                  "Did you forget to call BeginFrame() before calling EndFrame()?");
  auto& root = mVecFrames[mCurrentFrameIdx][0];
  root.time = NowSeconds() - root.time;
}

void CProfiler::LogResultForFrame(uint64_t frameIdx) {
  if (!mEnabled) return;
  if (!mStack.empty()) {
    VELK_LOG_ERROR << "[Profiler] Misuse of CProfiler(), seems you forget to call "
                   << "EndFrame() before calling LogResultForFrame()?";
    EndFrame();
  }
  VELK_ASSERT(frameIdx < mVecFrames.size());
  // A copy, because the loop below subtracts children's times from their parents; the recorded
  // frame stays intact and can be logged again.
  std::vector<Node> nodes = mVecFrames[frameIdx];
  const size_t numNodes = nodes.size();
  VELK_ASSERT(numNodes > 0);

  auto logLine = [](const std::string& text) { VELK_LOG_INFO << text; };
  auto format = [](auto&&... parts) {
    std::ostringstream s;
    s.precision(5);
    (s << ... << parts);
    return s.str();
  };
  auto indent = [](int64_t d) { return std::string(static_cast<size_t>(d > 0 ? d : 0) * 4, ' '); };
  // Prints what is left of a node's time once its children are subtracted, at the children's
  // indent; a negative rest shows as 0.
  auto closing = [&](int64_t u, int64_t d) {
    const double remaining = nodes[u].time > 0 ? nodes[u].time : 0.0;
    logLine(format(indent(d), "[ - : ", remaining * 1000, "ms]"));
  };

  logLine(format("Frame #", frameIdx, ", Total: ", nodes[0].time * 1000, "ms"));
  logLine("{");
  // u is the node whose children are being printed, t the last node printed, d the indent of the
  // next line. With A of 6 ms holding B of 2 ms, the lines are A 6 ms, B 2 ms, then a remainder of
  // 4 ms for A.
  int64_t u = 0, t = 0, d = 1;
  for (size_t o = 1; o < numNodes; ++o) {
    while (nodes[o].parent != u) {
      // u equals t only when the node just printed has no children, so a leaf gets no remainder
      // line.
      if (u != t) closing(u, d);
      u = nodes[u].parent;
      --d;
    }
    nodes[u].time -= nodes[o].time;
    std::string line = format(indent(d), "[", nodes[o].name, ": ", nodes[o].time * 1000, "ms");
    if (nodes[o].flops > 0) {
      // Millions of operations per millisecond equal GFLOP/s: 2e9 operations in 500 ms give 2000 /
      // 500 = 4.
      line += format("\t(", static_cast<double>(nodes[o].flops) / 1e6 / (nodes[o].time * 1000), " GFLOPs/s)");
    }
    line += "]";
    logLine(line);
    t = static_cast<int64_t>(o);
    u = t;
    ++d;
  }
  while (u != 0) {
    if (u != t) closing(u, d);
    u = nodes[u].parent;
    --d;
  }
  logLine("}");
}

}  // namespace velk::NProfiling
