// The labeller of libBrelanSDK, built as the module lib/halcyra/libhalcyra-labels.so (KyImageLabellerModule.h).
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include <BImageLabel.h>

#include "Lumarch/Components/ImageLabel/KyImageLabellerModule.h"
#include "platform/imageio/Bitmap.h"

namespace {

class LibraryLabeller final : public KyImageLabeller {
 public:
  explicit LibraryLabeller(KyImageLabellerReport report) : report_(report) {}

  int init(const std::string& modelPath) override { return label_.Init(modelPath, 1); }

  std::optional<std::vector<KyImageLabel>> apply(const platform::Bitmap& picture) override {
    if (picture.isNull() || picture.pixels.size() < picture.bytesPerRow() * static_cast<std::size_t>(picture.height))
      return std::nullopt;
    bsdk::ImageLabelRequest request;
    try {
      request.image = SimpleImage<unsigned char>(picture.height, picture.width, 4, 1);
    } catch (const std::exception& e) {  // a size the buffer cannot hold
      if (report_) {
        const std::string message = "label buffer " + std::to_string(picture.width) + "x" +
                                    std::to_string(picture.height) + ": " + e.what();
        report_(message.c_str());
      }
      return std::nullopt;
    }
    // Blue, green, red and an unused byte, as a picture drawn into a cleared buffer with the alpha byte skipped:
    // transparent parts come out black, and no byte of the buffer is left as it was allocated.
    unsigned char* out = request.image.Data();
    std::memset(out, 0, static_cast<std::size_t>(request.image.Step()) * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
      unsigned char* row = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(request.image.Step());
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t* p = picture.pixel(x, y);
        const unsigned a = picture.hasAlpha ? p[3] : 255u;
        row[x * 4 + 0] = static_cast<unsigned char>((p[2] * a + 127) / 255);
        row[x * 4 + 1] = static_cast<unsigned char>((p[1] * a + 127) / 255);
        row[x * 4 + 2] = static_cast<unsigned char>((p[0] * a + 127) / 255);
      }
    }
    request.topK = 3;
    std::vector<bsdk::ImageLabelCategoryPair> pairs;
    std::vector<float> features;
    bsdk::NetElapsedTime times;
    if (label_.Apply(request, pairs, features, times) != 0) return std::nullopt;
    std::vector<KyImageLabel> labels;
    labels.reserve(pairs.size());
    for (const auto& pair : pairs) labels.push_back({pair.label, static_cast<double>(pair.score)});
    return labels;
  }

 private:
  const KyImageLabellerReport report_;
  bsdk::BImageLabel label_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) KyImageLabeller* halcyra_image_labeller_create(
    KyImageLabellerReport report) {
  return new (std::nothrow) LibraryLabeller(report);
}
