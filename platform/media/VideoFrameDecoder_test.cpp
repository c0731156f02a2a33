#include "platform/media/VideoFrameDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/gl/GlContext.h"

namespace platform::media {
namespace {

constexpr int kWidth = 64, kHeight = 48;

// The colour of frame `i` at (x, y): red counts the frame, a half-transparent square in the top-left corner.
void pixelOf(int i, int x, int y, std::uint8_t out[4]) {
  out[0] = static_cast<std::uint8_t>(20 * i + 5);
  out[1] = static_cast<std::uint8_t>(x * 4);
  out[2] = static_cast<std::uint8_t>(y * 5);
  out[3] = (x < 8 && y < 8) ? 128 : 255;
}

// Writes a lossless RGBA clip (PNG frames in a QuickTime file) of `frames` frames at `fps`, with a display
// rotation of `degree` clockwise.
bool writeClip(const std::string& path, int frames, int fps, int degree) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "mov", path.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = kWidth;
  enc->height = kHeight;
  enc->pix_fmt = AV_PIX_FMT_RGBA;
  enc->time_base = AVRational{1, fps};
  stream->time_base = enc->time_base;
  stream->avg_frame_rate = AVRational{fps, 1};
  if (avcodec_open2(enc, codec, nullptr) < 0) return false;
  avcodec_parameters_from_context(stream->codecpar, enc);
  if (degree) {
    // For 90 this writes the track matrix (0, 1, -1, 0): a picture shown turned 90 degrees clockwise, as phones
    // record portrait video.
    auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 36));
    av_display_rotation_set(matrix, degree);
  }
  if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(out, nullptr) < 0) return false;
  AVFrame* frame = av_frame_alloc();
  frame->width = kWidth;
  frame->height = kHeight;
  frame->format = AV_PIX_FMT_RGBA;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(enc, packet) == 0) {
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(out, packet);
    }
  };
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(frame);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixelOf(i, x, y, frame->data[0] + y * frame->linesize[0] + x * 4);
    frame->pts = i;
    avcodec_send_frame(enc, frame);
    drain();
  }
  avcodec_send_frame(enc, nullptr);
  drain();
  av_write_trailer(out);
  avio_closep(&out->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  avformat_free_context(out);
  return true;
}

class VideoFrameDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = platform::gl::eglContextProvider()->createSharedContext(nullptr);
    ASSERT_NE(context, nullptr) << "no EGL context";
    std::string pattern = (std::filesystem::temp_directory_path() / "media-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    context.reset();
  }
  // The frame number shown in the decoder's texture (from the red channel of a pixel outside the square).
  int shownFrame(const VideoFrameDecoder& decoder) {
    if (decoder.texture() == 0) return -1;
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, decoder.texture(), 0);
    std::uint8_t pixel[4];
    glReadPixels(20, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return (pixel[0] - 5) / 20;
  }
  std::unique_ptr<platform::gl::Context> context;
  std::string folder;
};

TEST_F(VideoFrameDecoderTest, ShowsTheLatestDueFrameWithItsAlphaAndRotation) {
  const std::string clip = folder + "/clip.mov";
  ASSERT_TRUE(writeClip(clip, 10, 10, 90));
  VideoFrameDecoder decoder;
  ASSERT_TRUE(decoder.open(clip));
  EXPECT_EQ(decoder.format().width, kWidth);
  EXPECT_EQ(decoder.format().height, kHeight);
  EXPECT_EQ(decoder.format().degree, 90);
  EXPECT_NEAR(decoder.format().frameRate, 10.0f, 0.01f);
  EXPECT_NEAR(decoder.format().duration, 1.0f, 0.01f);
  EXPECT_FALSE(decoder.forward(0.1f)) << "not started";

  ASSERT_TRUE(decoder.start(0.0f));
  EXPECT_EQ(decoder.texture(), 0u);
  struct Step {
    float delta;
    int frame;
  };
  const Step steps[] = {{0.0f, 0}, {0.04f, 0}, {0.25f, 2}, {0.1f, 3}, {0.005f, 3}};
  for (const Step& s : steps) {
    ASSERT_TRUE(decoder.forward(s.delta));
    EXPECT_EQ(shownFrame(decoder), s.frame) << "at " << decoder.progress();
  }
  // Pixels exactly as encoded, alpha kept, top row first.
  ASSERT_EQ(decoder.framePixels().size(), static_cast<size_t>(kWidth * kHeight * 4));
  for (int y = 0; y < kHeight; y += 7)
    for (int x = 0; x < kWidth; x += 5) {
      std::uint8_t want[4];
      pixelOf(3, x, y, want);
      const std::uint8_t* got = decoder.framePixels().data() + (y * kWidth + x) * 4;
      for (int c = 0; c < 4; ++c) EXPECT_EQ(int(got[c]), int(want[c])) << x << "," << y << " channel " << c;
    }
  EXPECT_FALSE(decoder.reachedEnd());
  decoder.forward(2.0f);
  EXPECT_EQ(shownFrame(decoder), 9);
  decoder.forward(0.1f);
  EXPECT_TRUE(decoder.reachedEnd());

  ASSERT_TRUE(decoder.seek(0.5f));
  EXPECT_EQ(decoder.texture(), 0u);
  decoder.forward(0.0f);
  EXPECT_EQ(shownFrame(decoder), 5);
  decoder.stop();
  EXPECT_EQ(decoder.texture(), 0u);
  decoder.close();
}

