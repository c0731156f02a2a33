#pragma once
// UTF-8 helpers of the reporter. Counting is by code points (the reporter's "characters"); invalid bytes count as
// one character each, so no input makes these read past the end.
#include <cstddef>
#include <string>

namespace fenlow {

// Every function here is pure and safe from any thread.
bool isValidUtf8(const std::string& s);
std::size_t utf8Length(const std::string& s);
std::string utf8Prefix(const std::string& s, std::size_t chars);  // the first `chars` characters
std::string utf8Suffix(const std::string& s, std::size_t chars);  // the last `chars` characters
// Drops ASCII whitespace at both ends.
std::string trimWhitespace(const std::string& s);
// printf into a string.
std::string formatString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fenlow
