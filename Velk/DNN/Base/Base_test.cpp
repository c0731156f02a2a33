// Base services: console logging, shared memory blocks, streams, half precision, the FP guard and the profiler.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Base/Profiler.h"
#include "Velk/DNN/Base/RefCntMem.h"
#include "Velk/DNN/Base/Stream.h"
#include "Velk/DNN/Base/SystemInfo.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

std::string Written(int32_t level, const std::string& text, const char* term) {
  if (term)
    setenv("TERM", term, 1);
  else
    unsetenv("TERM");
  std::ostringstream os;
  NLogging::CStdStreamLogger logger(level, &os);
  logger.Write(text.c_str(), true);
  return os.str();
}

TEST(Logging, TextsBecomeTaggedLinesOfAtMost999Characters) {
  const std::string c999(999, 'x'), c1000(1000, 'y');
  struct Row {
    std::string text, expected;
  } rows[] = {
      {c999 + "\n", "[WARNING] " + c999 + "\n"},
      {c1000, "[WARNING] " + std::string(999, 'y') + "\n[WARNING] y\n"},
      {"a\n\nb", "[WARNING] a\n[WARNING] \n[WARNING] b\n"},
      {"a\n", "[WARNING] a\n"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(Written(2, r.text, nullptr), r.expected) << r.text.substr(0, 10);
  EXPECT_EQ(Written(2, "hi", "xterm-256color"), "\x1b[1;33m[WARNING] hi\n\x1b[0m");
  EXPECT_EQ(Written(3, "hi", "vt100"), "[ERROR  ] hi\n");
  EXPECT_EQ(Written(3, "", "linux"), "\x1b[1;31m\x1b[0m");
}

TEST(Logging, MessagesEndWithTheirSourceWhenGivenOne) {
  LogCapture log;
  { NLogging::CLogMessage(NLogging::GetLogger(3), "file.cpp", 12).Stream() << "bad"; }
  { NLogging::CLogMessage(NLogging::GetLogger(1)).Stream() << "plain"; }
  { NLogging::CLogMessage(nullptr).Stream() << "dropped"; }
  EXPECT_EQ(log.lines, (std::vector<std::string>{"bad at file.cpp (12)", "plain"}));
}

TEST(RefCntMem, AllocatesAlignedSharedBlocks) {
  NMemory::RefCntMem a;
  ASSERT_TRUE(a.Allocate(100, 1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Data()) % 8, 0u);
  EXPECT_EQ(a.GetRefCount(), 1);
  ASSERT_TRUE(a.Allocate(100, 64));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Data()) % 64, 0u);
  {
    NMemory::RefCntMem b = a;
    EXPECT_EQ(a.GetRefCount(), 2);
    NMemory::RefCntMem view;
    EXPECT_FALSE(view.ShareRange(a, 10, 0));
    EXPECT_FALSE(view.ShareRange(a, 90, 20));
    ASSERT_TRUE(view.ShareRange(a, 10, 20));
    EXPECT_EQ(view.Data(), a.Data() + 10);
    EXPECT_EQ(a.GetRefCount(), 3);
    NMemory::RefCntMem& same = view;
    view = same;  // self-assignment keeps the share
    EXPECT_EQ(a.GetRefCount(), 3);
  }
  EXPECT_EQ(a.GetRefCount(), 1);
  uint8_t* before = a.Data();
  ASSERT_TRUE(a.Reserve(50, 8));
  EXPECT_EQ(a.Data(), before);
  EXPECT_EQ(a.Size(), 100u);
  ASSERT_TRUE(a.Reserve(200, 8));
  EXPECT_EQ(a.Size(), 200u);
  NMemory::RefCntMem empty;
  EXPECT_EQ(empty.GetRefCount(), -1);
}

TEST(RefCntMemDeathTest, AlignmentMustBeAPowerOfTwo) {
  NMemory::RefCntMem a;
  // The report goes to standard output; the process must end.
  EXPECT_DEATH(a.Allocate(10, 48), "");
}

