// WebP through libwebp: still images with the decoder's own scaling (it averages, so a scaled decode is a good
// thumbnail in one step), animations through the demux library's frame compositor. The "ICCP" chunk, when
// present, is applied to the rows.

#include <cstring>

#include "platform/imageio/WebpLibrary.h"
#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/ColorProfile.h"

namespace platform::imageio {
namespace {

// Decodes a still WebP, or one composed frame of an animated one, to RGBA rows, and reports frame
// counts and durations. decodeWebp checks the header, gets the ICC transform through the demuxer
// and then takes either the animation decoder or the plain decoder; both paths end in feedRows,
// which drives the RowSink. The libwebp objects are released by hand, and the pixel buffers belong
// to them, so rows are delivered before the release.
std::unique_ptr<ColorTransform> iccTransform(Bytes in) {
  if (webpLibrary() == nullptr) return nullptr;
  WebPData data{in.data, in.size};
  WebPDemuxer* demux = webp().WebPDemux(&data);
  if (demux == nullptr) return nullptr;
  std::unique_ptr<ColorTransform> t;
  WebPChunkIterator chunk;
  if ((webp().WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 &&
      webp().WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    t = ColorTransform::create(chunk.chunk.bytes, chunk.chunk.size, ColorTransform::Input::RGBA);
    webp().WebPDemuxReleaseChunkIterator(&chunk);
  }
  webp().WebPDemuxDelete(demux);
  return t;
}

// transform may be null, and then the sink gets pointers into the decoder's own buffer. Rows are
// stepped by stride, which may exceed w * 4. A refusal by the sink returns nothing and sets no
// failure text.
std::optional<Bitmap> feedRows(const std::uint8_t* rgba, int w, int h, int stride, bool alpha,
                               const ColorTransform* transform, RowSink& sink) {
  if (!sink.begin(w, h, alpha)) return std::nullopt;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * stride;
    if (transform != nullptr) {
      transform->apply(src, row.data(), w);
      sink.row(y, row.data());
    } else {
      sink.row(y, src);
    }
  }
  return sink.finish();
}

}  // namespace

// Reads the container without decoding pixels. If the library or the demuxer is unavailable, the
// facts keep their defaults.
AnimationFacts webpAnimation(Bytes in) {
  AnimationFacts facts;
  std::string why;
  if (webpLibrary(&why) == nullptr) return facts;
  WebPData data{in.data, in.size};
  WebPDemuxer* demux = webp().WebPDemux(&data);
  if (demux == nullptr) return facts;
  const std::uint32_t count = webp().WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
  facts.frames = count > 0 ? count : 1;
  WebPIterator it;
  // Frame numbers start at 1 in the demux library, while decodeWebp counts from 0.
  if (webp().WebPDemuxGetFrame(demux, 1, &it)) {
    do {
      // Milliseconds to seconds: 40 becomes 0.04.
      facts.durations.push_back(it.duration / 1000.0);
    } while (webp().WebPDemuxNextFrame(&it));
    webp().WebPDemuxReleaseIterator(&it);
  }
  // Keeps one duration per reported frame: missing entries are padded with zero and surplus ones
  // cut.
  facts.durations.resize(facts.frames, 0.0);
  webp().WebPDemuxDelete(demux);
  return facts;
}

// index counts from 0. minimum affects still images only; an animation frame comes out at full
// canvas size.
std::optional<Bitmap> decodeWebp(Bytes in, std::size_t index, PixelSize minimum, RowSink& sink, std::string& failure) {
  std::string why;
  if (webpLibrary(&why) == nullptr) {
    failure = "WebP: " + why;
    return std::nullopt;
  }
  WebPBitstreamFeatures features;
  if (webp().WebPGetFeatures(in.data, in.size, &features) != VP8_STATUS_OK || features.width <= 0 ||
      features.height <= 0 ||
      std::uint64_t(features.width) * std::uint64_t(features.height) > kMaxBitmapPixels) {
    failure = "WebP: no readable header";
    return std::nullopt;
  }
  const auto transform = iccTransform(in);
  if (features.has_animation) {
    WebPAnimDecoderOptions options;
    webp().WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{in.data, in.size};
    WebPAnimDecoder* dec = webp().WebPAnimDecoderNew(&data, &options);
    if (dec == nullptr) {
      failure = "WebP: damaged animation";
      return std::nullopt;
    }
    WebPAnimInfo info;
    webp().WebPAnimDecoderGetInfo(dec, &info);
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    std::optional<Bitmap> out;
    // A frame may build on the canvas left by earlier ones, so all of them are decoded in turn:
    // index 3 takes four calls to WebPAnimDecoderGetNext.
    for (std::size_t i = 0; i <= index; ++i) {
      if (!webp().WebPAnimDecoderHasMoreFrames(dec) || !webp().WebPAnimDecoderGetNext(dec, &frame, &timestamp)) {
        frame = nullptr;
        break;
      }
    }
    if (frame != nullptr) {
      const int w = static_cast<int>(info.canvas_width), h = static_cast<int>(info.canvas_height);
      // frame points into memory of the decoder, so its rows are fed before the decoder is
      // deleted. The canvas is tightly packed, hence a stride of w * 4.
      out = feedRows(frame, w, h, w * 4, true, transform.get(), sink);
    } else {
      failure = "WebP: no such frame or damaged";
    }
    webp().WebPAnimDecoderDelete(dec);
    return out;
  }
  if (index != 0) {
    failure = "WebP: no such frame";
    return std::nullopt;
  }
  WebPDecoderConfig config;
  if (!webp().WebPInitDecoderConfig(&config)) return std::nullopt;
  config.output.colorspace = MODE_RGBA;
  // Scales to exactly the minimum, so its proportions become those of the output: 1600x1200 with a
  // minimum of 400x300 gives 400x300. A zero side means no scaling.
  if (minimum.width > 0 && minimum.height > 0 && (minimum.width < features.width || minimum.height < features.height)) {
    config.options.use_scaling = 1;
    config.options.scaled_width = minimum.width;
    config.options.scaled_height = minimum.height;
  }
  if (webp().WebPDecode(in.data, in.size, &config) != VP8_STATUS_OK) {
    webp().WebPFreeDecBuffer(&config.output);
    failure = "WebP: damaged";
    return std::nullopt;
  }
  const WebPRGBABuffer& rgba = config.output.u.RGBA;
  // The width and height come from the output buffer, not from features, because scaling may have
  // changed them.
  auto out = feedRows(rgba.rgba, config.output.width, config.output.height, rgba.stride, features.has_alpha != 0,
                      transform.get(), sink);
  webp().WebPFreeDecBuffer(&config.output);
  return out;
}

}  // namespace platform::imageio