TEST_F(VideoFrameDecoderTest, LongMoviesAreReadForTenSecondsFromTheStart) {
  const std::string clip = folder + "/long.mov";
  ASSERT_TRUE(writeClip(clip, 13, 1, 0));
  VideoFrameDecoder decoder;
  ASSERT_TRUE(decoder.open(clip));
  EXPECT_EQ(decoder.format().degree, 0);
  EXPECT_FLOAT_EQ(decoder.format().duration, 10.0f);
  ASSERT_TRUE(decoder.start(2.0f));
  decoder.forward(0.0f);
  EXPECT_EQ(shownFrame(decoder), 2);
  decoder.forward(9.5f);
  EXPECT_EQ(shownFrame(decoder), 11);
  decoder.forward(1.0f);
  EXPECT_EQ(shownFrame(decoder), 11) << "frame 12 lies beyond the 10 s span";
  EXPECT_TRUE(decoder.reachedEnd());
  decoder.stop();
}

// Pulled frames need no GL: each comes with its time, as blue, green, red, alpha when asked, and a window without
// end reads the whole stream.
TEST_F(VideoFrameDecoderTest, PulledFramesCarryTheirTimeAndReachTheStreamsEnd) {
  const std::string clip = folder + "/pulled.mov";
  ASSERT_TRUE(writeClip(clip, 13, 1, 0));
  VideoFrameDecoder decoder;
  decoder.setBGRA(true);
  ASSERT_TRUE(decoder.open(clip));
  EXPECT_NEAR(decoder.format().streamDuration, 13.0f, 0.01f);
  ASSERT_TRUE(decoder.startSpan(1.0f, 0.0f));
  DecodedFrame frame;
  int count = 0;
  while (decoder.readFrame(frame)) {
    const int i = count + 1;
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
    EXPECT_NEAR(frame.seconds, static_cast<float>(i), 0.01f);
    std::uint8_t expected[4];
    pixelOf(i, 20, 20, expected);
    const std::uint8_t* p = &frame.pixels[(20 * kWidth + 20) * 4];
    EXPECT_EQ(p[2], expected[0]) << "red third";
    EXPECT_EQ(p[0], expected[2]) << "blue first";
    EXPECT_EQ(p[3], 255);
    ++count;
  }
  EXPECT_EQ(count, 12);  // frames 1 to 12: past the ten-second window of start()
  EXPECT_TRUE(decoder.reachedEnd());
  decoder.stop();
  ASSERT_TRUE(decoder.startSpan(0.0f, 2.0f));
  count = 0;
  while (decoder.readFrame(frame)) ++count;
  EXPECT_EQ(count, 2);
}

TEST_F(VideoFrameDecoderTest, DamagedOrMissingFilesAreRefused) {
  VideoFrameDecoder decoder;
  EXPECT_FALSE(decoder.open(folder + "/none.mov"));
  const std::string text = folder + "/text.mov";
  std::ofstream(text) << "not a movie at all";
  EXPECT_FALSE(decoder.open(text));
  EXPECT_TRUE(decoder.reachedEnd());
  EXPECT_FALSE(decoder.start(0.0f));

  const std::string clip = folder + "/cut.mov";
  ASSERT_TRUE(writeClip(clip, 10, 10, 0));
  std::string bytes;
  {
    std::ifstream in(clip, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (size_t keep : {bytes.size() / 2, bytes.size() - 100, size_t{64}}) {
    std::ofstream(clip, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(keep));
    VideoFrameDecoder cut;
    if (!cut.open(clip)) continue;
    if (cut.start(0.0f))
      for (int i = 0; i < 20 && !cut.reachedEnd(); ++i) cut.forward(0.1f);
    cut.stop();
  }
}

}  // namespace
}  // namespace platform::media
