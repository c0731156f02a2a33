#pragma once
// Text helpers of the net description parser: the tokenizer, the in-place trim and number reading that gives the
// same result under every locale.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

// Appends the pieces of `text` split at any byte of `delims` to `out` and returns 0; an empty text appends nothing.
// Each piece keeps at most its first 1023 bytes. `trim` (or `skip_empty`) trims every piece; `skip_empty` drops
// empty pieces. `quotes` keeps delimiters inside an apostrophe- or double-quote-delimited run; `strip_quotes`
// removes the enclosing quote characters. `double_byte` treats a GBK lead byte and its follower as one character.
int split_text(const char* text, std::vector<std::string>* out, const std::string& delims, bool trim,
               bool skip_empty, bool quotes, bool strip_quotes, bool double_byte);

// Trims `buf` (NUL-terminated) in place: blanks are `blank` and bytes below 0x20 (with `double_byte`, also the
// full-width space A1 A1). Returns the new length.
int trim_text(char* buf, char blank, bool double_byte);

bool is_quote_char(char c);
bool is_double_byte_lead(const char* p);

// atoi and atof semantics (leading blanks, optional sign, leading digits; other text reads as 0) in the "C"
// locale whatever the process locale is. Integers outside int32 clamp to its range.
int32_t parse_int(const std::string& token);
float parse_float(const std::string& token);

}  // namespace kelvo
