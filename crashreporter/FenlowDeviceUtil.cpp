#include "crashreporter/FenlowDeviceUtil.h"

#include <openssl/rand.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "crashreporter/FenlowLog.h"
#include "crashreporter/internal/FenlowClock.h"

namespace {

struct KernelVersion {
  int major = 0, minor = 0, patch = 0;
};

KernelVersion kernelVersion() {
  KernelVersion v;
  struct utsname u {};
  if (uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &v.major, &v.minor, &v.patch);
  return v;
}

std::string readFirstLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

struct tm localTm(std::time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm;
}

float meminfoBytes(const char* key) {
  std::ifstream f("/proc/meminfo");
  std::string name;
  long long kb = 0;
  std::string unit;
  while (f >> name >> kb) {
    std::getline(f, unit);
    if (name == key) return static_cast<float>(kb) * 1024.0f;
  }
  return -1;
}

// Previous processor counters of getCpuUsage (user, system, idle, nice); a sample, deliberately unlocked.
unsigned gPrevTicks[4] = {0, 0, 0, 0};

}  // namespace

std::string FenlowDeviceUtil::generateUUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    for (auto& x : b) x = static_cast<unsigned char>(std::rand());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return format("%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3],
                b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::string FenlowDeviceUtil::model() {
  struct utsname u {};
  return uname(&u) == 0 ? u.machine : "";
}

float FenlowDeviceUtil::getOSVerFloat() {
  static const float cached = [] {
    const KernelVersion v = kernelVersion();
    return std::strtof(format("%d.%d", v.major, v.minor).c_str(), nullptr);
  }();
  return cached;
}

std::string FenlowDeviceUtil::getOSVersion() {
  const KernelVersion v = kernelVersion();
  return format("%d.%d.%d(", v.major, v.minor, v.patch) + get_sys_buildver() + ")";
}

std::string FenlowDeviceUtil::get_sys_buildver() {
  std::ifstream f("/etc/os-release");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    std::string v = line.substr(11);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  return "";
}

std::int64_t FenlowDeviceUtil::getTimeOfTodayStart() {
  const std::time_t now = static_cast<std::time_t>(fenlow::nowMs() / 1000);
  struct tm tm = localTm(now);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

std::string FenlowDeviceUtil::getFullTimeFileStrBy(double seconds) {
  const struct tm tm = localTm(static_cast<std::time_t>(std::floor(seconds)));
  return format("%d-%02d-%02d-%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
}

std::string FenlowDeviceUtil::getFullTimeMsStr() { return getFullTimeMsStrBy(fenlow::nowMs()); }

std::string FenlowDeviceUtil::getFullTimeMsStrBy(std::int64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  const struct tm tm = localTm(secs);
  const long minutesEast = tm.tm_gmtoff / 60;
  const long zone = minutesEast / 60 * 100 + minutesEast % 60;
  return format("%d-%02d-%02d %02d:%02d:%02d.%03d %+05ld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000), zone);
}

std::string FenlowDeviceUtil::getFullTimeStrBy(double seconds) {
  const struct tm tm = localTm(static_cast<std::time_t>(std::floor(seconds)));
  return format("%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
}

std::string FenlowDeviceUtil::getDayTimeStr() { return getDayTimeStrBy(fenlow::nowSeconds()); }

std::string FenlowDeviceUtil::getDayTimeStrBy(double seconds) {
  const struct tm tm = localTm(static_cast<std::time_t>(std::floor(seconds)));
  return format("%d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

float FenlowDeviceUtil::getFreeSpace() {
  struct statvfs s {};
  if (statvfs("/", &s) != 0) return -1;
  return static_cast<float>(s.f_bsize) * static_cast<float>(s.f_bfree);
}

float FenlowDeviceUtil::getTotalSpace() {
  const char* home = std::getenv("HOME");
  struct statvfs s {};
  if (!home || statvfs(home, &s) != 0) return -1;
  return static_cast<float>(s.f_frsize) * static_cast<float>(s.f_blocks);
}

float FenlowDeviceUtil::getFreeMemory() { return meminfoBytes("MemFree:"); }
float FenlowDeviceUtil::getTotalMemory() { return meminfoBytes("MemTotal:"); }

float FenlowDeviceUtil::getFreeSDCard() {
  struct statvfs s {};
  if (access("/User", F_OK) != 0 || statvfs("/User", &s) != 0) return -1;
  return static_cast<float>(s.f_bsize) * static_cast<float>(s.f_bfree);
}

std::string FenlowDeviceUtil::getCPUArchName() { return model(); }

float FenlowDeviceUtil::getCpuUsage() {
  std::istringstream line(readFirstLine("/proc/stat"));
  std::string cpu;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0;
  if (!(line >> cpu >> user >> nice >> system >> idle) || cpu != "cpu") {
    fenlow::logLine(fenlow::LogKind::Plain, "Failed to fetch vm statistics");
    return -1;
  }
  const unsigned cur[4] = {static_cast<unsigned>(user), static_cast<unsigned>(system), static_cast<unsigned>(idle),
                           static_cast<unsigned>(nice)};
  const unsigned busy = (cur[0] - gPrevTicks[0]) + (cur[1] - gPrevTicks[1]);
  const unsigned total = busy + (cur[2] - gPrevTicks[2]) + (cur[3] - gPrevTicks[3]);
  for (int i = 0; i < 4; ++i) gPrevTicks[i] = cur[i];
  return static_cast<float>(busy) / static_cast<float>(total) * 100.0f;
}

std::string FenlowDeviceUtil::getProcessName() {
  // The executable's file name: it names the process's own image in the image list (comm is cut at 15).
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    const std::string path(exe, static_cast<size_t>(n));
    return path.substr(path.rfind('/') + 1);
  }
  return readFirstLine("/proc/self/comm");
}

std::string FenlowDeviceUtil::getParentProcessName() {
  return readFirstLine("/proc/" + std::to_string(getppid()) + "/comm");
}

std::int64_t FenlowDeviceUtil::getProcessId() { return getpid(); }
std::int64_t FenlowDeviceUtil::getParentProcessId() { return getppid(); }
