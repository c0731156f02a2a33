// The story export's movie writer alone: 30 s of 1920 x 1080 BGRA frames at 25 fps with their sound (a 440 Hz tone
// handed over a frame's worth at a time, as the export does) into H.264 at 2.4 Mbit/s (key frames a second apart)
// and AAC at 128 kbit/s in MP4 (BM_MovieWriter), next to the same frames and sound encoded the plain way FFmpeg's
// command-line tool does it (BM_PlainFFmpeg: libswscale to yuv420p, libx264 and the native AAC encoder through
// libavcodec, the MP4 muxer, with the same settings). Goal: the writer within 1x of the plain run ("x_plain").
// The frames are windows into one wider moving picture, so every frame differs as a story's do.
//
// The command-line tool itself, where installed, gives the same reference from frames dumped as BGRA:
//   ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i frames.bgra -f s16le -ar 44100 -ac 2 -i sound.pcm
//     -c:v libx264 -b:v 2400k -g 25 -pix_fmt yuv420p -c:a aac -b:a 128k story.mp4
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/MovieWriter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 25;
constexpr int kFrames = 30 * kFps;
constexpr int kWide = kWidth * 2;

const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(kWide) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWide; ++x) {
        std::uint8_t* px = &p[(static_cast<std::size_t>(y) * kWide + x) * 4];
        px[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.01));
        px[1] = static_cast<std::uint8_t>(128 + 100 * std::sin(y * 0.013 + x * 0.002));
        px[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
        px[3] = 255;
      }
    }
    return p;
  }();
  return pixels;
}

const std::uint8_t* frameAt(int n) { return picture().data() + static_cast<std::size_t>((n * 2) % kWidth) * 4; }

std::vector<std::int16_t> soundFor(int n) {
  const std::int64_t from = static_cast<std::int64_t>(n) * 44100 / kFps;
  const std::int64_t to = static_cast<std::int64_t>(n + 1) * 44100 / kFps;
  std::vector<std::int16_t> pcm;
  for (std::int64_t i = from; i < to; ++i) {
    const auto v = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440.0 * i / 44100));
    pcm.push_back(v);
    pcm.push_back(v);
  }
  return pcm;
}

std::string outputPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

