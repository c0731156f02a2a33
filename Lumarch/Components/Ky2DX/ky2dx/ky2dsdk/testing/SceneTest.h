#pragma once
// A fixture for scene tests: an engine with a camera over a W x H frame, rendered into an off-screen canvas and
// read back upright (row 0 = the top of the frame).
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d::testing {

class SceneTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    engine.reset(VxEngine::create());
  }
  void TearDown() override {
    engine.reset();
    GlTest::TearDown();
  }
  // The story camera (perspective, one unit = one pixel on z = 0) or a plain orthographic one.
  void useCamera(int w, int h, bool story = true) {
    width = w;
    height = h;
    if (story) {
      engine->setStoryCamera(w, h);
    } else {
      engine->setOrtho(static_cast<float>(w), static_cast<float>(h), -10.0f, 10.0f);
      engine->setViewport(w, h);
    }
    canvas = std::make_unique<VxCanvas1>(w, h);
  }
  Rgba frame(float dt = 0.0f) {
    canvas->bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    engine->renderFrame(dt);
    Rgba out = readPixels(width, height).flipped();
    canvas->unbind();
    return out;
  }
  void add(const std::shared_ptr<VxNode>& node) { engine->world()->addChild(node); }

  std::unique_ptr<VxEngine> engine;
  std::unique_ptr<VxCanvas1> canvas;
  int width = 0;
  int height = 0;
};

}  // namespace ky2d::testing
