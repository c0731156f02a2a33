/*
 * Turns a file into a fitted preview: the file's type is sniffed from its content, then an image
 * goes through ImageReader and audiovisual content through an FFmpeg decode of its first video
 * frame. Both paths compute the target size with fitPixelSize on the upright dimensions, so a
 * rotated picture is fitted as it is shown. When neither gives a picture, the caller gets a drawn
 * icon if it asked for one, otherwise an error. FFmpeg is reached through a table of loaded
 * functions, and a missing library counts as having no frame.
 */
#include "platform/imageio/QuickLook.h"

#include <unistd.h>

#include <algorithm>

#include "platform/imageio/ImageReader.h"
#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Pixels.h"
#include "platform/imageio/internal/Sniff.h"
#include "platform/imageio/internal/VideoStreams.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

Error quickLookError(QuickLook::ErrorCode code, const std::string& message, const std::filesystem::path& path) {
  Error e(QuickLook::kErrorDomain, code, message);
  e.userInfo["path"] = path.string();
  return e;
}

// A decoder that never sees a picture within this many packets gives up (a damaged or audio-heavy file).
constexpr int kMaxPackets = 2000;

// Maps a clockwise display rotation to the EXIF orientation number that turns the stored pixels
// the same way; an angle other than 90, 180 or 270 counts as upright (1).
int orientationOfRotation(int cw) { return cw == 90 ? 6 : cw == 180 ? 3 : cw == 270 ? 8 : 1; }

// Decodes until the first picture comes out, then scales and rotates it. From the do block on, a
// failure leaves by break, so the one cleanup sequence at the end releases whatever was allocated
// so far; a plain return inside the block would leak.
std::optional<Bitmap> firstFrame(const std::filesystem::path& path, int maxWidth, int maxHeight) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), R_OK) != 0) return std::nullopt;
  const imageio::FFmpegFunctions* ffmpeg = imageio::ffmpeg();
  if (ffmpeg == nullptr) return std::nullopt;  // logged once by the loader
  const imageio::FFmpegFunctions& av = *ffmpeg;
  AVFormatContext* fmt = nullptr;
  if (av.avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return std::nullopt;
  std::optional<Bitmap> result;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av.av_packet_alloc();
  AVFrame* frame = av.av_frame_alloc();
  SwsContext* sws = nullptr;
  do {
    if (packet == nullptr || frame == nullptr) break;
    const AVStream* stream = imageio::firstVideoStream(fmt);
    // Some containers state no picture size up front. Probing reads packets to find it and may add
    // streams, so the stream is looked up again afterwards.
    if (stream == nullptr || stream->codecpar->width <= 0 || stream->codecpar->height <= 0) {
      if (av.avformat_find_stream_info(fmt, nullptr) < 0) break;
      stream = imageio::firstVideoStream(fmt);
      if (stream == nullptr) break;
    }
    const AVCodec* decoder = av.avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr) break;
    codec = av.avcodec_alloc_context3(decoder);
    if (codec == nullptr || av.avcodec_parameters_to_context(codec, stream->codecpar) < 0) break;
    // A single thread avoids the extra frames of delay that frame threading adds before the first
    // output.
    codec->thread_count = 1;
    if (av.avcodec_open2(codec, decoder, nullptr) < 0) break;
    bool got = false;
    // Packets of all streams count towards the limit, audio included. A decoder may need several
    // packets before it returns a picture, so a receive without a frame just moves on to the next
    // packet.
    for (int n = 0; n < kMaxPackets && !got; ++n) {
      const int rc = av.av_read_frame(fmt, packet);
      if (rc < 0) {
        // A short clip can end while its only picture is still buffered; the null packet makes the
        // decoder release it.
        av.avcodec_send_packet(codec, nullptr);  // end of file: drain what the decoder holds
        got = av.avcodec_receive_frame(codec, frame) == 0;
        break;
      }
      if (packet->stream_index == stream->index && av.avcodec_send_packet(codec, packet) >= 0) {
        got = av.avcodec_receive_frame(codec, frame) == 0;
      }
      // The packet is reused for the next read, so its data must be released on each turn, also
      // when it belonged to another stream.
      av.av_packet_unref(packet);
    }
    // The product is taken in 64 bits because two large int sides could overflow, and it is
    // checked before any scaling work starts.
    if (!got || frame->width <= 0 || frame->height <= 0 ||
        std::uint64_t(frame->width) * std::uint64_t(frame->height) > kMaxBitmapPixels) {
      break;
    }
    // Fit the picture as shown (rotation applied), then scale the stored frame to the matching stored size.
    const int rotation = imageio::rotationOf(av, stream);
    // Example: a 64 x 48 frame with rotation 90 is shown as 48 x 64, fits a 24 x 24 box as 18 x
    // 24, is therefore scaled to 24 x 18 as stored, and applyOrientation turns that into 18 x 24.
    const int o = orientationOfRotation(rotation);
    const PixelSize shown = imageio::orientedSize(frame->width, frame->height, o);
    const PixelSize fitted = fitPixelSize(shown.width, shown.height, maxWidth, maxHeight);
    const PixelSize stored = imageio::orientedSize(fitted.width, fitted.height, o);
    auto scaled = imageio::allocateBitmap(stored.width, stored.height);
    if (!scaled) break;
    sws = av.sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), stored.width,
                         stored.height, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr);
    if (sws == nullptr) break;
    // RGBA is a packed format: one plane with four bytes per pixel, so the other three planes stay
    // empty.
    std::uint8_t* dst[4] = {scaled->pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stored.width * 4, 0, 0, 0};
    if (av.sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) != stored.height) break;
    // Forces every alpha byte to opaque, whatever the scaler wrote there.
    for (std::size_t i = 3; i < scaled->pixels.size(); i += 4) scaled->pixels[i] = 255;
    result = imageio::applyOrientation(std::move(*scaled), o);
  } while (false);
  // These calls accept pointers that are still null, which is what an early break leaves behind.
  // The stream pointer used above belongs to fmt and ends with it.
  av.sws_freeContext(sws);
  av.av_frame_free(&frame);
  av.av_packet_free(&packet);
  av.avcodec_free_context(&codec);
  av.avformat_close_input(&fmt);
  return result;
}

}  // namespace

