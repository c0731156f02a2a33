/*
 * Sniffs the content type, then passes the bytes or the path with that type to one of the Exiv2
 * module's functions. Calls on bytes build their input in dataInput, the one on a path builds its
 * own, and all of them run through withExiv2, which supplies the function table and logs the
 * reported reason. Content that is not an image and a missing module end in the same empty result,
 * so a caller cannot tell the two apart.
 */
#include "platform/imageio/EmbeddedPreview.h"

#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Exiv2Module.h"
#include "platform/imageio/internal/Sniff.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

void logExiv2(const std::string& why) {
  if (why.empty()) return;
  Log::shared().log(kLogFlagDebug, "embedded preview: " + why, __FILE__, __func__, __LINE__);
}

// The bytes as Exiv2's input; nothing when they are not an image (Exiv2 is then not asked).
std::optional<imageio::Exiv2Input> dataInput(const Data& data) {
  const FileType type = imageio::sniffType(data.data(), data.size());
  if (!type.isImage()) return std::nullopt;
  imageio::Exiv2Input input;
  // A pointer into the caller's Data, not a copy, so `data` has to outlive the Exiv2 call made
  // with this input.
  input.bytes = data.data();
  input.size = data.size();
  input.type = type.identifier();
  return input;
}

// Runs `call` with the Exiv2 module's functions and logs what it reports; `fallback` without the module.
template <class Result, class Call>
Result withExiv2(Result fallback, Call&& call) {
  std::string why;
  const imageio::Exiv2Functions* exiv2 = imageio::exiv2();
  if (exiv2 == nullptr) return fallback;
  Result result = call(*exiv2, &why);
  // Logged whatever the result is; a call that reported nothing leaves `why` empty and writes no
  // line.
  logExiv2(why);
  return result;
}

}  // namespace

std::vector<EmbeddedPreviewInfo> EmbeddedPreview::list(const Data& data) {
  const auto input = dataInput(data);
  if (!input) return {};
  return withExiv2(std::vector<EmbeddedPreviewInfo>(),
                   [&](const imageio::Exiv2Functions& f, std::string* why) { return f.listPreviews(*input, why); });
}

std::vector<EmbeddedPreviewInfo> EmbeddedPreview::listAtPath(const std::filesystem::path& path) {
  auto reader = imageio::ByteReader::openFile(path, nullptr);
  const FileType type = reader ? imageio::sniffType(*reader) : FileType();
  // The type is known by now, so the reader is let go before Exiv2 gets the path.
  reader.reset();
  if (!type.isImage()) return {};
  imageio::Exiv2Input input;
  input.path = path;
  input.type = type.identifier();
  return withExiv2(std::vector<EmbeddedPreviewInfo>(),
                   [&](const imageio::Exiv2Functions& f, std::string* why) { return f.listPreviews(input, why); });
}

std::optional<Data> EmbeddedPreview::extract(const Data& data, std::size_t index, bool withFileMetadata) {
  const auto input = dataInput(data);
  if (!input) return std::nullopt;
  return withExiv2(std::optional<Data>(), [&](const imageio::Exiv2Functions& f, std::string* why) {
    return f.extractPreview(*input, index, withFileMetadata, why);
  });
}

std::optional<EmbeddedPreview::SizeAndOrientation> EmbeddedPreview::exiv2SizeAndOrientation(const Data& data) {
  const auto input = dataInput(data);
  if (!input) return std::nullopt;
  return withExiv2(std::optional<SizeAndOrientation>(), [&](const imageio::Exiv2Functions& f, std::string* why) {
    return f.sizeAndOrientation(*input, why);
  });
}

}  // namespace platform
