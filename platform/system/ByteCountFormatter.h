#pragma once
// Byte counts written for people the way the desktop writes file sizes: decimal units (1 KB = 1000 bytes), KB
// without decimals, MB with one, GB and above with two, trailing zeros dropped ("1 MB", "1.2 MB", "1.23 GB"),
// counts under 1000 in bytes ("1 字节", "999 字节") and 0 as "零 KB". The words are the program's own, which are
// Chinese whatever the locale (an English locale must not put "Zero KB" into a Chinese sentence); only the number
// follows the locale's digits and separators. Safe from any thread.
#include <cstdint>
#include <string>

namespace platform {

// `locale`: an ICU locale id; empty: the process default.
std::string formatByteCount(std::int64_t bytes, const std::string& locale = {});

}  // namespace platform