double writerSeconds() {
  const auto start = std::chrono::steady_clock::now();
  platform::media::MovieSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.frameRate = kFps;
  std::string error;
  auto writer = platform::media::MovieWriter::open(outputPath("bench_writer.mp4"), settings, &error);
  if (!writer) {
    std::fprintf(stderr, "bench_storyexport: %s\n", error.c_str());
    std::abort();
  }
  for (int n = 0; n < kFrames; ++n) {
    platform::media::MovieFrame frame;
    frame.planes[0] = frameAt(n);
    frame.bytesPerRow[0] = kWide * 4;
    frame.layout = platform::media::MoviePixelLayout::kBgra;
    const auto pcm = soundFor(n);
    if (!writer->addVideoFrame(frame, &error) || !writer->addAudio(pcm.data(), static_cast<int>(pcm.size() / 2), &error)) {
      std::fprintf(stderr, "bench_storyexport: %s\n", error.c_str());
      std::abort();
    }
  }
  writer->finish(&error);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The plain run: what the command-line tool does with the same settings.
double plainSeconds() {
  const auto start = std::chrono::steady_clock::now();
  const std::string path = outputPath("bench_plain.mp4");
  AVFormatContext* out = nullptr;
  avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str());
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* v = avcodec_alloc_context3(h264);
  v->width = kWidth;
  v->height = kHeight;
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->time_base = {1, kFps};
  v->framerate = {kFps, 1};
  v->bit_rate = 2400000;
  v->gop_size = kFps;
  v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  avcodec_open2(v, h264, nullptr);
  AVStream* vs = avformat_new_stream(out, nullptr);
  vs->time_base = v->time_base;
  avcodec_parameters_from_context(vs->codecpar, v);
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  AVCodecContext* a = avcodec_alloc_context3(aac);
  a->sample_fmt = AV_SAMPLE_FMT_FLTP;
  a->sample_rate = 44100;
  av_channel_layout_default(&a->ch_layout, 2);
  a->bit_rate = 128000;
  a->time_base = {1, 44100};
  a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  avcodec_open2(a, aac, nullptr);
  AVStream* as = avformat_new_stream(out, nullptr);
  as->time_base = a->time_base;
  avcodec_parameters_from_context(as->codecpar, a);
  avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (avformat_write_header(out, nullptr) < 0) std::abort();
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
  AVFrame* vf = av_frame_alloc();
  vf->format = AV_PIX_FMT_YUV420P;
  vf->width = kWidth;
  vf->height = kHeight;
  av_frame_get_buffer(vf, 0);
  AVFrame* af = av_frame_alloc();
  af->format = AV_SAMPLE_FMT_FLTP;
  af->nb_samples = a->frame_size;
  af->sample_rate = 44100;
  av_channel_layout_default(&af->ch_layout, 2);
  av_frame_get_buffer(af, 0);
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&](AVCodecContext* c, AVStream* s) {
    while (avcodec_receive_packet(c, pkt) >= 0) {
      av_packet_rescale_ts(pkt, c->time_base, s->time_base);
      pkt->stream_index = s->index;
      av_interleaved_write_frame(out, pkt);
    }
  };
  std::vector<float> left, right;
  std::int64_t sent = 0;
  for (int n = 0; n < kFrames; ++n) {
    av_frame_make_writable(vf);
    const std::uint8_t* src[1] = {frameAt(n)};
    const int stride[1] = {kWide * 4};
    sws_scale(sws, src, stride, 0, kHeight, vf->data, vf->linesize);
    vf->pts = n;
    avcodec_send_frame(v, vf);
    drain(v, vs);
    const auto pcm = soundFor(n);
    for (std::size_t i = 0; i < pcm.size(); i += 2) {
      left.push_back(pcm[i] / 32768.0f);
      right.push_back(pcm[i + 1] / 32768.0f);
    }
    while (static_cast<int>(left.size()) >= a->frame_size) {
      av_frame_make_writable(af);
      std::copy_n(left.begin(), a->frame_size, reinterpret_cast<float*>(af->data[0]));
      std::copy_n(right.begin(), a->frame_size, reinterpret_cast<float*>(af->data[1]));
      left.erase(left.begin(), left.begin() + a->frame_size);
      right.erase(right.begin(), right.begin() + a->frame_size);
      af->pts = sent;
      sent += a->frame_size;
      avcodec_send_frame(a, af);
      drain(a, as);
    }
  }
  avcodec_send_frame(a, nullptr);
  drain(a, as);
  avcodec_send_frame(v, nullptr);
  drain(v, vs);
  av_write_trailer(out);
  avio_closep(&out->pb);
  avformat_free_context(out);
  avcodec_free_context(&v);
  avcodec_free_context(&a);
  av_frame_free(&vf);
  av_frame_free(&af);
  av_packet_free(&pkt);
  sws_freeContext(sws);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double plainBest = 0;

void BM_PlainFFmpeg(benchmark::State& state) {
  picture();
  for (auto _ : state) {
    const double s = plainSeconds();
    if (plainBest == 0 || s < plainBest) plainBest = s;
    state.SetIterationTime(s);
  }
}

void BM_MovieWriter(benchmark::State& state) {
  picture();
  double best = 0;
  for (auto _ : state) {
    const double s = writerSeconds();
    if (best == 0 || s < best) best = s;
    state.SetIterationTime(s);
  }
  if (plainBest > 0) state.counters["x_plain"] = best / plainBest;
}

BENCHMARK(BM_PlainFFmpeg)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_MovieWriter)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace


