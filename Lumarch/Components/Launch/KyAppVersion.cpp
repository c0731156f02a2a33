#include "Lumarch/Components/Launch/KyAppVersion.h"

#include <cctype>
#include <vector>

#include "platform/data/UserDefaults.h"

namespace KyAppVersion {
namespace {

struct VersionPart {
  unsigned long long number = 0;
  std::string tail;  // what follows the digits, e.g. "b2" of "3b2"
};

std::vector<VersionPart> parts(std::string_view version) {
  std::vector<VersionPart> out;
  std::size_t start = 0;
  while (start <= version.size()) {
    std::size_t dot = version.find('.', start);
    if (dot == std::string_view::npos) dot = version.size();
    std::string_view piece = version.substr(start, dot - start);
    VersionPart part;
    std::size_t i = 0;
    while (i < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i]))) {
      // Saturate rather than wrap on absurdly long numbers.
      const unsigned digit = static_cast<unsigned>(piece[i] - '0');
      part.number = part.number > (~0ULL - digit) / 10 ? ~0ULL : part.number * 10 + digit;
      ++i;
    }
    part.tail = std::string(piece.substr(i));
    out.push_back(std::move(part));
    start = dot + 1;
  }
  while (!out.empty() && out.back().number == 0 && out.back().tail.empty()) out.pop_back();
  return out;
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
  const auto pa = parts(a);
  const auto pb = parts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const VersionPart x = i < pa.size() ? pa[i] : VersionPart{};
    const VersionPart y = i < pb.size() ? pb[i] : VersionPart{};
    if (x.number != y.number) return x.number < y.number ? -1 : 1;
    if (x.tail != y.tail) return x.tail < y.tail ? -1 : 1;
  }
  return 0;
}

void update(platform::UserDefaults& defaults, const std::string& current) {
  const std::string recorded = defaults.stringForKey(kVersionKey).value_or("");
  if (!recorded.empty() && compare(recorded, current) >= 0) {
    defaults.setBool(false, kFirstRunAfterInstallKey);
  } else {
    (void)defaults.setObject(platform::Value(recorded.empty() ? std::string("0") : recorded), kVersionBeforeInstallKey);
    defaults.setBool(true, kFirstRunAfterInstallKey);
    (void)defaults.setObject(platform::Value(current), kVersionKey);
  }
  // No synchronize(): the store writes the change on its own thread moments later (and at exit), rather than
  // making the launch wait for the file and its flush to the disk before the first window is shown.
}

}  // namespace KyAppVersion
