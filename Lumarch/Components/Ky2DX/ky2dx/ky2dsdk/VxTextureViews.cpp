/*
 * Turns textures, text, frame sequences, flat colours and dash masks into draw calls for
 * rectangular views. Setters mostly store values and clear a validity flag; the costly work waits
 * for the next frame. `prepare` then rebuilds what is stale (text texture, frame timeline, dash
 * mask) and `drawContent` issues the draw, so `prepare` has to run first for the views that
 * override it with real work. The picture views share one fit calculation, cached as a model
 * matrix until the texture, the scale mode or the size changes.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {

// The scale is relative to a mesh that already spans w x h, hence the division by w and h. A 100 x
// 100 texture in a 200 x 100 view has ratios 2 and 1: fit takes 1 and returns scales (0.5, 1),
// fill takes 2 and returns (1, 2). An unknown mode behaves like stretch.
VxMatrix vxfit_model_matrix(float w, float h, float tw, float th, int scaleMode) {
  VxMatrix m;
  if (scaleMode != kVxScaleAspectFill && scaleMode != kVxScaleAspectFit) return m;
  const float rx = w / tw, ry = h / th;
  float k;
  if (std::isnan(rx)) k = ry;
  else k = scaleMode == kVxScaleAspectFill ? std::max(rx, ry) : std::min(rx, ry);
  // A 0 x 0 texture in a view with a size makes both ratios infinite, and 0 * infinity is NaN,
  // which the next check catches.
  const float sx = tw * k / w, sy = th * k / h;
  // A texture or view without size has no fit; drawing it stretched beats drawing NaN.
  if (!std::isfinite(sx) || !std::isfinite(sy)) return m;
  vxmatrix_set_scale(m, sx, sy, 1.0f);
  return m;
}

// ---- VxTextureView --------------------------------------------------------------------------------------------

VxTextureView::VxTextureView(float width, float height) : VxView(1, 1, width, height) {}

void VxTextureView::setScaleMode(int mode) {
  scaleMode_ = mode;
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxTextureView::setTexture(int, const VxTextureInfo& texture) {
  texture_ = texture;
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxTextureView::clearTexture(int) {
  texture_ = VxTextureInfo();
  modelMatrixValid_ = false;
  onContentChanged();
}

// Runs at draw time, so several setter calls before a frame cost one calculation. Code that writes
// `texture_` directly with another size has to clear `modelMatrixValid_` itself.
void VxTextureView::updateModelMatrix() {
  if (modelMatrixValid_) return;
  modelMatrix_ = vxfit_model_matrix(width_, height_, static_cast<float>(texture_.width),
                                    static_cast<float>(texture_.height), scaleMode_);
  modelMatrixValid_ = true;
}

void VxTextureView::drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                                float) {
  // Returning before the matrix update also keeps a fit for an empty descriptor from being cached
  // as valid.
  if (texture_.textureId == 0) return;
  updateModelMatrix();
  drawTextured(context, projection, world, modelMatrix_, texture_.textureId, alpha);
}

// ---- VxTextView -----------------------------------------------------------------------------------------------

VxTextView::VxTextView(float width, float height) : VxTextureView(width, height) {}

// `texture_` in the base class may hold the same id as a plain copy; the base deletes nothing, so
// the id is deleted once, here.
VxTextView::~VxTextView() {
  if (textTexture_.textureId > 0) {
    GLuint id = textTexture_.textureId;
    glDeleteTextures(1, &id);
  }
}

// Null is stored as an empty string. The old text texture stays in use until the next `prepare`
// replaces it.
void VxTextView::setText(const char* utf8) {
  text_ = utf8 ? utf8 : "";
  rasterised_ = false;
}

void VxTextView::setTextStyle(const VxTextStyle& style) {
  style_ = style;
  rasterised_ = false;
}

void VxTextView::releaseTextTexture() {
  if (textTexture_.textureId > 0) {
    GLuint id = textTexture_.textureId;
    glDeleteTextures(1, &id);
    textTexture_ = VxTextureInfo();
    rasterised_ = false;
  }
}

// Rasterises at the view size cut to whole pixels. `rasterised_` is set only on success, so a
// failed attempt is repeated on each following `prepare`.
void VxTextView::prepare(VxContext&, const VxMatrix&, const VxMatrix&, float, float) {
  if (!rasterised_) {
    if (textTexture_.textureId > 0) {
      GLuint id = textTexture_.textureId;
      glDeleteTextures(1, &id);
      textTexture_ = VxTextureInfo();
    }
    if (vxcreate_text_texture(textTexture_, text_.c_str(), static_cast<int>(width_), static_cast<int>(height_),
                              style_)) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, textTexture_.textureId);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      rasterised_ = true;
    }
  }
  // Done on every call, so a texture given through `setTexture` is replaced here as long as a text
  // texture exists.
  if (textTexture_.textureId > 0) texture_ = textTexture_;
}

// The bitmap is made for the view size, so a resize needs new text as well as a new fit.
void VxTextView::onSizeChanged() {
  modelMatrixValid_ = false;
  rasterised_ = false;
}

// ---- VxFramesView ---------------------------------------------------------------------------------------------

VxFramesView::VxFramesView(float width, float height) : VxTextureView(width, height) {}

// Dropping the timeline also restarts playback, because the rebuild in `prepare` sets the time
// back to 0.
void VxFramesView::addFrame(const VxTextureInfo& texture, float duration) {
  frames_.push_back({texture, duration});
  timelineBuilt_ = false;
}

void VxFramesView::appendFrame(const Frame& frame) {
  frames_.push_back(frame);
  timelineBuilt_ = false;
}

// With no frames `prepare` returns at once, so the last shown texture stays in `texture_`.
void VxFramesView::clearFrames() {
  frames_.clear();
  timelineBuilt_ = false;
}

// Picks the frame for the current time first and advances the clock afterwards, so the first call
// shows the start of the sequence whatever `dt` is. Durations 0.5, 0.5 and 1 give the spans [0,
// 0.5), [0.5, 1) and [1, 2); steps of 0.25 show frames 0, 0, 1, 1, 2, 2, 2, 2 and then 0 again.
void VxFramesView::prepare(VxContext&, const VxMatrix&, const VxMatrix&, float, float dt) {
  if (frames_.empty()) return;
  if (!timelineBuilt_) {
    totalDuration_ = 0.0f;
    time_ = 0.0f;
    spans_.clear();
    for (size_t i = 0; i < frames_.size(); ++i) {
      spans_.push_back({totalDuration_, totalDuration_ + frames_[i].duration, static_cast<int>(i)});
      totalDuration_ += frames_[i].duration;
    }
    timelineBuilt_ = true;
  }
  int chosen = -1;
  for (const Span& span : spans_) {
    // Half-open spans keep neighbours from both matching at a boundary. A frame of duration 0 has
    // an empty span and is never chosen.
    if (span.start <= time_ && time_ < span.end) {
      chosen = span.index;
      break;
    }
  }
  time_ += dt;
  // The overshoot is dropped, not carried over: with a total of 2, time 1.9 plus 0.25 continues at
  // 0, not at 0.15.
  if (time_ >= totalDuration_) time_ = 0.0f;
  // Happens when no span holds the time, for example when all durations are 0; the previous
  // texture then stays.
  if (chosen < 0) return;
  const VxTextureInfo& t = frames_[static_cast<size_t>(chosen)].texture;
  // Frames of another size refit; the same size keeps the matrix.
  if (t.width != texture_.width || t.height != texture_.height) modelMatrixValid_ = false;
  texture_.textureId = t.textureId;
  texture_.width = t.width;
  texture_.height = t.height;
  texture_.rotation = 0;
  shownFrame_ = chosen;
}

// Only the clock is rewound; `shownFrame_` and `texture_` change at the next `prepare`.
void VxFramesView::onVisibleChanged() {
  if (!visible_) time_ = 0.0f;
}

// ---- VxGridView -----------------------------------------------------------------------------------------------

VxGridView::VxGridView(int rows, int columns, float cellWidth, float cellHeight, float gap)
    : cellWidth_(cellWidth), cellHeight_(cellHeight) {
  // Indices are 16 bits wide and each cell has four vertices, so 16384 cells use indices up to
  // 65535. A refused grid keeps no vertices.
  if (!vxgrid_fits(columns, rows, "VxGridView")) return;
  const int cells = rows * columns;
  setupBuffers(cells * 4, GL_TRIANGLES, true, cells * 6, GL_UNSIGNED_SHORT);
  if (vertexCount_ == 0) return;
  std::vector<float> positions, texcoords;
  std::vector<std::uint16_t> indices;
  positions.reserve(static_cast<size_t>(cells) * 12);
  texcoords.reserve(static_cast<size_t>(cells) * 8);
  indices.reserve(static_cast<size_t>(cells) * 6);
  // Gaps lie only between cells, and half the total centres the grid on its origin. Two rows and
  // three columns of 100 x 50 cells with gap 10 measure 320 x 110, so left edges fall at -160, -50
  // and 60 and top edges at 55 and -5.
  const float totalH = static_cast<float>(rows - 1) * gap + static_cast<float>(rows) * cellHeight;
  const float totalW = static_cast<float>(columns - 1) * gap + static_cast<float>(columns) * cellWidth;
  for (int r = 0; r < rows; ++r) {
    const float top = totalH / 2.0f - static_cast<float>(r) * (gap + cellHeight);
    const float bottom = top - cellHeight;
    for (int c = 0; c < columns; ++c) {
      const float left = static_cast<float>(c) * (cellWidth + gap) - totalW / 2.0f;
      const float right = left + cellWidth;
      // Corners run top left, top right, bottom right, bottom left; the texture coordinates and
      // the index pattern below depend on this order.
      for (float v : {left, top, 0.0f, right, top, 0.0f, right, bottom, 0.0f, left, bottom, 0.0f})
        positions.push_back(v);
      for (float v : {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f}) texcoords.push_back(v);
      const auto b = static_cast<std::uint16_t>((r * columns + c) * 4);
      // Two triangles per cell, both counter-clockwise with y up. The cell in row 1, column 2 of a
      // three-column grid starts at vertex (1 * 3 + 2) * 4 = 20.
      for (int d : {0, 2, 1, 0, 3, 2}) indices.push_back(static_cast<std::uint16_t>(b + d));
    }
  }
  uploadPositions(positions.data());
  uploadTexcoords(texcoords.data());
  uploadIndices(indices.data());
}

void VxGridView::setScaleMode(int mode) {
  scaleMode_ = mode;
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxGridView::setTexture(int, const VxTextureInfo& texture) {
  texture_ = texture;
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxGridView::clearTexture(int) {
  texture_ = VxTextureInfo();
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxGridView::drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float, float) {
  if (texture_.textureId == 0) return;
  if (!modelMatrixValid_) {
    // The ratios come from one cell, not from the whole grid.
    modelMatrix_ = vxfit_model_matrix(cellWidth_, cellHeight_, static_cast<float>(texture_.width),
                                      static_cast<float>(texture_.height), scaleMode_);
    modelMatrixValid_ = true;
  }
  // The grid's own alpha, not the accumulated one.
  drawTextured(context, projection, world, modelMatrix_, texture_.textureId, alpha_);
}

// ---- VxColorView ----------------------------------------------------------------------------------------------

VxColorView::VxColorView(float width, float height) : VxView(1, 1, width, height) {}

void VxColorView::drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                              float) {
  auto& program = context.programManager()->program(kVxProgramColor);
  if (!program) return;
  program->use();
  glUniformMatrix4fv(program->uniformLocation("u_ProjMat"), 1, GL_FALSE, projection.m);
  glUniformMatrix4fv(program->uniformLocation("u_WorldMat"), 1, GL_FALSE, world.m);
  glUniform4f(program->uniformLocation("u_Color"), color_.x, color_.y, color_.z, color_.w);
  glUniform1f(program->uniformLocation("u_Alpha"), alpha);
  // -1 stands in for the texture coordinate attribute, as a flat colour samples nothing.
  drawMesh(program->attributeLocation("a_Position"), -1);
}

// ---- VxDottedView ---------------------------------------------------------------------------------------------

VxDottedView::VxDottedView(float width, float height) : VxView(1, 1, width, height) {}

// The dash geometry is baked into the mask, so a change needs a rebuild; the colour is a uniform
// and needs none.
void VxDottedView::setLineWidth(int w) {
  lineWidth_ = w;
  maskBuilt_ = false;
}

void VxDottedView::setDashLength(int l) {
  dashLength_ = l;
  maskBuilt_ = false;
}

void VxDottedView::setDashGap(int g) {
  dashGap_ = g;
  maskBuilt_ = false;
}

// Dashes start at the left and top ends, and opposite edges get the same pattern. Dash 6 and gap 9
// give a period of 15: pixels 0 to 5 on, 6 to 14 off, 15 to 20 on. Pixels are only ever switched
// on, so the corners are the union of the horizontal and vertical dashes.
std::vector<std::uint8_t> VxDottedView::buildMask(int W, int H, int lineWidth, int dashLength, int dashGap) {
  std::vector<std::uint8_t> mask;
  if (W <= 0 || H <= 0) return mask;
  // Widened before multiplying, since 100000 x 100000 would overflow an int.
  if (static_cast<std::uint64_t>(W) * static_cast<std::uint64_t>(H) > (1ull << 28)) {
    vxlog_error(nullptr, "VxDottedView: mask of %d x %d refused", W, H);
    return mask;
  }
  mask.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
  // A negative width becomes 0 and gives a mask that is fully transparent but not empty.
  const int lw = std::clamp(lineWidth, 0, std::min(W, H));
  const long long period = static_cast<long long>(dashLength) + dashGap;
  // The period test comes first and so prevents a modulo by zero.
  auto on = [&](int k) { return period < 1 || (k % period) < dashLength; };
  auto at = [&](int row, int col) -> std::uint8_t& { return mask[static_cast<size_t>(row) * W + col]; };
  for (int i = 0; i < lw; ++i)
    for (int j = 0; j < W; ++j)
      if (on(j)) at(i, j) = at(H - 1 - i, j) = 255;
  for (int j = 0; j < lw; ++j)
    for (int k = 0; k < H; ++k)
      if (on(k)) at(k, j) = at(k, W - 1 - j) = 255;
  return mask;
}

void VxDottedView::prepare(VxContext&, const VxMatrix&, const VxMatrix&, float, float) {
  if (maskBuilt_) return;
  const int W = static_cast<int>(width_), H = static_cast<int>(height_);
  const std::vector<std::uint8_t> bytes = buildMask(W, H, lineWidth_, dashLength_, dashGap_);
  maskBuilt_ = true;  // a view without pixels has nothing to build until its size changes
  if (bytes.empty()) {
    mask_.reset();
    return;
  }
  // The texture object is reused across rebuilds; `glTexImage2D` replaces its storage, also when
  // the size has changed.
  if (!mask_) mask_ = std::make_shared<GLTexture>(1);
  if (!mask_->isValid()) {
    mask_.reset();
    return;
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, mask_->textureId(0));
  // Mask rows are packed without padding. The GL default alignment of 4 would read a 30-pixel row
  // as 32 bytes and skew the image.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, W, H, 0, GL_ALPHA, GL_UNSIGNED_BYTE, bytes.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void VxDottedView::drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                               float) {
  if (!mask_) return;
  auto& program = context.programManager()->program(kVxProgramAlphaMask);
  if (!program) return;
  program->use();
  glUniformMatrix4fv(program->uniformLocation("u_ProjMat"), 1, GL_FALSE, projection.m);
  glUniformMatrix4fv(program->uniformLocation("u_WorldMat"), 1, GL_FALSE, world.m);
  // The mask is built at the view's own size, so no fit is needed.
  glUniformMatrix4fv(program->uniformLocation("u_ModelMat"), 1, GL_FALSE, vxmatrix_identity_constant().m);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, mask_->textureId(0));
  glUniform1i(program->uniformLocation("SamplerAlpha"), 0);
  glUniform4f(program->uniformLocation("u_Color"), color_.x, color_.y, color_.z, color_.w);
  glUniform1f(program->uniformLocation("u_Alpha"), alpha);
  drawMesh(program->attributeLocation("a_Position"), program->attributeLocation("a_Texcoord"));
}

// Hiding gives up the mask texture; clearing the flag makes the next `prepare` build it again.
void VxDottedView::onVisibleChanged() {
  if (!visible_) {
    maskBuilt_ = false;
    mask_.reset();
  }
}

}  // namespace ky2d
