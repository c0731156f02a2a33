// The story render core against plain GL in the same context (surfaceless EGL; run with LIBGL_ALWAYS_SOFTWARE=1
// for the CI renderer):
// - a 1280 x 720 frame of three texture views, a blurred complex view and a text view through renderFrame, next to
//   the same quads and passes issued in plain GL;
// - VxCanvas3's YUV 4:2:0 read-back next to reading the RGBA frame back and converting it with libswscale.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxCompositeViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"
#include "platform/gl/GlContext.h"

namespace {

using namespace ky2d;

constexpr int kW = 1280, kH = 720;

// The context is a function-local static, so the first call creates it and later calls reuse it;
// its GL objects stay valid from one benchmark to the next. Every benchmark calls this before it
// builds a Scene or PlainScene, since those constructors already issue GL calls.
platform::gl::Context* context() {
  static std::unique_ptr<platform::gl::Context> ctx = platform::gl::eglContextProvider()->createSharedContext(nullptr);
  if (!ctx) {
    std::fprintf(stderr, "bench_ky2d: no EGL context\n");
    // Nothing here can be measured without a context, so the whole process ends instead of
    // returning null to callers that don't check for it.
    std::abort();
  }
  ctx->makeCurrent();
  return ctx.get();
}

// Builds an opaque test picture and returns its texture, which the caller must delete. The seed
// shifts red and blue so that the pictures differ; sums above 255 wrap in the cast. With w = 640,
// x = 639 and seed 3, red is 254 + 3 = 257, stored as 1.
GLuint makePicture(int w, int h, int seed) {
  std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / w + seed);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x ^ y) + seed * 40);
      p[3] = 255;
    }
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // The default minifying filter expects mipmaps, and only level 0 is uploaded. Without GL_LINEAR
  // the texture would be incomplete and could not be sampled properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return t;
}

// The scene: three pictures, a blurred complex view (re-rendered every frame) and a caption.
struct Scene {
  std::unique_ptr<VxEngine> engine{VxEngine::create()};
  std::unique_ptr<VxCanvas1> target{new VxCanvas1(kW, kH)};
  GLuint pictures[4] = {};
  Scene() {
    engine->setStoryCamera(kW, kH);
    // The views are 380 wide and set 400 apart, which leaves gaps of 20. Their height of 214 keeps
    // the 640 x 360 shape: 380 * 360 / 640 = 213.75.
    const float positions[3][2] = {{-400, 150}, {0, 150}, {400, 150}};
    for (int i = 0; i < 3; ++i) {
      pictures[i] = makePicture(640, 360, i);
      auto view = std::make_shared<VxTextureView>(380, 214);
      view->setTexture(0, VxTextureInfo{0, 640, 360, pictures[i], false});
      view->setPosition(positions[i][0], positions[i][1], 0);
      engine->world()->addChild(view);
    }
    pictures[3] = makePicture(640, 360, 3);
    auto complex = std::make_shared<VxComplexView>(640, 360);
    auto inner = std::make_shared<VxTextureView>(640, 360);
    inner->setTexture(0, VxTextureInfo{0, 640, 360, pictures[3], false});
    complex->addChild(inner);
    auto blur = std::make_shared<VxBlurFilter>(640, 360, 640, 360);
    // The radius and the 640 x 360 filter size are repeated in PlainScene::quad as u_Radius and
    // u_TexCell. Change them together, or the two benchmarks no longer do comparable work.
    blur->setRadius(10);
    complex->setFilter(blur);
    complex->setPosition(-300, -180, 0);
    engine->world()->addChild(complex);
    auto caption = std::make_shared<VxTextView>(600, 120);
    caption->setText("A day by the sea \xE6\xB5\xB7\xE8\xBE\xB9\xE7\x9A\x84\xE4\xB8\x80\xE5\xA4\xA9");
    caption->setPosition(300, -180, 0);
    engine->world()->addChild(caption);
  }
  // The engine goes first, while the textures its views refer to still exist. The context must
  // still be current here, because the textures are deleted by a GL call.
  ~Scene() {
    engine.reset();
    glDeleteTextures(4, pictures);
  }
  // Draws one frame into the off-screen target. The step passed to the engine is a fixed 1/30, not
  // measured time, so a slow machine gets the same input as a fast one.
  void frame() {
    target->bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    engine->renderFrame(1.0f / 30);
    target->unbind();
  }
};

