#pragma once
// Facts about the machine and the process for crash records and requests, and the reporter's time texts.
// Linux mapping: the hardware model and architecture come from uname, the OS version from the kernel release with
// the distribution's VERSION_ID as its build, memory from /proc/meminfo, processor load from /proc/stat, process
// names from /proc/<pid>/comm. A desktop is never reported as jailbroken.
// Class operations only; safe from any thread (getCpuUsage keeps its previous counters unlocked, as a sample).
#include <cstdint>
#include <string>

class FenlowDeviceUtil {
 public:
  static std::string generateUUID();  // random, upper-case hex with hyphens
  static std::string model();         // e.g. "x86_64"
  static float getOSVerFloat();       // kernel major.minor, e.g. 6.1
  static std::string getOSVersion();  // "%d.%d.%d(%s)": kernel version and get_sys_buildver
  static std::string get_sys_buildver();

  static std::int64_t getTimeOfTodayStart();  // local midnight, ms since 1970
  static std::string getFullTimeFileStrBy(double seconds);  // "2021-03-03-14-05-09", local time
  static std::string getFullTimeMsStr();                    // "2021-03-03 14:05:09.042 +0800", now
  static std::string getFullTimeMsStrBy(std::int64_t ms);   // the same for a given moment
  static std::string getFullTimeStrBy(double seconds);      // "2021-03-03 14:05:09"
  static std::string getDayTimeStr();                       // today, "2021-03-03"
  static std::string getDayTimeStrBy(double seconds);

  // Byte counts; -1 when the figure cannot be read.
  static float getFreeSpace();   // free blocks of "/" (reserved ones included)
  static float getTotalSpace();  // size of the file system holding the home folder
  static float getFreeMemory();
  static float getTotalMemory();
  static float getFreeSDCard();  // "/User" as getFreeSpace; -1 where it does not exist (always, here)
  static std::string getCPUArchName();
  // Busy share of processor ticks since the previous call, in percent; -1 when /proc/stat cannot be read.
  static float getCpuUsage();
  static bool isReet() { return isJailBrokenDevice(); }
  static bool isJailBrokenDevice() { return false; }

  static std::string getProcessName();        // the executable's file name; empty when unknown
  static std::string getParentProcessName();  // empty when unknown
  static std::int64_t getProcessId();
  static std::int64_t getParentProcessId();
};
