#pragma once
// FFmpeg loaded on first use. The program starts without FFmpeg's libraries (and the hundred-odd libraries they
// pull in): the first movie read, frame decoded or story sound mixed opens libavutil, libswscale, libswresample,
// libavcodec and libavformat with dlopen and resolves the functions the program calls into one table, once per
// process, thread-safely. Nothing is ever unloaded. This library, the media decoders, the movie writer and the story
// engine's audio pipeline share it (it pulls in FFmpeg's headers, for the types and constants).
//
// The libraries are opened by the SONAMEs of the major versions our headers belong to (libavformat.so.59,
// libavcodec.so.59, libavutil.so.57, libswscale.so.6, libswresample.so.4 on Debian 12), so a table never mixes in an ABI the code was
// not compiled for.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace platform::imageio {

// Every FFmpeg function this library calls, with the library that exports it.
#define HALCYRA_FFMPEG_FUNCTIONS(X)     \
  X(avutil, av_dict_get)                \
  X(avutil, av_dict_set)                \
  X(avutil, av_dict_free)               \
  X(avutil, av_display_rotation_get)    \
  X(avutil, av_frame_alloc)             \
  X(avutil, av_frame_free)              \
  X(avutil, av_frame_clone)             \
  X(avutil, av_rescale_q)               \
  X(avutil, av_audio_fifo_alloc)        \
  X(avutil, av_audio_fifo_free)         \
  X(avutil, av_audio_fifo_write)        \
  X(avutil, av_audio_fifo_read)         \
  X(avutil, av_audio_fifo_size)         \
  X(avutil, av_audio_fifo_space)        \
  X(avutil, av_audio_fifo_reset)        \
  X(avutil, av_channel_layout_default)  \
  X(avutil, av_channel_layout_uninit)   \
  X(avutil, av_strerror)                \
  X(avutil, av_frame_get_buffer)        \
  X(avutil, av_frame_make_writable)     \
  X(avutil, av_opt_set)                 \
  X(swresample, swr_alloc_set_opts2)    \
  X(swresample, swr_init)               \
  X(swresample, swr_convert)            \
  X(swresample, swr_close)              \
  X(swresample, swr_free)               \
  X(swscale, sws_getContext)            \
  X(swscale, sws_getCachedContext)      \
  X(swscale, sws_scale)                 \
  X(swscale, sws_freeContext)           \
  X(avcodec, av_packet_alloc)           \
  X(avcodec, av_packet_free)            \
  X(avcodec, av_packet_unref)           \
  X(avcodec, avcodec_find_decoder)      \
  X(avcodec, avcodec_alloc_context3)    \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_open2)             \
  X(avcodec, avcodec_send_packet)       \
  X(avcodec, avcodec_receive_frame)     \
  X(avcodec, avcodec_free_context)      \
  X(avcodec, avcodec_flush_buffers)     \
  X(avcodec, avcodec_find_encoder)      \
  X(avcodec, avcodec_find_encoder_by_name) \
  X(avcodec, avcodec_send_frame)        \
  X(avcodec, avcodec_receive_packet)    \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, av_packet_rescale_ts)      \
  X(avformat, avformat_open_input)      \
  X(avformat, avformat_find_stream_info) \
  X(avformat, avformat_close_input)     \
  X(avformat, av_read_frame)            \
  X(avformat, av_find_best_stream)      \
  X(avformat, av_seek_frame)            \
  X(avformat, av_stream_get_side_data)  \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_new_stream)      \
  X(avformat, avformat_write_header)    \
  X(avformat, av_interleaved_write_frame) \
  X(avformat, av_write_trailer)         \
  X(avformat, avformat_free_context)    \
  X(avformat, avio_open)                \
  X(avformat, avio_closep)

// The file names to open, in the order they are opened (each library before the ones that use it).
struct FFmpegLibraryNames {
  std::string avutil;
  std::string swscale;
  std::string swresample;
  std::string avcodec;
  std::string avformat;
  // The SONAMEs of the versions our headers describe.
  static FFmpegLibraryNames installed();
};

// The resolved functions; members are named as FFmpeg names them (ffmpeg->avformat_open_input(...)).
struct FFmpegFunctions {
#define HALCYRA_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
  HALCYRA_FFMPEG_FUNCTIONS(HALCYRA_FFMPEG_MEMBER)
#undef HALCYRA_FFMPEG_MEMBER

  // Opens the five libraries and resolves every function. Nothing, with `error` naming the library or function
  // and the loader's reason, when one is missing; the libraries already opened stay loaded.
  static std::unique_ptr<FFmpegFunctions> load(const FFmpegLibraryNames& names, std::string* error);
};

// The process's table, loaded on the first call (the installed libraries). Null when FFmpeg cannot be loaded;
// `error` then gets the reason, the same on every call (it is logged once, as a warning).
const FFmpegFunctions* ffmpeg(std::string* error = nullptr);

}  // namespace platform::imageio
