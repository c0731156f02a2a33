/*
 * Checks the GL wrappers, the state snapshot, the program cache and the canvases against a real GL
 * context supplied by the fixture. The tests change GL state, call the class, then ask GL itself
 * what is bound, enabled or alive, and read pixels where the picture matters. Several of them put
 * bindings back at the end because that state belongs to the context and not to the test's
 * objects.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

using testing::Rgba;

class GLObjectsTest : public testing::GlTest {};

// Names must differ while the wrappers live and be gone after the inner scope ends. A count of 0
// gives an invalid wrapper, while a 0-byte block is merely empty.
TEST_F(GLObjectsTest, WrappersOwnDistinctNamesForTheirLifetime) {
  std::set<std::uint32_t> names;
  {
    GLTexture textures(3);
    GLBuffer buffers(2);
    ASSERT_TRUE(textures.isValid());
    for (int i = 0; i < 3; ++i) {
      names.insert(textures.textureId(i));
      // A generated name becomes a texture object only at its first bind; without this line
      // glIsTexture would return false.
      glBindTexture(GL_TEXTURE_2D, textures.textureId(i));
      EXPECT_TRUE(glIsTexture(textures.textureId(i)));
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_NE(buffers.bufferId(0), buffers.bufferId(1));
  }
  for (std::uint32_t n : names) EXPECT_FALSE(glIsTexture(n)) << "deleted with the wrapper";
  GLTexture none(0);
  EXPECT_FALSE(none.isValid());

  VxMemory block(16);
  EXPECT_EQ(block.at(0), block.data());
  EXPECT_EQ(block.at(5), block.data() + 5);
  VxMemory empty(0);
  EXPECT_EQ(empty.size(), 0u);
}

// Snapshot b is taken inside a's changes, so restoring b must bring back a's altered state and not
// the initial one. Restoring a afterwards must bring back the values set at the top.
TEST_F(GLObjectsTest, NestedSnapshotsRestoreTheStateTheyFound) {
  glViewport(1, 2, 30, 40);
  glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
  glDisable(GL_CULL_FACE);
  // A mode other than GL's default GL_BACK, so a restore that skipped it would show.
  glCullFace(GL_FRONT);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
  glActiveTexture(GL_TEXTURE2);
  GLBuffer buffer(1);
  glBindBuffer(GL_ARRAY_BUFFER, buffer.bufferId(0));

  VxOpenGL a;
  a.saveState();
  glViewport(0, 0, 5, 5);
  glEnable(GL_DEPTH_TEST);
  glCullFace(GL_BACK);
  {
    VxOpenGL b;
    b.saveState();
    glDisable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    b.restoreState();
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE2);
    // Depth testing was switched on after a was saved but before b was, so b has to leave it on.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  }
  a.restoreState();
  GLint viewport[4], cull = 0, src = 0, array = 0, unit = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_CULL_FACE_MODE, &cull);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(viewport[0], 1);
  EXPECT_EQ(viewport[3], 40);
  EXPECT_EQ(cull, GL_FRONT) << "re-applied even though culling is off";
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(array, static_cast<GLint>(buffer.bufferId(0)));
  EXPECT_EQ(unit, GL_TEXTURE2);
  // The buffer name dies with this scope and the texture unit would stay changed, so both go back
  // to GL's defaults.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
}

// Covers the cache on both sides: a known id returns the same object each time, an unknown id
// returns null, and a missing uniform returns -1 on the first and on the repeated lookup.
TEST_F(GLObjectsTest, ProgramsBuildOnceAndCacheWhatTheyFind) {
  // Starts from an empty manager, so programs built by other tests cannot influence this one.
  VxProgramManager::reset();
  auto& manager = VxProgramManager::instance();
  auto first = manager->program(kVxProgramTexture);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->programId(), 0u);
  EXPECT_EQ(manager->program(kVxProgramTexture), first) << "the same program, compiled once";
  EXPECT_EQ(manager->program(9999), nullptr);

  EXPECT_GE(first->uniformLocation("u_Alpha"), 0);
  EXPECT_EQ(first->uniformLocation("u_NotThere"), -1);
  EXPECT_EQ(first->uniformLocation("u_NotThere"), -1);
  auto roll = manager->program(kVxProgramPageRoll);
  ASSERT_NE(roll, nullptr);
  // The two spellings differ by one letter, and this program has only the first; a lookup must
  // match the name exactly.
  EXPECT_GE(roll->uniformLocation("u_ProjtMat"), 0);
  EXPECT_EQ(roll->uniformLocation("u_ProjMat"), -1);

  // Every built-in program compiles on this GL.
  for (int id : {1, 2, 3, 4, 5, 51, 101, 102, 103, 104, 105, 110, 111, 112, 120, 121, 122}) {
    auto& p = manager->program(id);
    ASSERT_NE(p, nullptr) << id;
    EXPECT_NE(p->programId(), 0u) << "program " << id;
  }

  // After a reset, a held program keeps working; the manager builds a new one on request.
  VxProgramManager::reset();
  EXPECT_NE(first->programId(), 0u);
  first->use();
  // `first` is still held, so its address cannot be reused and unequal pointers really mean a
  // newly built program.
  EXPECT_NE(VxProgramManager::instance()->program(kVxProgramTexture), first);
  glUseProgram(0);
}

TEST_F(GLObjectsTest, ShaderErrorsAreLoggedAndLeaveNoProgram) {
  testing::LogCapture log;
  const char* broken = "#version 120\nvoid main() { this is not glsl; }\n";
  EXPECT_EQ(vxcompile_shader(broken, static_cast<int>(strlen(broken)), GL_FRAGMENT_SHADER), 0u);
  ASSERT_TRUE(log.contains("build shader error: "));
  for (const auto& line : log.lines()) {
    if (line.rfind("build shader error: ", 0) == 0) {
      // The prefix is 20 characters long, so a line may hold at most 275.
      EXPECT_LE(line.size(), 20u + 255u) << "the driver's log is cut to 255 characters";
    }
  }
  VxProgram program(vxbuiltin_vertex_source(2), broken);
  EXPECT_EQ(program.programId(), 0u);
  EXPECT_EQ(program.uniformLocation("u_Alpha"), -1);
  // Emptied so that the message checked next can only come from use().
  log.clear();
  program.use();
  EXPECT_TRUE(log.contains("invalid program id !!!"));
}

// Walks one canvas through nested binding, a resize that keeps the texture name, and a switch to a
// texture owned by the test.
TEST_F(GLObjectsTest, CanvasCyclesNestAndKeepTheirTexture) {
  VxCanvas1 a(8, 8), b(4, 4);
  EXPECT_TRUE(a.isComplete());
  GLint bound = 0;
  a.bind();
  b.bind();
  b.unbind();
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  // b saved a's frame buffer when it was bound, so unbinding b returns to a and not to 0.
  EXPECT_EQ(static_cast<std::uint32_t>(bound), a.frameBufferId());
  a.unbind();
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);

  const std::uint32_t id = a.textureId();
  a.resize(16, 12);
  EXPECT_EQ(a.textureId(), id);
  EXPECT_EQ(a.width(), 16);
  a.bind();
  glViewport(0, 0, 16, 12);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The far corner of the 16 x 12 area lies outside the former 8 x 8 storage, so green there
  // proves that the storage grew.
  EXPECT_EQ(testing::readPixels(16, 12).at(15, 11)[1], 255);
  a.unbind();

  const std::uint32_t given = testing::makeTexture(testing::solid(2, 2, 0, 0, 0, 0));
  a.attachTexture(given, 6, 6);
  EXPECT_EQ(a.textureId(), given);
  EXPECT_FALSE(glIsTexture(id)) << "the canvas's own texture is deleted";
  EXPECT_TRUE(a.isComplete());
  // The canvas does not own a texture it was given, so the test deletes it.
  testing::deleteTexture(given);

  VxCanvas4 depth(8, 8);
  EXPECT_TRUE(depth.isComplete());
  depth.bind();
  glClear(GL_DEPTH_BUFFER_BIT);
  depth.unbind();
}

// Collects what a double-buffered canvas hands back.
class Receiver : public VxReceiver2 {
 public:
  // Keeps one byte by value; the pixel pointer is valid only during the call because the canvas
  // unmaps the buffer right after it.
  void receive(VxCanvas2*, const std::uint8_t* pixels, int, int) override { red.push_back(pixels[0]); }
  std::vector<int> red;
};

TEST_F(GLObjectsTest, DoubleBufferedReadBackIsOneCycleLate) {
  VxCanvas2 canvas(4, 4);
  Receiver receiver;
  struct Cycle {
    int write, read;
    float red;
    int received;
  };
  // The clear values 0.2, 0.4 and 0.6 read back as 51, 102 and 153. The first cycle reads its own
  // picture, the second gets that 51 again, and from then on each gets the one before: the third
  // writes 0.6 and receives 102.
  const Cycle cycles[] = {{0, 0, 0.2f, 51}, {1, 0, 0.4f, 51}, {0, 1, 0.6f, 102}, {1, 0, 0.8f, 153}};
  for (const Cycle& c : cycles) {
    canvas.begin();
    EXPECT_EQ(canvas.writeIndex(), c.write);
    EXPECT_EQ(canvas.readIndex(), c.read);
    glViewport(0, 0, 4, 4);
    glClearColor(c.red, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.end(&receiver);
    EXPECT_EQ(receiver.red.back(), c.received);
  }
}

}  // namespace
}  // namespace ky2d
