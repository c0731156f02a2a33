#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/testing/StoryTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Base.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatformHooks.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"

namespace anim::testing {

struct FakeStoryHooks::State {
  std::mutex mutex;  // guards everything below
  std::map<std::string, Rgba> pictures;
  std::map<std::string, FakeMedia> media;
  int opened = 0;
};

namespace {

constexpr const char* kPrefix = "kTempleteItemImagePrefix_";

class FakeBackend : public ky2d::VxMediaBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeStoryHooks::State> state) : state_(std::move(state)) {}
  ~FakeBackend() override { close(); }

  bool open(const std::string& path, bool, int streams) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->media.find(path);
    if (it == state_->media.end()) return false;
    media_ = it->second;
    ++state_->opened;
    format_ = {};
    if (media_.width > 0 && (streams & 1)) {
      format_.flags |= 1;
      format_.width = media_.width;
      format_.height = media_.height;
      format_.degree = media_.rotation;
      format_.duration = media_.duration;
      format_.frameRate = 30;
    }
    if (media_.toneHz > 0 && (streams & 2)) {
      format_.flags |= 2;
      format_.channels = 2;
      format_.sampleRate = media_.sampleRate;
      format_.sampleBits = 16;
      format_.audioDuration = media_.duration;
    }
    if (format_.flags == 0) return false;
    isOpen_ = true;
    return true;
  }
  const Format* format() const override { return &format_; }
  bool starting(bool, float seconds) override {
    position_ = seconds;
    started_ = isOpen_;
    return started_;
  }
  bool started() override { return started_; }
  bool seek(float seconds) override {
    position_ = std::max(0.0f, seconds);
    return isOpen_;
  }
  float progress() override { return position_; }
  bool forward(float seconds) override {
    count_ = 0;
    if (!started_ || position_ >= media_.duration) return false;
    if (format_.flags & 2) {
      count_ = static_cast<int>(std::lround(seconds * media_.sampleRate));
      pcm_.resize(static_cast<size_t>(count_) * 2);
      for (int i = 0; i < count_; ++i) {
        const double t = (std::floor(position_ * media_.sampleRate) + i) / media_.sampleRate;
        const auto v = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * M_PI * media_.toneHz * t));
        pcm_[static_cast<size_t>(i) * 2] = v;
        pcm_[static_cast<size_t>(i) * 2 + 1] = v;
      }
    }
    position_ += seconds;
    return true;
  }
  bool reachend() override { return position_ >= media_.duration; }
  std::uint32_t texture() override {
    if (!(format_.flags & 1)) return 0;
    if (!texture_) {
      glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      std::vector<std::uint8_t> pixels(static_cast<size_t>(media_.width) * media_.height * 4);
      for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = media_.rgb[0];
        pixels[i + 1] = media_.rgb[1];
        pixels[i + 2] = media_.rgb[2];
        pixels[i + 3] = 255;
      }
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, media_.width, media_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   pixels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    return texture_;
  }
  const void* samples(int* count) override {
    if (count) *count = count_;
    return count_ > 0 ? pcm_.data() : nullptr;
  }
  void stop() override { started_ = false; }
  void close() override {
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = 0;
    isOpen_ = started_ = false;
  }

 private:
  std::shared_ptr<FakeStoryHooks::State> state_;
  FakeMedia media_;
  Format format_;
  bool isOpen_ = false;
  bool started_ = false;
  float position_ = 0.0f;
  int count_ = 0;
  std::vector<std::int16_t> pcm_;
  GLuint texture_ = 0;
};

}  // namespace

FakeStoryHooks::FakeStoryHooks() : state_(std::make_shared<State>()) {
  ky2d::VxPlatformHooks hooks;
  auto state = state_;
  hooks.itemImage = [state](const std::string& id) -> std::shared_ptr<ky2d::VxImage> {
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->pictures.find(id);
    if (it == state->pictures.end()) return nullptr;
    auto image = std::make_shared<ky2d::VxImage>(it->second.width, it->second.height, ky2d::kVxImageRGBA);
    std::copy(it->second.data.begin(), it->second.data.end(), image->pixels());
    return image;
  };
  hooks.itemSize = [state](const std::string& id, double& w, double& h) {
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->pictures.find(id);
    if (it == state->pictures.end()) return false;
    w = it->second.width;
    h = it->second.height;
    return true;
  };
  hooks.createMediaBackend = [state](bool) -> std::unique_ptr<ky2d::VxMediaBackend> {
    return std::make_unique<FakeBackend>(state);
  };
  ky2d::vxset_platform_hooks(hooks);
}

FakeStoryHooks::~FakeStoryHooks() { ky2d::vxset_platform_hooks(ky2d::VxPlatformHooks()); }

void FakeStoryHooks::addPicture(const std::string& name, const Rgba& picture) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->pictures[kPrefix + name] = picture;
}

void FakeStoryHooks::addMedia(const std::string& path, const FakeMedia& media) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->media[path] = media;
}

int FakeStoryHooks::openedDecoders() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->opened;
}

void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string writeFolder(const std::string& name, const std::map<std::string, std::string>& files) {
  std::string folder = ky2d::testing::makeTempFolder(name);
  if (folder.back() != '/') folder += '/';
  for (const auto& [file, text] : files) writeText(folder + file, text);
  return folder;
}

AnimationAlbum* pictureAlbum(const std::vector<std::string>& names) {
  std::vector<StoryMediaRecord> records;
  for (const auto& name : names) {
    StoryMediaRecord record;
    record.key = std::string(kPrefix) + name;
    records.push_back(record);
  }
  return createAlbumWithStoryMedias(records, CaptionTexts{});
}

Rgba renderFrame(Animation2Base& player, bool advance, bool* more, int* audioFrames) {
  const int w = player.info()->width, h = player.info()->height;
  ky2d::VxCanvas1 canvas(w, h);
  canvas.bind();
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  int frames = 0;
  const bool result = player.renderFrame(false, advance, &frames);
  if (more) *more = result;
  if (audioFrames) *audioFrames = frames;
  Rgba out = ky2d::testing::readPixels(w, h).flipped();
  canvas.unbind();
  return out;
}

Rgba frameAt(Animation2Base& player, float t) {
  player.seek(t);
  return renderFrame(player, false);
}

double goertzel(const std::int16_t* samples, int frames, int sampleRate, double hz) {
  if (frames <= 0) return 0.0;
  const double w = 2.0 * M_PI * hz / sampleRate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (int i = 0; i < frames; ++i) {
    const double x = samples[static_cast<size_t>(i) * 2] / 32768.0;
    energy += x * x;
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return energy > 0 ? power / (energy * frames / 2.0) : 0.0;
}

std::string colourAt(const Rgba& frame, int x, int y) {
  const auto* p = frame.at(x, y);
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

bool near(const Rgba& frame, int x, int y, int r, int g, int b, int tolerance) {
  const auto* p = frame.at(x, y);
  return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

}  // namespace anim::testing
