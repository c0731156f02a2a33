#include "Lumarch/Components/Story/OvraMediaWriter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "platform/media/MovieWriter.h"

namespace fs = std::filesystem;
using platform::media::MoviePixelLayout;

namespace {

bool layoutForIndex(std::int32_t index, MoviePixelLayout* layout) {
  switch (index) {
    case 0: *layout = MoviePixelLayout::kYuv420p; return true;
    case 1:
    case 2: *layout = MoviePixelLayout::kNv12; return true;
    case 3: *layout = MoviePixelLayout::kArgb; return true;
    case 4: *layout = MoviePixelLayout::kRgba; return true;
    case 5: *layout = MoviePixelLayout::kAbgr; return true;
    case 6: *layout = MoviePixelLayout::kBgra; return true;
    default: return false;
  }
}

}  // namespace

std::unique_ptr<OvraSampleBuffer> OvraSampleBuffer::create(const tag_OvraAudioFormat* format,
                                                           const OvraAudioFormatDescription* description, int frames,
                                                           const void* pcm) {
  if (format == nullptr || frames <= 0 || pcm == nullptr || format->sample_rate == 0) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(frames) * format->channels * format->sample_bits / 8;
  auto buffer = std::make_unique<OvraSampleBuffer>();
  if (description != nullptr) buffer->description = *description;
  buffer->frames = frames;
  buffer->duration = static_cast<double>(frames) / format->sample_rate;
  buffer->bytes.assign(static_cast<const std::uint8_t*>(pcm), static_cast<const std::uint8_t*>(pcm) + bytes);
  return buffer;
}

OvraMediaWriter::OvraMediaWriter() = default;
OvraMediaWriter::~OvraMediaWriter() = default;

bool OvraMediaWriter::open(const std::string& path, const tag_OvraMediaFormat* fmt) {
  if (writer_) close();
  if (fmt == nullptr) return false;
  filePath_ = path;
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !fs::remove(path, ec)) {
    KyLogVerbose("write open error: cannot replace %s: %s.", path.c_str(), ec.message().c_str());
    return false;
  }
  mediaInfo_ = *fmt;
  platform::media::MovieSettings settings;
  settings.hasVideo = (fmt->track_mask & tag_OvraMediaFormat::kVideoTrack) != 0;
  settings.hasAudio = (fmt->track_mask & tag_OvraMediaFormat::kAudioTrack) != 0;
  MoviePixelLayout layout;
  if (settings.hasVideo && !layoutForIndex(fmt->video_pixfmt, &layout)) {
    KyLogVerbose("write open error: pixel format %d.", static_cast<int>(fmt->video_pixfmt));
    return false;
  }
  if (settings.hasAudio && fmt->audio_format.sample_bits != 16) {
    KyLogVerbose("write open error: %d-bit sound.", static_cast<int>(fmt->audio_format.sample_bits));
    return false;
  }
  settings.width = fmt->video_format.width;
  settings.height = fmt->video_format.height;
  settings.frameRate = fmt->video_format.frame_rate;
  settings.videoBitRate = static_cast<std::int64_t>(fmt->video_bit_rate);
  settings.sampleRate = fmt->audio_format.sample_rate;
  settings.channels = fmt->audio_format.channels;
  settings.audioBitRate = static_cast<std::int64_t>(fmt->audio_bit_rate);
  std::string error;
  writer_ = platform::media::MovieWriter::open(path, settings, &error);
  if (!writer_) {
    KyLogVerbose("write open error: %s.", error.c_str());
    return false;
  }
  audioFmtRef_.reset();
  videoAllTime_ = OvraMediaTime{0, fmt->video_format.frame_rate};
  audioAllTime_ = OvraMediaTime{0, fmt->audio_format.sample_rate};
  return true;
}

