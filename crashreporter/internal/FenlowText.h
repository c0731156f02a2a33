#pragma once
// UTF-8 helpers of the reporter. Counting is by code points (the reporter's "characters"); invalid bytes count as
// one character each, so no input makes these read past the end.
#include <cstddef>
#include <string>

namespace fenlow {

bool isValidUtf8(const std::string& s);
std::size_t utf8Length(const std::string& s);
std::string utf8Prefix(const std::string& s, std::size_t chars);  // the first `chars` characters
std::string utf8Suffix(const std::string& s, std::size_t chars);  // the last `chars` characters
std::string trimWhitespace(const std::string& s);
// `s` with every mention of the folder `home` (an absolute path; "/" or empty: none) written as "~": the folder
// itself and paths inside it ("/home/al/Pictures" becomes "~/Pictures"), never a longer name that starts the same
// ("/home/alice") or the same letters inside another path ("/mnt/home/al").
std::string withHomeAsTilde(const std::string& s, const std::string& home);
std::string formatString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fenlow
