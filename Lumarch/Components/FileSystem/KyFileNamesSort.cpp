#include "Lumarch/Components/FileSystem/KyFileNamesSort.h"

#include <algorithm>

#include "platform/system/Collation.h"

int KyFileNamesSort::compareLikeFinder(std::string_view a, std::string_view b) {
  return platform::compareFileNames(a, b);
}

int KyFileNamesSort::compareLikeFinder(const std::string* a, const std::string* b) {
  if (a == nullptr || b == nullptr) return -1;
  return compareLikeFinder(std::string_view(*a), std::string_view(*b));
}

std::vector<std::string> KyFileNamesSort::sortLikeFinder(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::compareFileNames(a, b) < 0;
  });
  return names;
}