// Every failure, from a missing file to missing FFmpeg libraries, is reported with the same
// kErrorNoThumbnail code.
std::optional<Bitmap> QuickLook::videoFrame(const std::filesystem::path& path, int maxWidth, int maxHeight,
                                            Error* error) {
  auto frame = firstFrame(path, maxWidth, maxHeight);
  if (!frame && error != nullptr) *error = quickLookError(kErrorNoThumbnail, "no decodable video", path);
  return frame;
}

std::optional<Bitmap> QuickLook::thumbnail(const std::filesystem::path& path, int maxWidth, int maxHeight,
                                           const QuickLookOptions& options, Error* error) {
  Error openError;
  // Opened only to sniff the type, and closed again before a decoder opens the path itself. A file
  // that cannot be opened returns here, so it gets an error even when an icon was asked for.
  auto reader = imageio::ByteReader::openFile(path, &openError);
  if (!reader) {
    if (error != nullptr) *error = quickLookError(kErrorUnreadable, openError.message, path);
    return std::nullopt;
  }
  const FileType type = imageio::sniffType(*reader);
  reader.reset();
  std::optional<Bitmap> picture;
  if (type.isImage()) {
    if (auto image = ImageReader::createWithPath(path)) {
      const PixelSize fitted = fitPixelSize(image->width(), image->height(), maxWidth, maxHeight);
      // The reader takes only a longest side, so the other side may come out differently from the
      // fitted size; the resample below then corrects it.
      picture = image->thumbnail({.maxPixelSize = std::max(fitted.width, fitted.height)});
      if (picture && (picture->width != fitted.width || picture->height != fitted.height)) {
        picture = imageio::resampleBitmap(*picture, fitted);
      }
    }
  } else if (type.conformsTo(FileType::kAudiovisualContent)) {
    picture = firstFrame(path, maxWidth, maxHeight);
  }
  if (picture) return picture;
  if (options.iconForOtherFiles) {
    // A free side counts as 512: a 0 x 64 box gives 64, and 0 x 0 gives 512. An image or movie
    // that failed to decode gets here too.
    int side = std::min(maxWidth > 0 ? maxWidth : 512, maxHeight > 0 ? maxHeight : 512);
    return genericFileIcon(side);
  }
  if (error != nullptr) *error = quickLookError(kErrorNoThumbnail, "no picture for this file", path);
  return std::nullopt;
}

Bitmap QuickLook::genericFileIcon(int side) {
  side = std::clamp(side, 16, 512);
  Bitmap icon = *imageio::allocateBitmap(side, side);  // at most 512 x 512: cannot fail short of memory
  icon.hasAlpha = true;
  // A white page with a grey edge and a folded top-right corner, on transparency.
  const int left = side * 3 / 16, right = side - side * 3 / 16, top = side / 16, bottom = side - side / 16;
  // For side 64 the page spans x 12 to 51 and y 4 to 59, with a fold of 12 and an edge of 1.
  const int fold = side / 5;
  const int edge = std::max(1, side / 64);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const int dx = x - (right - fold), dy = y - top;
      // In the fold's rows the cut runs along a diagonal. With side 64, row y = 10 has dy = 6, so
      // x up to 46 is drawn and x from 47 on is skipped and keeps its initial value.
      if (dx > 0 && dy < fold && dx > dy) continue;  // cut-away corner
      const bool onEdge = x < left + edge || x >= right - edge || y >= bottom - edge ||
                          (y < top + edge && x < right - fold) || (dx > 0 && dy < fold && dx >= dy - edge);
      const bool inFold = dx > 0 && dy < fold;
      std::uint8_t* p = icon.pixel(x, y);
      const std::uint8_t v = onEdge ? 150 : inFold ? 220 : 250;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return icon;
}

}  // namespace platform
