#include "platform/media/testing/MediaFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdint>

namespace platform::media::testing {

bool writeMedia(const std::string& path, const std::string& container, const MediaSpec& spec) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, container.c_str(), path.c_str()) < 0) return false;
  struct Track {
    AVStream* stream = nullptr;
    AVCodecContext* enc = nullptr;
  };
  std::vector<Track> tracks;
  bool ok = true;
  auto addTrack = [&](AVCodecID id, auto configure) {
    const AVCodec* codec = avcodec_find_encoder(id);
    Track t;
    t.stream = avformat_new_stream(out, nullptr);
    t.enc = avcodec_alloc_context3(codec);
    configure(t.enc);
    t.stream->time_base = t.enc->time_base;
    if (avcodec_open2(t.enc, codec, nullptr) < 0 || avcodec_parameters_from_context(t.stream->codecpar, t.enc) < 0)
      ok = false;
    tracks.push_back(t);
  };
  if (spec.videoFrames > 0) {
    addTrack(AV_CODEC_ID_PNG, [&](AVCodecContext* c) {
      c->width = spec.width;
      c->height = spec.height;
      c->pix_fmt = AV_PIX_FMT_RGBA;
      c->time_base = AVRational{1, spec.fps};
    });
    tracks.back().stream->avg_frame_rate = AVRational{spec.fps, 1};
  }
  for (const Tone& tone : spec.tones) {
    addTrack(AV_CODEC_ID_PCM_S16LE, [&](AVCodecContext* c) {
      c->sample_fmt = AV_SAMPLE_FMT_S16;
      c->sample_rate = tone.sampleRate;
      av_channel_layout_default(&c->ch_layout, tone.channels);
      c->time_base = AVRational{1, tone.sampleRate};
    });
  }
  if (ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) ok = false;
  if (ok && avformat_write_header(out, nullptr) < 0) ok = false;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](Track& t) {
    while (avcodec_receive_packet(t.enc, packet) == 0) {
      av_packet_rescale_ts(packet, t.enc->time_base, t.stream->time_base);
      packet->stream_index = t.stream->index;
      av_interleaved_write_frame(out, packet);
    }
  };
  size_t next = 0;
  if (ok && spec.videoFrames > 0) {
    Track& t = tracks[next++];
    for (int i = 0; i < spec.videoFrames; ++i) {
      av_frame_unref(frame);
      frame->width = spec.width;
      frame->height = spec.height;
      frame->format = AV_PIX_FMT_RGBA;
      av_frame_get_buffer(frame, 0);
      for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
          std::uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
          p[0] = static_cast<std::uint8_t>(20 * i + 5);
          p[1] = 40;
          p[2] = 80;
          p[3] = 255;
        }
      frame->pts = i;
      avcodec_send_frame(t.enc, frame);
      drain(t);
    }
    avcodec_send_frame(t.enc, nullptr);
    drain(t);
  }
  for (const Tone& tone : spec.tones) {
    if (!ok) break;
    Track& t = tracks[next++];
    const int total = static_cast<int>(tone.seconds * tone.sampleRate);
    const int chunk = 1024;
    for (int start = 0; start < total; start += chunk) {
      av_frame_unref(frame);
      frame->nb_samples = std::min(chunk, total - start);
      frame->format = AV_SAMPLE_FMT_S16;
      frame->sample_rate = tone.sampleRate;
      av_channel_layout_default(&frame->ch_layout, tone.channels);
      av_frame_get_buffer(frame, 0);
      auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
      for (int i = 0; i < frame->nb_samples; ++i) {
        const double v = tone.amplitude * 32767.0 *
                         std::sin(2.0 * M_PI * tone.frequency * (start + i) / tone.sampleRate);
        for (int c = 0; c < tone.channels; ++c) samples[i * tone.channels + c] = static_cast<std::int16_t>(v);
      }
      frame->pts = start;
      avcodec_send_frame(t.enc, frame);
      drain(t);
    }
    avcodec_send_frame(t.enc, nullptr);
    drain(t);
  }
  if (ok) av_write_trailer(out);
  av_frame_free(&frame);
  av_packet_free(&packet);
  for (Track& t : tracks) avcodec_free_context(&t.enc);
  if (out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

double toneShare(const std::vector<short>& pcm, int channels, int sampleRate, double frequency) {
  const size_t n = pcm.size() / static_cast<size_t>(channels);
  if (n == 0) return 0.0;
  const double w = 2.0 * M_PI * frequency / sampleRate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0, energy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double x = pcm[i * static_cast<size_t>(channels)];
    energy += x * x;
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  if (energy <= 0.0) return 0.0;
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return power / (energy * static_cast<double>(n)) ;
}

}  // namespace platform::media::testing

