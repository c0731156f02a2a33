#include "Lumarch/Components/Story/StoryCanvas.h"

#include <cstring>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxMath.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxDrawer.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"

// --- ScaleCanvas ---

ScaleCanvas::ScaleCanvas() = default;
ScaleCanvas::~ScaleCanvas() { close(); }

void ScaleCanvas::open(StorySize size) {
  cansvsObject = std::make_unique<ky2d::VxCanvas1>(static_cast<int>(size.width), static_cast<int>(size.height));
}

void ScaleCanvas::open(StorySize size, std::uint32_t texture) {
  cansvsObject =
      std::make_unique<ky2d::VxCanvas1>(static_cast<int>(size.width), static_cast<int>(size.height), texture);
}

void ScaleCanvas::update(StorySize size) {
  if (cansvsObject) cansvsObject->resize(static_cast<int>(size.width), static_cast<int>(size.height));
}

void ScaleCanvas::begin() {
  if (cansvsObject) cansvsObject->bind();
}

void ScaleCanvas::end() {
  if (cansvsObject) cansvsObject->unbind();
}

std::uint32_t ScaleCanvas::texture() const { return cansvsObject ? cansvsObject->textureId() : 0; }

void ScaleCanvas::close() { cansvsObject.reset(); }

// --- ScaleDrawer ---

ScaleDrawer::ScaleDrawer() = default;
ScaleDrawer::~ScaleDrawer() { close(); }

void ScaleDrawer::open(StorySize output, StorySize image, int degree, bool inverse, std::int64_t mode) {
  close();
  drawObject = std::make_unique<ky2d::VxDrawerNormal>();
  const ky2d::VxVec2 out(static_cast<float>(output.width), static_cast<float>(output.height));
  const ky2d::VxVec2 img(static_cast<float>(image.width), static_cast<float>(image.height));
  drawObject->setup(&out, &img, degree, inverse, static_cast<int>(mode));
}

void ScaleDrawer::update(StorySize output, StorySize image, int degree, bool inverse, std::int64_t mode) {
  if (!drawObject) return;
  const ky2d::VxVec2 out(static_cast<float>(output.width), static_cast<float>(output.height));
  const ky2d::VxVec2 img(static_cast<float>(image.width), static_cast<float>(image.height));
  drawObject->layout(&out, &img, degree, inverse, static_cast<int>(mode));
}

void ScaleDrawer::draw(std::uint32_t texture) {
  if (drawObject) drawObject->draw(texture);
}

void ScaleDrawer::close() {
  if (!drawObject) return;
  drawObject->release();
  drawObject.reset();
}

// --- CodecCanvas ---

CodecCanvas::CodecCanvas() = default;
CodecCanvas::~CodecCanvas() { close(); }

bool CodecCanvas::open(int width, int height, const void*) {
  close();
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    KyLogVerbose("CVPixelBufferCreate failed.");
    return false;
  }
  renderWidth_ = width;
  renderHeight_ = height;
  renderBuffer_ = std::make_shared<StoryPixelBuffer>();
  renderBuffer_->width = width;
  renderBuffer_->height = height;
  renderBuffer_->bytesPerRow = width * 4;
  renderBuffer_->bytes.assign(static_cast<std::size_t>(width) * height * 4, 0);
  glGenTextures(1, &textureRefer_);
  glBindTexture(GL_TEXTURE_2D, textureRefer_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  drawerObject = std::make_unique<ky2d::VxCanvas1>(width, height, textureRefer_);
  if (!drawerObject->isComplete()) {
    KyLogVerbose("CVPixelBufferCreate failed.");
    close();
    return false;
  }
  return true;
}

void CodecCanvas::begin() {
  if (drawerObject) drawerObject->bind();
}

void CodecCanvas::end() {
  if (drawerObject) drawerObject->unbind();
}

std::uint32_t CodecCanvas::texture() const { return textureRefer_; }

std::shared_ptr<StoryPixelBuffer> CodecCanvas::pixel_buffer(bool copy) {
  if (!drawerObject || !renderBuffer_) return nullptr;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, drawerObject->frameBufferId());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, renderWidth_, renderHeight_, GL_BGRA, GL_UNSIGNED_BYTE, renderBuffer_->bytes.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (!copy) return renderBuffer_;
  auto result = std::make_shared<StoryPixelBuffer>();
  result->width = renderWidth_;
  result->height = renderHeight_;
  result->bytesPerRow = renderWidth_ * 4;
  result->bytes.resize(static_cast<std::size_t>(result->bytesPerRow) * renderHeight_);
  copyPixels(*renderBuffer_, *result);
  return result;
}

void CodecCanvas::copyPixels(const StoryPixelBuffer& source, StoryPixelBuffer& target) {
  const int rows = std::min(source.height, target.height);
  if (source.bytesPerRow == target.bytesPerRow) {
    std::memcpy(target.bytes.data(), source.bytes.data(), static_cast<std::size_t>(rows) * source.bytesPerRow);
    return;
  }
  const std::size_t rowBytes =
      static_cast<std::size_t>(std::min(source.width, target.width)) * 4;
  const std::uint8_t* from = source.bytes.data();
  std::uint8_t* to = target.bytes.data();
  for (int y = 0; y < rows; ++y) {
    std::memcpy(to, from, rowBytes);
    from += source.bytesPerRow;
    to += target.bytesPerRow;
  }
}

void CodecCanvas::close() {
  drawerObject.reset();
  if (textureRefer_ != 0) {
    glDeleteTextures(1, &textureRefer_);
    textureRefer_ = 0;
  }
  renderBuffer_.reset();
  renderWidth_ = 0;
  renderHeight_ = 0;
}
