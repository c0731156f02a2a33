#pragma once
// Host facts detected once, the floating-point environment guard of one execution, half-precision conversions,
// the folder for debug files and the CPU device tag. Safe from any thread except the module-directory setters.
#include <cstdint>
#include <string>

namespace velk {

enum EDeviceKind : int32_t { EDeviceKindCPU = 0 };
enum EResourceKind : int32_t { EResourceKindMemory = 0 };

enum CpuFeature : uint32_t {
  CpuFeatureMMX = 0x01,
  CpuFeatureSSE = 0x02,
  CpuFeatureSSE2 = 0x04,
  CpuFeatureSSE3 = 0x08,
  CpuFeatureAVX = 0x10,
  CpuFeatureAVX2 = 0x20,
  CpuFeatureFMA = 0x40,
};

// cpuCount is the processors configured in the machine (not those online, not the process's affinity). AVX, AVX2 and
// FMA count only when the processor says the system saves their registers (OSXSAVE); the XCR0 mask itself is not
// read.
struct SystemInfo {
  int32_t cpuCount = 1;
  uint32_t cpuFeatures = 0;
  uint64_t pageSize = 0;
  uint8_t littleEndian = 1;

  void Detect();
};

// Built once per process under a one-time initialisation; never changed afterwards.
const SystemInfo& GetSystemInfo();

// A floating-point environment to install on the calling thread. Not a scope guard: Apply changes the thread's
// environment for good and nothing restores the previous one. Capture takes the current rounding mode with
// exceptions cleared on Apply; roundingFlag is carried along but Apply does not read it.
class FpEnvGuard {
 public:
  static FpEnvGuard Capture();
  // Sets the rounding mode; with keepExceptions 0 also clears the exception flags and installs non-stop mode.
  void Apply() const;

  void SetRoundingMode(int32_t mode) { roundingMode = mode; }
  int32_t GetRoundingMode() const { return roundingMode; }
  void SetRoundingFlag(bool flag) { roundingFlag = flag ? 1 : 0; }
  bool GetRoundingFlag() const { return roundingFlag != 0; }
  void SetKeepExceptionsFlag(bool flag) { keepExceptions = flag ? 1 : 0; }
  bool GetKeepExceptionsFlag() const { return keepExceptions != 0; }

  int32_t roundingMode = 0;
  uint8_t roundingFlag = 0;
  uint8_t keepExceptions = 0;
};

// IEEE half conversions. Narrowing rounds to nearest, ties to even (for a subnormal result the bits shifted out
// are not kept, so a value a hair above a tie may round down); values beyond the half range become infinity; a
// NaN stays a NaN (its top payload bits kept). Widening is exact.
float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);
double HalfToDouble(uint16_t h);
uint16_t DoubleToHalf(double d);

// Folder that debug files are written into; "./" while unset. Not synchronised: set them before any thread reads
// them. The value is used as a path prefix as it is, so give it a trailing separator.
void SetModuleDir(const std::string& dir);
std::string GetModuleDir();
void SetModuleDir2(const std::string& dir);
std::string GetModuleDir2();

namespace NDevice {

template <EDeviceKind Kind>
class Device {
 public:
  virtual ~Device() = default;
};

// The one process-wide CPU device tag; it carries no state.
Device<EDeviceKindCPU>& GetCPUDevice();

}  // namespace NDevice
}  // namespace velk