bool OvraMediaWriter::add_video_buffer(const OvraPixelBuffer& buffer) {
  if (!writer_) return false;
  MoviePixelLayout layout;
  if (!layoutForIndex(mediaInfo_.video_pixfmt, &layout)) return false;
  const int w = mediaInfo_.video_format.width;
  const int h = mediaInfo_.video_format.height;
  const std::size_t rows = layout == MoviePixelLayout::kYuv420p || layout == MoviePixelLayout::kNv12
                               ? static_cast<std::size_t>(h) + static_cast<std::size_t>(h + 1) / 2 * 2
                               : static_cast<std::size_t>(h);
  const int minRow = layout == MoviePixelLayout::kYuv420p || layout == MoviePixelLayout::kNv12 ? w : w * 4;
  if (buffer.width != w || buffer.height != h || buffer.bytesPerRow < minRow ||
      buffer.bytes.size() < rows * static_cast<std::size_t>(buffer.bytesPerRow)) {
    KyLogVerbose("write video error: a %dx%d picture for a %dx%d movie.", buffer.width, buffer.height, w, h);
    return false;
  }
  platform::media::MovieFrame frame;
  frame.layout = layout;
  const std::uint8_t* base = buffer.bytes.data();
  frame.planes[0] = base;
  frame.bytesPerRow[0] = buffer.bytesPerRow;
  const std::size_t lumaBytes = static_cast<std::size_t>(h) * buffer.bytesPerRow;
  if (layout == MoviePixelLayout::kNv12) {
    frame.planes[1] = base + lumaBytes;
    frame.bytesPerRow[1] = buffer.bytesPerRow;
  } else if (layout == MoviePixelLayout::kYuv420p) {
    const int chromaRow = buffer.bytesPerRow / 2;
    frame.planes[1] = base + lumaBytes;
    frame.planes[2] = base + lumaBytes + static_cast<std::size_t>((h + 1) / 2) * chromaRow;
    frame.bytesPerRow[1] = frame.bytesPerRow[2] = chromaRow;
  }
  ++videoAllTime_.value;
  std::string error;
  if (!writer_->addVideoFrame(frame, &error)) {
    KyLogVerbose("write video error: %s.", error.c_str());
    return false;
  }
  return true;
}

bool OvraMediaWriter::add_audio_buffer(const OvraSampleBuffer& buffer) {
  if (!writer_) return false;
  const int channels = mediaInfo_.audio_format.channels;
  if (channels <= 0 || buffer.bytes.size() < static_cast<std::size_t>(buffer.frames) * channels * 2) {
    KyLogVerbose("write audio error: a short buffer.");
    return false;
  }
  std::string error;
  const bool ok =
      writer_->addAudio(reinterpret_cast<const std::int16_t*>(buffer.bytes.data()), buffer.frames, &error);
  audioAllTime_.value += buffer.frames;
  if (!ok) KyLogVerbose("write audio error: %s.", error.c_str());
  return ok;
}

const OvraAudioFormatDescription* OvraMediaWriter::format_description() {
  if (!audioFmtRef_) {
    auto description = std::make_unique<OvraAudioFormatDescription>();
    description->sampleRate = mediaInfo_.audio_format.sample_rate;
    description->channels = mediaInfo_.audio_format.channels;
    description->bitsPerChannel = mediaInfo_.audio_format.sample_bits;
    description->bytesPerFrame = mediaInfo_.audio_format.channels * (mediaInfo_.audio_format.sample_bits / 8);
    audioFmtRef_ = std::move(description);
  }
  return audioFmtRef_.get();
}

bool OvraMediaWriter::close() {
  if (!writer_) return false;
  std::string error;
  const bool ok = writer_->finish(&error);
  if (!ok) KyLogVerbose("write close error: %s.", error.c_str());
  writer_.reset();
  audioFmtRef_.reset();
  mediaInfo_ = tag_OvraMediaFormat{};
  mediaInfo_.video_pixfmt = 0;
  videoAllTime_ = OvraMediaTime{};
  audioAllTime_ = OvraMediaTime{};
  return ok;
}
