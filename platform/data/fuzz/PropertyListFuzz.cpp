// libFuzzer target over the readers of stored and received documents: property lists in either form, then keyed
// archives read securely (every plain class allowed) and, as the program reads its own stores, not securely. What
// reads must write back and read again. Seeds: fuzz/corpus and testdata/keyed-archives.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/data/Coding.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/PropertyList.h"

namespace {

std::size_t gAccepted = 0;  // inputs that read as a property list (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Small limits keep each run short; the limits themselves are what is under test at the edges.
  const platform::PlistLimits limits{.maxInputBytes = 1u << 20, .maxDepth = 64};
  if (auto value = platform::PropertyList::read(bytes, nullptr, nullptr, limits)) {
    ++gAccepted;
    for (auto format : {platform::PlistFormat::Binary, platform::PlistFormat::Xml}) {
      if (auto written = platform::PropertyList::write(*value, format)) {
        auto again = platform::PropertyList::read(*written);
        if (!again) __builtin_trap();  // what was written must read back
      }
    }
  }
  using platform::ArchiveClass;
  static const platform::ClassSet plain{ArchiveClass::kString, ArchiveClass::kNumber, ArchiveClass::kData,
                                         ArchiveClass::kDate,   ArchiveClass::kUrl,    ArchiveClass::kArray,
                                         ArchiveClass::kDictionary};
  (void)platform::KeyedUnarchiver::unarchivedObjectOfClasses(bytes, plain);
  (void)platform::KeyedUnarchiver::unarchiveObject(bytes);
  platform::KeyedUnarchiver coder(bytes);
  if (!coder.failed()) {
    (void)coder.decodeObjectOfClasses("root", plain);
    (void)coder.decodeInt64("root");
    (void)coder.decodeString("root");
  }
  return 0;
}
