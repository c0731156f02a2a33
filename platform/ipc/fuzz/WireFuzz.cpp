// libFuzzer target: arbitrary bytes as a socket stream (frames) and as invocation archives, decoded against a
// protocol with object, collection and reply arguments. Nothing may crash, hang or allocate past the caps.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ipc/Wire.h"

namespace {

const platform::ipc::Interface& fuzzInterface() {
  using platform::ArchiveClass;
  using platform::ClassSet;
  static const platform::ipc::Interface i = [] {
    platform::ipc::Interface f("Fuzz");
    f.addMethod("a:", {ClassSet{ArchiveClass::kNumber}});
    f.addMethod("b:c:", {ClassSet{ArchiveClass::kArray, ArchiveClass::kString}, ClassSet{ArchiveClass::kDictionary}});
    f.addMethod("d:reply:", {ClassSet{ArchiveClass::kData}}, std::vector<ClassSet>{ClassSet{ArchiveClass::kNumber}});
    return f;
  }();
  return i;
}

std::size_t gAccepted = 0;  // inputs that held an invocation the interface accepts (the replay checks its seeds do)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  static const std::vector<platform::ClassSet> replyClasses{platform::ClassSet{platform::ArchiveClass::kNumber}};
  auto lookup = [](std::uint64_t id) { return id == 1 ? &replyClasses : nullptr; };

  bool decoded = false;
  // As one invocation archive.
  decoded |= platform::ipc::decodeInvocation(bytes, fuzzInterface(), lookup).has_value();

  // As a stream of frames, fed in two pieces, with a small cap.
  platform::ipc::FrameDecoder decoder(1 << 16);
  const std::size_t half = size / 2;
  decoder.append(bytes.first(half));
  while (auto body = decoder.next()) decoded |= platform::ipc::decodeInvocation(*body, fuzzInterface(), lookup).has_value();
  decoder.append(bytes.subspan(half));
  while (auto body = decoder.next()) decoded |= platform::ipc::decodeInvocation(*body, fuzzInterface(), lookup).has_value();
  if (decoded) ++gAccepted;
  return 0;
}
