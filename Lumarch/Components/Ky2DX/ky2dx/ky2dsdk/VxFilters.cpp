/*
 * Turns filter parameters into shader uniforms and draws the input texture through the matching
 * program. Setters store a value and clear processed_, which makes the next process call draw
 * again. Blur and haze have their own process, running a horizontal pass into an intermediate
 * canvas and a vertical one into the output; the other filters supply a render that makes one
 * drawQuad call. Filters with a second texture bind it to unit 1, next to the source on unit 0,
 * and raise fallback_ while it is missing.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilter_p.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {
namespace {

VxVec2 sizeOf(int w, int h) { return {static_cast<float>(w), static_cast<float>(h)}; }

// The builtin programs all filters share; the process-wide manager builds them once.
VxProgram* builtin(int id) { return VxProgramManager::instance()->program(id).get(); }

// Keeps the kernel at 10 or less and widens the step instead, so a large radius costs no more
// samples. A radius of 30 gives spacing 3 and kernel 10; a radius of 4 gives spacing 1 and kernel
// 4.
void radiusRule(float r, float& kernelRadius, float& spacing) {
  if (r > 10.0f) {
    spacing = r / 10.0f;
    kernelRadius = r / spacing;
  } else {
    spacing = 1.0f;
    kernelRadius = r;
  }
}

// Call it from a drawQuad callback: glUniform1i acts on the program in use. The active unit is
// global GL state, so it is put back to 0, where later texture binds expect it.
void bindUnit1(const char* sampler, VxProgram& program, int texture) {
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glUniform1i(program.uniformLocation(sampler), 1);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace

// ---- blur -------------------------------------------------------------------------------------------------------

VxBlurFilter::VxBlurFilter(const VxVec2& outputSize, const VxVec2& inputSize) : VxFilterBase(outputSize, inputSize) {}
VxBlurFilter::VxBlurFilter(int ow, int oh, int iw, int ih) : VxFilterBase(sizeOf(ow, oh), sizeOf(iw, ih)) {}

// The comparison is with the last accepted radius, not the last requested one, so small steps add
// up: from 3, a call with 3.4 is ignored and one with 3.5 is taken. Until then radius() returns
// the old value. Kernel and spacing are derived here and must change together with radius_.
void VxBlurFilter::setRadius(float radius) {
  if (std::fabs(radius_ - radius) < 0.5f) return;
  radius_ = radius;
  radiusRule(radius, kernelRadius_, spacing_);
  processed_ = false;
}

int VxBlurFilter::horizontalProgram() const { return kVxProgramBlurH; }
int VxBlurFilter::verticalProgram() const { return kVxProgramBlurV; }

// The intermediate canvas has the output's size, so the horizontal pass already scales the picture
// if input and output differ.
void VxBlurFilter::onSetup() {
  passCanvas_ = std::make_shared<VxCanvas1>(static_cast<int>(outputSize_.x), static_cast<int>(outputSize_.y));
}

// There is no canvas before setup or after release; onSetup then creates it at the current size.
void VxBlurFilter::onResize() {
  if (passCanvas_) passCanvas_->resize(static_cast<int>(outputSize_.x), static_cast<int>(outputSize_.y));
}

void VxBlurFilter::onRelease() { passCanvas_.reset(); }

// Runs once per direction with the same uniforms; the direction lies in the program. The step is
// in normalized texture coordinates: spacing 3 on an input 600 wide gives 3 / 600 = 0.005.
void VxBlurFilter::drawPass(VxProgram& program, int sourceTexture) {
  drawQuad(program, sourceTexture, [&] {
    glUniform2f(program.uniformLocation("u_TexCell"), spacing_ / inputSize_.x, spacing_ / inputSize_.y);
    glUniform1f(program.uniformLocation("u_Radius"), kernelRadius_);
  });
}

// Replaces the single-pass path, which is why render is empty for this class. The early returns
// come before processed_ is set, so a filter that lacks its input, map or canvas tries again on
// the next call. Each of them still reports true.
bool VxBlurFilter::process(float) {
  if (processed_ && !input_.dynamic) return true;
  if (static_cast<int>(input_.textureId) <= 0) return true;
  if (!canRender()) return true;  // haze without its radius map keeps its previous output
  if (!canvas_) return true;
  processed_ = true;
  ++renderCount_;
  // A disabled filter, or one without its intermediate canvas, copies the input and still counts
  // as rendered.
  if (enabled_ && passCanvas_) {
    VxProgram* h = builtin(horizontalProgram());
    VxProgram* v = builtin(verticalProgram());
    // The two passes need separate canvases, since a texture must not be sampled while it is being
    // drawn to. The first must end before the second reads its texture.
    beginPass(*passCanvas_);
    if (h) drawPass(*h, static_cast<int>(input_.textureId));
    glFlush();
    endPass(*passCanvas_);
    beginPass(*canvas_);
    if (v) drawPass(*v, static_cast<int>(passCanvas_->textureId()));
    glFlush();
  } else {
    beginPass(*canvas_);
    copyThrough();
  }
  endPass(*canvas_);
  return true;
}

// ---- haze -------------------------------------------------------------------------------------------------------

VxHazeFilter::VxHazeFilter(const VxVec2& outputSize, const VxVec2& inputSize) : VxBlurFilter(outputSize, inputSize) {
  // Overrides the blur default of 3. The derived pair is recomputed with it: kernel 10, spacing 3.
  radius_ = 30.0f;
  radiusRule(radius_, kernelRadius_, spacing_);
}

VxHazeFilter::VxHazeFilter(int ow, int oh, int iw, int ih) : VxHazeFilter(sizeOf(ow, oh), sizeOf(iw, ih)) {}

// Shares the blur's threshold: changes under 0.5 are ignored.
void VxHazeFilter::setMaxRadius(float radius) { setRadius(radius); }

// Clearing processed_ matters most for the first map: until an id above 0 is set, canRender stops
// process, and this lets the next call draw.
void VxHazeFilter::setRadiusTexture(int texture) {
  radiusTexture_ = texture;
  processed_ = false;
}

int VxHazeFilter::horizontalProgram() const { return kVxProgramHazeH; }
int VxHazeFilter::verticalProgram() const { return kVxProgramHazeV; }

// Called by the inherited process for both directions, so the map is bound in each pass.
// u_MaxRadius gets the kernel radius, at most 10, while the spacing in u_TexCell carries the rest.
void VxHazeFilter::drawPass(VxProgram& program, int sourceTexture) {
  drawQuad(program, sourceTexture, [&] {
    bindUnit1("SamplerRadius", program, radiusTexture_);
    glUniform2f(program.uniformLocation("u_TexCell"), spacing_ / inputSize_.x, spacing_ / inputSize_.y);
    glUniform1f(program.uniformLocation("u_MaxRadius"), kernelRadius_);
  });
}

// ---- grey -------------------------------------------------------------------------------------------------------

VxGrayFilter::VxGrayFilter(const VxVec2& outputSize, const VxVec2& inputSize) : VxFilterBase(outputSize, inputSize) {}
VxGrayFilter::VxGrayFilter(int ow, int oh, int iw, int ih) : VxFilterBase(sizeOf(ow, oh), sizeOf(iw, ih)) {}

// Compares with the stored strength, so a slow ramp redraws in steps of about 0.02 and a smaller
// remainder at its end is not applied.
void VxGrayFilter::setStrength(float strength) {
  if (std::fabs(strength_ - strength) < 0.02f) return;
  strength_ = strength;
  processed_ = false;
}

void VxGrayFilter::render(int input) {
  VxProgram* program = builtin(kVxProgramGray);
  if (!program) return;
  drawQuad(*program, input, [&] {
    glUniform3f(program->uniformLocation("u_rgb2gray"), rgb2gray_.x, rgb2gray_.y, rgb2gray_.z);
    glUniform1f(program->uniformLocation("u_strength"), strength_);
  });
}

// ---- track ------------------------------------------------------------------------------------------------------

VxTrackFilter::VxTrackFilter(const VxVec2& outputSize, const VxVec2& inputSize)
    : VxFilterBase(outputSize, inputSize) {}
VxTrackFilter::VxTrackFilter(int ow, int oh, int iw, int ih) : VxFilterBase(sizeOf(ow, oh), sizeOf(iw, ih)) {}

// The vector goes to the shader as given, without normalizing; its length therefore reaches
// u_Direct too. There is no threshold, so setting the same direction again also forces a redraw.
void VxTrackFilter::setDirectionVector(const VxVec2& direction) {
  direction_ = direction;
  processed_ = false;
}

// Gives a unit vector: 0 is (1, 0), pi / 2 is (0, 1) up to rounding.
void VxTrackFilter::setDirection(float radians) { setDirectionVector(VxVec2(std::cos(radians), std::sin(radians))); }

void VxTrackFilter::setLength(float length) {
  if (std::fabs(length_ - length) < 0.1f) return;
  length_ = length;
  processed_ = false;
}

// Whole numbers need no threshold; an equal count is simply ignored.
void VxTrackFilter::setSections(int sections) {
  if (sections == sections_) return;
  sections_ = sections;
  processed_ = false;
}

void VxTrackFilter::render(int input) {
  VxProgram* program = builtin(kVxProgramTrack);
  if (!program) return;
  drawQuad(*program, input, [&] {
    glUniform2f(program->uniformLocation("u_TexCell"), 1.0f / inputSize_.x, 1.0f / inputSize_.y);
    glUniform2f(program->uniformLocation("u_Direct"), direction_.x, direction_.y);
    glUniform1f(program->uniformLocation("u_Length"), length_);
    // Zero or negative counts are accepted by the setter and raised to 1 here, while sections()
    // still returns what was set.
    glUniform1i(program->uniformLocation("u_Sections"), std::max(1, sections_));
  });
}

// ---- colour -----------------------------------------------------------------------------------------------------

VxColourFilter::VxColourFilter(const VxVec2& outputSize, const VxVec2& inputSize)
    : VxFilterBase(outputSize, inputSize) {}
VxColourFilter::VxColourFilter(int ow, int oh, int iw, int ih) : VxFilterBase(sizeOf(ow, oh), sizeOf(iw, ih)) {}

// No threshold here: an animation that calls this every frame causes a redraw every frame.
void VxColourFilter::setIntensity(float intensity) {
  intensity_ = intensity;
  processed_ = false;
}

// Lowers the fallback even for id 0; the next render then raises it again.
void VxColourFilter::setColourTexture(int texture) {
  colourTexture_ = texture;
  fallback_ = false;
  processed_ = false;
}

void VxColourFilter::render(int input) {
  // Nothing is drawn without the table. Clearing processed_ keeps the filter from counting this
  // pass as its finished result.
  if (colourTexture_ == 0) {
    fallback_ = true;
    processed_ = false;
    return;
  }
  VxProgram* program = builtin(kVxProgramColour);
  if (!program) return;
  drawQuad(*program, input, [&] {
    bindUnit1("SamplerColour", *program, colourTexture_);
    glUniform1f(program->uniformLocation("u_intensity"), intensity_);
  });
}

// ---- twist ------------------------------------------------------------------------------------------------------

VxTwistFilter::VxTwistFilter(const VxVec2& outputSize, const VxVec2& inputSize)
    : VxFilterBase(outputSize, inputSize) {}
VxTwistFilter::VxTwistFilter(int ow, int oh, int iw, int ih) : VxFilterBase(sizeOf(ow, oh), sizeOf(iw, ih)) {}

void VxTwistFilter::setIntensity(float intensity) {
  intensity_ = intensity;
  processed_ = false;
}

void VxTwistFilter::setTwistTexture(int texture) {
  twistTexture_ = texture;
  fallback_ = false;
  processed_ = false;
}

// Follows the same order as the colour filter: the missing map is handled before the program is
// looked up, so fallback_ is raised even if there is no program.
void VxTwistFilter::render(int input) {
  if (twistTexture_ == 0) {
    fallback_ = true;
    processed_ = false;
    return;
  }
  VxProgram* program = builtin(kVxProgramTwist);
  if (!program) return;
  drawQuad(*program, input, [&] {
    bindUnit1("SamplerTwist", *program, twistTexture_);
    glUniform2f(program->uniformLocation("u_TexCell"), 1.0f / inputSize_.x, 1.0f / inputSize_.y);
    glUniform1f(program->uniformLocation("u_Intensity"), intensity_);
  });
}

// ---- incise -----------------------------------------------------------------------------------------------------

VxInciseFilter::VxInciseFilter(const VxVec2& outputSize, const VxVec2& inputSize)
    : VxFilterBase(outputSize, inputSize) {}
VxInciseFilter::VxInciseFilter(int ow, int oh, int iw, int ih) : VxFilterBase(sizeOf(ow, oh), sizeOf(iw, ih)) {}

void VxInciseFilter::setInciseTexture(int texture) {
  inciseTexture_ = texture;
  fallback_ = false;
  processed_ = false;
}

void VxInciseFilter::setSepaRate(float rate) {
  sepaRate_ = rate;
  processed_ = false;
}

void VxInciseFilter::setHoriRate(float rate) {
  horiRate_ = rate;
  processed_ = false;
}

void VxInciseFilter::setVertRate(float rate) {
  vertRate_ = rate;
  processed_ = false;
}

void VxInciseFilter::render(int input) {
  // Without an input the flags stay untouched, so this case does not raise the fallback.
  if (input == 0) return;
  if (inciseTexture_ == 0) {
    fallback_ = true;
    processed_ = false;
    return;
  }
  VxProgram* program = builtin(kVxProgramIncise);
  if (!program) return;
  drawQuad(*program, input, [&] {
    bindUnit1("SamplerIncise", *program, inciseTexture_);
    glUniform1f(program->uniformLocation("u_SepaRate"), sepaRate_);
    glUniform1f(program->uniformLocation("u_HoriRate"), horiRate_);
    glUniform1f(program->uniformLocation("u_VertRate"), vertRate_);
    glUniform2f(program->uniformLocation("u_TexCell"), 1.0f / inputSize_.x, 1.0f / inputSize_.y);
  });
}

// ---- various ----------------------------------------------------------------------------------------------------

VxVariousFilter::VxVariousFilter(const char* fragmentSource, const VxVec2& outputSize, const VxVec2& inputSize)
    : VxFilterBase(outputSize, inputSize), fragmentSource_(fragmentSource ? fragmentSource : "") {}

// Here the source comes last; delegating leaves the null check and the copy of the text to the
// other constructor.
VxVariousFilter::VxVariousFilter(int ow, int oh, int iw, int ih, const char* fragmentSource)
    : VxVariousFilter(fragmentSource, sizeOf(ow, oh), sizeOf(iw, ih)) {}

void VxVariousFilter::setIntensity(float intensity) {
  intensity_ = intensity;
  processed_ = false;
}

void VxVariousFilter::setVariousTexture(int texture) {
  variousTexture_ = texture;
  fallback_ = false;
  processed_ = false;
}

// The flag is read here and nowhere else, so changing it later has no effect until setup runs
// again. On refusal program_ stays null, which render takes as the sign to copy the input.
void VxVariousFilter::onSetup() {
  if (!trusted_) {
    vxlog_error(nullptr, "various filter: shader of an untrusted template refused");
    return;
  }
  // The template supplies just the fragment stage. The vertex stage is the blur's, which already
  // works with the attributes and projection that drawQuad sets.
  program_ = std::make_shared<VxProgram>(vxbuiltin_vertex_source(kVxProgramBlurH), fragmentSource_.c_str());
}

// Unlike the shared builtin programs, this one belongs to the filter and has to go with its GL
// resources.
void VxVariousFilter::onRelease() { program_.reset(); }

void VxVariousFilter::render(int input) {
  if (!program_) {
    // Refused (untrusted) or failed shader: the picture passes unchanged, every time.
    copyThrough();
    return;
  }
  // Checked after the program, so a filter without a program never raises the fallback. Unlike the
  // copy above, this branch clears processed_, since the map may still arrive.
  if (variousTexture_ == 0) {
    fallback_ = true;
    processed_ = false;
    return;
  }
  drawQuad(*program_, input, [&] {
    bindUnit1("SamplerVarious", *program_, variousTexture_);
    glUniform2f(program_->uniformLocation("u_TexCell"), 1.0f / inputSize_.x, 1.0f / inputSize_.y);
    glUniform1f(program_->uniformLocation("u_Intensity"), intensity_);
  });
}

}  // namespace ky2d
