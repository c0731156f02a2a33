#pragma once
// Byte counts written for people the way the desktop writes file sizes: decimal units (1 KB = 1000 bytes), KB
// without decimals, MB with one, GB and above with two, trailing zeros dropped ("1 MB", "1.2 MB", "1.23 GB"),
// counts under 1000 in bytes ("1 byte", "999 bytes") and 0 as "Zero KB". The number is written in the locale's
// digits and separators; in Chinese the words are "字节" and "零 KB". Safe from any thread.
#include <cstdint>
#include <string>

namespace platform {

// `locale`: an ICU locale id; empty: the process default.
std::string formatByteCount(std::int64_t bytes, const std::string& locale = {});

}  // namespace platform