namespace platform::media::testing {

bool probeMovie(const std::string& path, MovieProbe* probe) {
  *probe = MovieProbe{};
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0;
  probe->durationSeconds = in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE : 0;
  AVCodecContext* decoders[16] = {};
  for (unsigned i = 0; ok && i < in->nb_streams && i < 16; ++i) {
    const AVCodecParameters* par = in->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) continue;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && probe->videoCodec.empty()) {
      probe->videoCodec = codec->name;
      probe->width = par->width;
      probe->height = par->height;
      const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
      probe->pixelFormat = name != nullptr ? name : "";
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && probe->audioCodec.empty()) {
      probe->audioCodec = codec->name;
      probe->sampleRate = par->sample_rate;
      probe->channels = par->ch_layout.nb_channels;
    } else {
      continue;
    }
    decoders[i] = avcodec_alloc_context3(codec);
    ok = decoders[i] != nullptr && avcodec_parameters_to_context(decoders[i], par) >= 0 &&
         avcodec_open2(decoders[i], codec, nullptr) >= 0;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](AVCodecContext* dec) {
    while (avcodec_receive_frame(dec, frame) >= 0) {
      if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        double sum = 0;
        double top = 0;
        const int half = frame->height / 2;
        for (int y = 0; y < frame->height; ++y) {
          double row = 0;
          for (int x = 0; x < frame->width; ++x) row += frame->data[0][y * frame->linesize[0] + x];
          sum += row;
          if (y < half) top += row;
        }
        probe->frameLuma.push_back(sum / (static_cast<double>(frame->width) * frame->height));
        if (half > 0 && frame->height - half > 0) {
          probe->topHalfLuma.push_back(top / (static_cast<double>(frame->width) * half));
          probe->bottomHalfLuma.push_back((sum - top) / (static_cast<double>(frame->width) * (frame->height - half)));
        }
      } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
        const int channels = frame->ch_layout.nb_channels;
        for (int s = 0; s < frame->nb_samples; ++s) {
          for (int c = 0; c < channels; ++c) {
            const float v = reinterpret_cast<const float*>(frame->data[c])[s];
            probe->pcm.push_back(static_cast<short>(std::lround(std::fmax(-1.0, std::fmin(1.0, v)) * 32767)));
          }
        }
      }
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(in, packet) >= 0) {
    const int index = packet->stream_index;
    if (index < 16 && decoders[index] != nullptr) {
      if (decoders[index]->codec_type == AVMEDIA_TYPE_VIDEO) {
        if ((packet->flags & AV_PKT_FLAG_KEY) != 0) probe->keyFrames.push_back(probe->videoPackets);
        ++probe->videoPackets;
      }
      if (avcodec_send_packet(decoders[index], packet) >= 0) take(decoders[index]);
    }
    av_packet_unref(packet);
  }
  for (auto* dec : decoders) {
    if (dec == nullptr) continue;
    avcodec_send_packet(dec, nullptr);
    take(dec);
    avcodec_free_context(&dec);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&in);
  return ok;
}

}  // namespace platform::media::testing
