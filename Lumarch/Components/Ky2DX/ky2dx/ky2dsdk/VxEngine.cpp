/*
 * Runs a scene: holds the camera matrices and viewport, steps the animations and draws the node
 * tree. renderFrame sets the GL state, updates the animations, then draws, so the picture shows
 * the values just set. Camera calls only change stored matrices, and where the view changes they
 * also invalidate the world's matrix tree; GL sees the result at the next draw.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureManager.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {

// ---- VxAnimationManager ---------------------------------------------------------------------------------------

void VxAnimationManager::add(const AnimationPtr& animation) {
  // Null is dropped here, so the loops below can use entries unchecked. An animation added twice
  // is kept twice and updated twice per frame.
  if (animation) animations_.push_back(animation);
}

void VxAnimationManager::remove(const AnimationPtr& animation) {
  auto it = std::find(animations_.begin(), animations_.end(), animation);
  if (it != animations_.end()) animations_.erase(it);
}

void VxAnimationManager::removeForTarget(const VxTarget* target) {
  animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                   [target](const AnimationPtr& a) { return a->target() == target; }),
                    animations_.end());
}

// The first one added wins. The pointer does not own the animation, so it is good only while
// something else holds it.
VxAnimation* VxAnimationManager::findForTarget(const VxTarget* target) const {
  for (const auto& a : animations_)
    if (a->target() == target) return a.get();
  return nullptr;
}

void VxAnimationManager::seekAll(float time) {
  // An index and a copied pointer, because seek might change the list: iterators could go stale,
  // while the size is read anew each round and the copy keeps the running animation alive. update
  // does the same.
  for (size_t i = 0; i < animations_.size(); ++i) {
    AnimationPtr a = animations_[i];
    a->seek(time);
  }
}

void VxAnimationManager::update(float dt) {
  for (size_t i = 0; i < animations_.size(); ++i) {
    AnimationPtr a = animations_[i];
    a->update(dt);
  }
}

// The latest delay + duration, never below 0: 0.5 + 2 and 1 + 1 give 2.5, and an empty list gives
// 0.
float VxAnimationManager::endTime(bool includeRepeating) const {
  float end = 0.0f;
  for (const auto& a : animations_) {
    if (a->isRepeat() && !includeRepeating) continue;
    const float e = a->delay() + a->duration();
    if (std::isnan(e)) continue;
    end = std::max(end, e);
  }
  return end;
}

void VxAnimationManager::clear() { animations_.clear(); }

// ---- VxEngine -------------------------------------------------------------------------------------------------

VxEngine::VxEngine()
    : world_(std::make_shared<VxWorld>()),
      textureManager_(std::make_shared<VxTextureManager>()),
      animationManager_(std::make_shared<VxAnimationManager>()) {}

// The caller owns the engine and has to delete it.
VxEngine* VxEngine::create() { return new VxEngine(); }

VxEngine::~VxEngine() {
  releaseResources();
  animationManager_.reset();
  textureManager_.reset();
  world_.reset();
}

std::shared_ptr<VxProgramManager>& VxEngine::programManager() { return VxProgramManager::instance(); }

void VxEngine::setViewport(int width, int height) {
  viewportWidth_ = width;
  viewportHeight_ = height;
}

void VxEngine::setFlipY(bool flip) {
  if (flip == flipY_) return;
  flipY_ = flip;
  // Negating y twice restores it, so the same scale turns the flip on and off; the early return
  // keeps a repeated call from toggling it.
  vxmatrix_prescale(view_, 1.0f, -1.0f, 1.0f);
  if (world_) world_->invalidateMatrixTree();
}

void VxEngine::setWorldScale(const VxVec3& scale) {
  if (world_) world_->setScale(scale.x, scale.y, scale.z);
}

void VxEngine::setOrtho(float width, float height, float nearZ, float farZ) {
  vxmatrix_ortho(projection_, -width / 2.0f, width / 2.0f, -height / 2.0f, height / 2.0f, nearZ, farZ);
  // Drops any earlier look-at, so setLookAt has to come after setOrtho.
  vxmatrix_identity(view_);
  if (flipY_) vxmatrix_prescale(view_, 1.0f, -1.0f, 1.0f);
  if (world_) world_->invalidateMatrixTree();
}

void VxEngine::setPerspective(float fovDegrees, float aspect, float nearZ, float farZ) {
  const float fovy = static_cast<float>(static_cast<double>(fovDegrees) * M_PI / 180.0);
  vxmatrix_perspective(projection_, fovy, aspect, nearZ, farZ);
}

void VxEngine::setLookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX,
                         float upY, float upZ) {
  vxmatrix_look_at(view_, eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ);
  // The look-at has overwritten the view, flip included.
  if (flipY_) vxmatrix_prescale(view_, 1.0f, -1.0f, 1.0f);
  if (world_) world_->invalidateMatrixTree();
}

void VxEngine::setLookAt(const VxVec3& eye, const VxVec3& centre, const VxVec3& up) {
  setLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
}

void VxEngine::setStoryCamera(int width, int height) {
  setPerspective(60.0f, static_cast<float>(width) / static_cast<float>(height), 0.01f, 10000.0f);
  // 0.57735026 is tan 30°, for half the 60 degree field. From this distance the plane z = 0 is
  // exactly height units tall, one unit per pixel: height 1000 gives 500 / 0.57735 = 866.03.
  setLookAt(0.0f, 0.0f, static_cast<float>(height) * 0.5f / 0.57735026f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
  setViewport(width, height);
  // If the flip was on, setLookAt has just applied it; this takes it out again.
  setFlipY(false);
}

void VxEngine::renderFrame(float dt) {
  setupGLState();
  updateAnimations(dt);
  drawWorld(dt);
  finishFrame();
}

void VxEngine::setupGLState() {
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendColor(0, 0, 0, 0);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // Alpha uses GL_ONE so that coverage adds up: 0.5 over 0.5 gives 0.75, where GL_SRC_ALPHA would
  // give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void VxEngine::updateAnimations(float dt) {
  if (animationManager_) animationManager_->update(dt);
}

void VxEngine::drawWorld(float dt) {
  if (!world_) return;
  glViewport(0, 0, viewportWidth_, viewportHeight_);
  world_->renderRoot(*this, projection_, view_, dt);
}

void VxEngine::finishFrame() {
  glUseProgram(0);
  glFlush();
}

void VxEngine::applyAnimations() {
  // A step of 0 runs the animations without moving time on.
  if (animationManager_) animationManager_->update(0.0f);
}

void VxEngine::releaseResources() {
  // The managers and the world are emptied but kept, so the engine can be filled again.
  if (textureManager_) textureManager_->clear();
  if (animationManager_) animationManager_->clear();
  if (world_) world_->removeAllChildren(true);
}

}  // namespace ky2d