TEST(Streams, ShortReadsReportWhatCame) {
  NMemory::RefCntMem block;
  ASSERT_TRUE(block.Allocate(10, 8));
  for (int i = 0; i < 10; ++i) block.Data()[i] = static_cast<uint8_t>(i);
  NStream::CSequentialInputMem in;
  ASSERT_TRUE(in.Open(block));
  uint8_t buf[16];
  uint64_t got = 0;
  EXPECT_TRUE(in.Read(buf, 4, got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(in.BytesLeft(), 6u);
  EXPECT_FALSE(in.Read(buf, 8, got));
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(buf[5], 9);
  EXPECT_FALSE(in.Read(buf, 1, got));
  EXPECT_EQ(got, 0u);
  NStream::CSequentialInputMem in2;
  ASSERT_TRUE(in2.Open(block));
  EXPECT_FALSE(in2.Skip(20));
  EXPECT_EQ(in2.BytesLeft(), 0u);

  const auto path = std::filesystem::temp_directory_path() / "velk_stream_test.bin";
  {
    NStream::CSequentialOutputFile out;
    ASSERT_TRUE(out.Open(path.c_str()));
    ASSERT_TRUE(out.Write("abc", 3));
  }
  NStream::CSequentialInputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_EQ(file.BytesLeft(), 3u);
  EXPECT_FALSE(file.Read(buf, 5, got));
  EXPECT_EQ(got, 3u);
  EXPECT_FALSE(file.Read(buf, 1, got));
  std::filesystem::remove(path);
  NStream::CSequentialInputFile missing;
  EXPECT_FALSE(missing.Open("/nonexistent/velk"));
  EXPECT_FALSE(missing.Read(buf, 1, got));
}

TEST(HalfPrecision, ConvertsWithTiesToEven) {
  auto pow2 = [](int e) { return std::ldexp(1.0f, e); };
  const float nan = std::nanf("");
  struct Row {
    float f;
    uint16_t h;
  } rows[] = {
      {1.0f, 0x3C00},           {65504.0f, 0x7BFF},       {65519.0f, 0x7BFF},       {65520.0f, 0x7C00},
      {65536.0f, 0x7C00},       {INFINITY, 0x7C00},       {-0.0f, 0x8000},          {pow2(-24), 0x0001},
      {pow2(-25), 0x0000},      {1.5f * pow2(-25), 0x0001}, {pow2(-26), 0x0000},   {1 + pow2(-11), 0x3C00},
      {1 + 3 * pow2(-11), 0x3C02}, {pow2(-25) * (1 + pow2(-23)), 0x0000},
  };
  for (const auto& r : rows) EXPECT_EQ(FloatToHalf(r.f), r.h) << r.f;
  EXPECT_EQ(FloatToHalf(nan) & 0x7C00, 0x7C00);
  uint32_t bits = 0x7F800001;  // NaN whose top ten mantissa bits are zero
  float tiny;
  std::memcpy(&tiny, &bits, 4);
  EXPECT_EQ(FloatToHalf(tiny), 0x7C01);
  EXPECT_EQ(HalfToFloat(0x0001), pow2(-24));
  EXPECT_EQ(HalfToFloat(0x03FF), 1023 * pow2(-24));
  EXPECT_EQ(HalfToFloat(0x0400), pow2(-14));
  EXPECT_EQ(HalfToFloat(0x7C00), INFINITY);
  EXPECT_EQ(DoubleToHalf(65520.0), 0x7C00);
  EXPECT_EQ(DoubleToHalf(65519.99), 0x7BFF);
  for (uint32_t h = 0; h < 0x10000; ++h) {
    ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(h))), h);
    ASSERT_EQ(DoubleToHalf(HalfToDouble(static_cast<uint16_t>(h))), h);
  }
}

TEST(SystemInfo, GuardAndModuleDir) {
  EXPECT_EQ(&GetSystemInfo(), &GetSystemInfo());
  EXPECT_GE(GetSystemInfo().cpuCount, 1);
  EXPECT_EQ(GetModuleDir(), "./");
  SetModuleDir("/tmp/x");
  EXPECT_EQ(GetModuleDir(), "/tmp/x");
  SetModuleDir("");
  EXPECT_EQ(GetModuleDir(), "./");

  std::fesetround(FE_DOWNWARD);
  std::feraiseexcept(FE_INEXACT);
  const FpEnvGuard saved = FpEnvGuard::Capture();
  FpEnvGuard g = saved;
  g.SetKeepExceptionsFlag(false);
  g.Apply();
  EXPECT_EQ(std::fetestexcept(FE_INEXACT), 0);
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  std::fesetround(FE_TONEAREST);
  saved.Apply();
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  std::fesetround(FE_TONEAREST);
}

TEST(Profiler, LogsATreeOfBlocks) {
  LogCapture log;
  NProfiling::CProfiler p(true);
  p.BeginFrame(0);
  p.BeginBlock("A", 0);
  p.BeginBlock("B", 2000000000);
  p.EndBlock();
  p.BeginBlock("C", 0);
  p.EndBlock();
  p.EndBlock();
  p.EndFrame();
  p.LogResultForFrame(0);
  ASSERT_EQ(log.lines.size(), 7u) << log.All();
  EXPECT_EQ(log.lines[0].rfind("Frame #0, Total: ", 0), 0u);
  EXPECT_EQ(log.lines[1], "{");
  EXPECT_EQ(log.lines[2].rfind("    [A: ", 0), 0u);
  EXPECT_EQ(log.lines[3].rfind("        [B: ", 0), 0u);
  EXPECT_NE(log.lines[3].find(" GFLOPs/s)]"), std::string::npos);
  EXPECT_EQ(log.lines[4].rfind("        [C: ", 0), 0u);
  EXPECT_EQ(log.lines[5].rfind("        [ - : ", 0), 0u);
  EXPECT_EQ(log.lines[6], "}");

  log.lines.clear();
  p.Reset();
  p.EndBlock();
  EXPECT_TRUE(log.Contains("[Profiler] Misuse of CProfiler, seems you are calling EndBlock() more times"));
  p.BeginBlock("late", 0);
  EXPECT_TRUE(log.Contains("did you forget to call BeginFrame() before calling BeginBlock()?"));
  EXPECT_EQ(p.CurrentFrameIndex(), 0);

  log.lines.clear();
  NProfiling::CProfiler off(false);
  off.BeginBlock("x", 0);
  off.EndBlock();
  off.EndFrame();
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace velk::testing
