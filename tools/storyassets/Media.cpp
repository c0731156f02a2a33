#include "tools/storyassets/Media.h"

#include <png.h>

#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace storyassets {

bool writePng(const std::string& path, const Picture& picture) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
      png_write_row(png, picture.rgba.data() + static_cast<size_t>(y) * picture.width * 4);
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

bool writeAudio(const std::string& path, const Stereo& sound, int sampleRate, bool mp3, int bitrate,
                std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return false;
  };
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, mp3 ? "mp3" : "ipod", path.c_str()) < 0 || !format) {
    return fail("no muxer");
  }
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatGuard(format, [](AVFormatContext* f) {
    if (f->pb) avio_closep(&f->pb);
    avformat_free_context(f);
  });
  const AVCodec* codec = avcodec_find_encoder(mp3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_AAC);
  if (!codec) return fail("no encoder");
  AVCodecContext* context = avcodec_alloc_context3(codec);
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> contextGuard(
      context, [](AVCodecContext* c) { avcodec_free_context(&c); });
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = sampleRate;
  av_channel_layout_default(&context->ch_layout, 2);
  context->bit_rate = bitrate;
  context->time_base = {1, sampleRate};
  if (format->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(context, codec, nullptr) < 0) return fail("encoder refused the format");
  AVStream* stream = avformat_new_stream(format, nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, context) < 0) return fail("no stream");
  stream->time_base = {1, sampleRate};
  if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot write the file");
  if (avformat_write_header(format, nullptr) < 0) return fail("header");
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  auto drain = [&]() {
    while (avcodec_receive_packet(context, packet) == 0) {
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  const int frameSize = context->frame_size > 0 ? context->frame_size : 1152;
  const size_t total = sound.left.size();
  for (size_t at = 0; at < total; at += static_cast<size_t>(frameSize)) {
    av_frame_unref(frame);
    frame->nb_samples = frameSize;
    frame->format = context->sample_fmt;
    frame->sample_rate = sampleRate;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) break;
    auto* l = reinterpret_cast<float*>(frame->data[0]);
    auto* r = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < frameSize; ++i) {
      const size_t k = at + static_cast<size_t>(i);
      l[i] = k < total ? sound.left[k] : 0.0f;
      r[i] = k < total ? sound.right[k] : 0.0f;
    }
    frame->pts = static_cast<std::int64_t>(at);
    if (avcodec_send_frame(context, frame) < 0) break;
    drain();
  }
  avcodec_send_frame(context, nullptr);
  drain();
  av_write_trailer(format);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return true;
}

}  // namespace storyassets
