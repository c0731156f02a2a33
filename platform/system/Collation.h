#pragma once
// How names and texts are compared for people, through ICU collation. Safe from any thread: collators are made once
// per thread and kept.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The file-name order of the desktop's file manager: numbers inside names compare by value ("img2" before "img10"),
// case and width do not count ("Img1.JPG" equals "img1.jpg", full-width "ＩＭＧ" equals "IMG"), composed and
// decomposed forms are equal, accents count, and punctuation counts ("a-b" differs from "ab").
// Returns -1, 0 or 1. Locale-independent: the order does not change with the user's language.
int compareFileNames(std::string_view a, std::string_view b);

// A byte string whose plain order (memcmp, std::string's <) is compareFileNames' order: for sorting many names,
// each key made once.
std::string fileNameSortKey(std::string_view name);
// Appends fileNameSortKey(name) to `keys` and returns its length: many keys in one buffer.
std::size_t appendFileNameSortKey(std::string_view name, std::string& keys);

// The user's language order for general texts (all differences count, accents before case): -1, 0 or 1.
int localizedCompare(std::string_view a, std::string_view b);

// True when `needle` occurs in `haystack` ignoring case and diacritics ("Éte" is found in "summer ete"); an empty
// needle is found everywhere. Widths and composition forms are compared after normalisation (NFKC-insensitive).
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

// The canonical composed form (NFC) of a UTF-8 text: a decomposed "é" (e + U+0301) becomes the single "é", so
// canonically equal texts compare equal byte for byte. Text that is not valid UTF-8 is returned unchanged.
std::string normalizedNFC(std::string_view text);

}  // namespace platform
