#pragma once
// The order in which the desktop's file manager lists names: numbers by value (img2 before img10), case and width
// ignored, composed and decomposed forms equal, punctuation significant. The viewer orders a folder's images by it.
// Stateless; safe from any thread.
#include <string>
#include <string_view>
#include <vector>

class KyFileNamesSort {
 public:
  KyFileNamesSort() = delete;

  // -1, 0 or 1. Names of any length are compared whole.
  static int compareLikeFinder(std::string_view a, std::string_view b);
  // The same; -1 when either name is null.
  static int compareLikeFinder(const std::string* a, const std::string* b);
  // Sorts `names` in place by compareLikeFinder (stable) and returns a copy of the result.
  static std::vector<std::string> sortLikeFinder(std::vector<std::string>& names);
};