void BM_RenderFrame_Engine(benchmark::State& state) {
  context();
  Scene scene;
  // One frame is drawn and waited for before timing starts, which keeps first-use costs out of the
  // loop.
  scene.frame();
  glFinish();
  for (auto _ : state) {
    scene.frame();
    // GL calls may return before the drawing is done. Waiting here makes an iteration cover the
    // rendering itself and not just the issuing of commands.
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used because rendering may happen on driver threads or a GPU, which the CPU
// time of this thread would not show.
BENCHMARK(BM_RenderFrame_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work issued directly: three textured quads, the child into an off-screen target, two blur passes with
// the same shaders, the result and the caption's quad.
struct PlainScene {
  GLuint pictures[5] = {};
  GLuint program = 0, blurH = 0, blurV = 0;
  GLuint fbo[3] = {}, colour[3] = {};
  PlainScene() {
    for (int i = 0; i < 4; ++i) pictures[i] = makePicture(640, 360, i);
    // The caption's quad samples a ready 600 x 120 picture, the size of the engine's text view, so
    // no text is laid out or rasterised on this side.
    pictures[4] = makePicture(600, 120, 4);
    const char* vs = "#version 120\nattribute vec4 a_Position; attribute vec2 a_Texcoord; uniform mat4 u_Project;"
                     " varying vec2 v_Texcoord; void main() { gl_Position = u_Project * a_Position;"
                     " v_Texcoord = a_Texcoord; }\n";
    const char* fs = "#version 120\nuniform sampler2D SamplerRGBA; varying vec2 v_Texcoord;"
                     " void main() { gl_FragColor = texture2D(SamplerRGBA, v_Texcoord); }\n";
    program = vxlink_program(vs, static_cast<int>(strlen(vs)), fs, static_cast<int>(strlen(fs)));
    const char* bh = vxbuiltin_fragment_source(101);
    const char* bv = vxbuiltin_fragment_source(102);
    blurH = vxlink_program(vs, static_cast<int>(strlen(vs)), bh, static_cast<int>(strlen(bh)));
    blurV = vxlink_program(vs, static_cast<int>(strlen(vs)), bv, static_cast<int>(strlen(bv)));
    glGenFramebuffers(3, fbo);
    glGenTextures(3, colour);
    // Target 0 is the full frame. Targets 1 and 2 are a pair for the blur, which reads one while
    // it writes the other.
    const int sizes[3][2] = {{kW, kH}, {640, 360}, {640, 360}};
    for (int i = 0; i < 3; ++i) {
      glBindTexture(GL_TEXTURE_2D, colour[i]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, sizes[i][0], sizes[i][1], 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo[i]);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour[i], 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ~PlainScene() {
    glDeleteTextures(5, pictures);
    glDeleteTextures(3, colour);
    glDeleteFramebuffers(3, fbo);
    glDeleteProgram(program);
    glDeleteProgram(blurH);
    glDeleteProgram(blurV);
  }
  // A quad covering [x0, x1] x [y0, y1] in clip space.
  static void quad(GLuint prog, GLuint texture, float x0, float y0, float x1, float y1) {
    // Corners run top left, top right, bottom right, bottom left. Texture row 0 is mapped to the
    // y1 edge, so a picture uploaded top row first appears upright when drawn straight to the
    // frame.
    const float pos[12] = {x0, y1, 0, x1, y1, 0, x1, y0, 0, x0, y0, 0};
    const float tex[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const GLushort idx[6] = {0, 2, 1, 0, 3, 2};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUseProgram(prog);
    glUniformMatrix4fv(glGetUniformLocation(prog, "u_Project"), 1, GL_FALSE, identity);
    const GLint p = glGetAttribLocation(prog, "a_Position"), t = glGetAttribLocation(prog, "a_Texcoord");
    glEnableVertexAttribArray(p);
    // The vertex and index arrays are client memory on the stack, so no array or element buffer
    // may be bound here. GL reads them during glDrawElements; the attributes are disabled
    // afterwards so that no later draw follows the dead pointers.
    glVertexAttribPointer(p, 3, GL_FLOAT, GL_FALSE, 0, pos);
    glEnableVertexAttribArray(t);
    glVertexAttribPointer(t, 2, GL_FLOAT, GL_FALSE, 0, tex);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(prog, "SamplerRGBA"), 0);
    // The plain copy program has neither of the next two uniforms. Its location is then -1, which
    // GL silently ignores, so one function serves all three programs.
    glUniform2f(glGetUniformLocation(prog, "u_TexCell"), 1.0f / 640, 1.0f / 360);
    glUniform1f(glGetUniformLocation(prog, "u_Radius"), 10.0f);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, idx);
    glDisableVertexAttribArray(p);
    glDisableVertexAttribArray(t);
  }
  void frame() {
    glEnable(GL_BLEND);
    // ONE, ZERO makes blending a plain overwrite, so the off-screen passes replace what their
    // target held.
    glBlendFunc(GL_ONE, GL_ZERO);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[1]);
    glViewport(0, 0, 640, 360);
    glClear(GL_COLOR_BUFFER_BIT);
    quad(program, pictures[3], -1, -1, 1, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[2]);
    glClear(GL_COLOR_BUFFER_BIT);
    // The blur goes from colour[1] to colour[2] and back again, because a pass must not sample the
    // texture it is drawing into. The finished result is in colour[1].
    quad(blurH, colour[1], -1, -1, 1, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[1]);
    glClear(GL_COLOR_BUFFER_BIT);
    quad(blurV, colour[2], -1, -1, 1, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[0]);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Clip space is 2 units wide over 1280 pixels, so a width of 0.59 is about 378 pixels, close
    // to the engine's 380. For i = 1 the quad runs from -0.30 to 0.29.
    for (int i = 0; i < 3; ++i) quad(program, pictures[i], -0.92f + i * 0.62f, 0.12f, -0.33f + i * 0.62f, 0.71f);
    quad(program, colour[1], -0.97f, -0.99f, 0.03f, 0.0f);
    quad(program, pictures[4], 0.0f, -0.66f, 0.94f, -0.33f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
  }
};

void BM_RenderFrame_PlainGL(benchmark::State& state) {
  context();
  PlainScene scene;
  scene.frame();
  glFinish();
  for (auto _ : state) {
    scene.frame();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderFrame_PlainGL)->Unit(benchmark::kMillisecond)->UseRealTime();

class Sink : public VxYuvConsumer {
 public:
  void consume(VxCanvas3*, const std::uint8_t* const planes[3], int, int) override {
    // Reading one sample from each plane keeps the compiler from dropping the result, without
    // adding a copy to the measured time.
    benchmark::DoNotOptimize(planes[0][0] + planes[1][0] + planes[2][0]);
  }
};

void BM_YuvReadback_Canvas3(benchmark::State& state) {
  context();
  Scene scene;
  VxCanvas3 converter(kW, kH);
  Sink sink;
  for (auto _ : state) {
    // The converter takes the place of scene.target, so the frame is drawn by hand here and not
    // through scene.frame(). Rendering is timed too, as in the swscale benchmark, and the two
    // differ in how the pixels are fetched and converted.
    converter.begin();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.engine->renderFrame(1.0f / 30);
    converter.process(&sink);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YuvReadback_Canvas3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_YuvReadback_Swscale(benchmark::State& state) {
  context();
  Scene scene;
  std::vector<std::uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
  // Chroma is halved both ways, so each chroma plane holds a quarter of the luma count: 921600
  // bytes for y and 230400 each for u and v. The buffers are allocated once, outside the timed
  // loop.
  std::vector<std::uint8_t> y(static_cast<size_t>(kW) * kH), u(static_cast<size_t>(kW) * kH / 4),
      v(static_cast<size_t>(kW) * kH / 4);
  // Source and destination sizes are equal, so the picture keeps its size and just the pixel
  // format and chroma resolution change.
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_RGBA, kW, kH, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  for (auto _ : state) {
    scene.target->bind();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.engine->renderFrame(1.0f / 30);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The read must come before unbind(), since it takes the currently bound framebuffer. It
    // writes to client memory and so returns after the drawing has finished, which makes a
    // glFinish unnecessary.
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    scene.target->unbind();
    const std::uint8_t* src[4] = {rgba.data(), nullptr, nullptr, nullptr};
    // Strides are in bytes: 5120 for the packed RGBA rows, then 1280, 640 and 640 for the planes.
    // The unused entries stay null and zero.
    const int srcStride[4] = {kW * 4, 0, 0, 0};
    std::uint8_t* dst[4] = {y.data(), u.data(), v.data(), nullptr};
    const int dstStride[4] = {kW, kW / 2, kW / 2, 0};
    sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
    benchmark::DoNotOptimize(y[0] + u[0] + v[0]);
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YuvReadback_Swscale)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
