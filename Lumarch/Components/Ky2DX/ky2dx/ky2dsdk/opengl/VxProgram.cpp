/*
 * Turns pairs of GLSL sources into linked GL programs and keeps the built-in ones for reuse. A
 * request runs from VxProgramManager::program to createProgram, which looks up two sources by
 * number and hands them to a VxProgram, whose constructor compiles and links them through
 * vxlink_program. A failed stage or link travels up as id 0, not as an exception. Building, using
 * and destroying programs all call GL, so a context must be current, even when the last shared
 * pointer to a program goes.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

#include <cstdio>
#include <cstring>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"

namespace ky2d {

// The length is passed on to GL, where a negative value means a null-terminated string. The debug
// log prints the source with %s, so it needs its terminator either way. The caller owns the
// returned shader.
unsigned int vxcompile_shader(const char* source, int length, unsigned int type) {
  // The source goes to the debug log rather than standard output: the program runs for hours and builds many.
  vxlog_debug(nullptr, "\n-------------\nshader: \n%s\n-------------\n", source ? source : "");
  const GLuint shader = glCreateShader(type);
  if (shader == 0) return 0;
  const GLchar* text = source ? source : "";
  const GLint len = length;
  glShaderSource(shader, 1, &text, &len);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) {
    char log[256] = {0};
    // GL cuts a longer message to 255 characters plus the terminator.
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    log[255] = '\0';
    vxlog_error(nullptr, "build shader error: %s", log);
    return 0;
  }
  return shader;
}

unsigned int vxlink_program(const char* vertexSource, int vertexLength, const char* fragmentSource,
                            int fragmentLength) {
  const GLuint vs = vxcompile_shader(vertexSource, vertexLength, GL_VERTEX_SHADER);
  const GLuint fs = vxcompile_shader(fragmentSource, fragmentLength, GL_FRAGMENT_SHADER);
  // A program missing a stage could still link in a compatibility context (with fixed-function vertex processing)
  // and draw something wrong; a failed stage fails the whole build.
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    vxlog_error(nullptr, "build program error: %s", "a shader stage did not compile");
    return 0;
  }
  GLuint program = glCreateProgram();
  if (program == 0) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    return 0;
  }
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    char log[256] = {0};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    log[255] = '\0';
    vxlog_error(nullptr, "build program error: %s", log);
    glDeleteProgram(program);
    program = 0;
  }
  // A linked program no longer needs its shader objects. GL only marks them for deletion while
  // they are attached, and frees them along with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  return program;
}

bool vxcheck_gl_error(const char* a, const char* b, int line) {
  // GL may hold several error flags and each glGetError call clears one, so the loop runs until
  // none is left.
  for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError()) {
    const char* name = "";
    switch (err) {
      case GL_INVALID_ENUM: name = "INVALID_ENUM"; break;
      case GL_INVALID_VALUE: name = "INVALID_VALUE"; break;
      case GL_INVALID_OPERATION: name = "INVALID_OPERATION"; break;
      case GL_STACK_OVERFLOW: name = "STACK_OVERFLOW"; break;
      case GL_STACK_UNDERFLOW: name = "STACK_UNDERFLOW"; break;
      case GL_OUT_OF_MEMORY: name = "OUT_OF_MEMORY"; break;
      case GL_INVALID_FRAMEBUFFER_OPERATION: name = "INVALID_FRAMEBUFFER_OPERATION"; break;
      default: break;
    }
    std::printf("\n--------\nglerror: %s \nfile: %d@%s@%s\n--------\n", name, line, b ? b : "", a ? a : "");
  }
  return false;
}

const float* vxunit_quad_vertices() {
  // Two triangles, both counter-clockwise: top left, bottom left, bottom right, then top left,
  // bottom right, top right. The texture coordinates below follow this order, so change both
  // together.
  static const float v[18] = {-0.5f, 0.5f, -1, -0.5f, -0.5f, -1, 0.5f, -0.5f, -1,
                              -0.5f, 0.5f, -1, 0.5f,  -0.5f, -1, 0.5f, 0.5f,  -1};
  return v;
}

const float* vxunit_quad_texcoords() {
  // v runs downwards: the vertex at y = 0.5 gets v = 0 and the one at y = -0.5 gets v = 1.
  static const float t[12] = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0};
  return t;
}

// ---- VxProgram ------------------------------------------------------------------------------------------------

VxProgram::VxProgram(const char* vertexSource, const char* fragmentSource)
    : vertexSource_(vertexSource ? vertexSource : ""), fragmentSource_(fragmentSource ? fragmentSource : "") {
  programId_ = vxlink_program(vertexSource_.c_str(), static_cast<int>(vertexSource_.size()), fragmentSource_.c_str(),
                              static_cast<int>(fragmentSource_.size()));
}

VxProgram::~VxProgram() {
  if (programId_ != 0) {
    glDeleteProgram(programId_);
    programId_ = 0;
  }
}

void VxProgram::use() {
  if (programId_ == 0) {
    vxlog_error(nullptr, "invalid program id !!!");
    return;
  }
  glUseProgram(programId_);
}

int VxProgram::attributeLocation(const char* name) {
  if (programId_ == 0 || !name) return -1;
  auto it = attributes_.find(name);
  if (it != attributes_.end()) return it->second;
  const int location = glGetAttribLocation(programId_, name);
  // Locations stay fixed because the program is never relinked after construction, so a cached
  // value cannot go stale.
  if (location >= 0) attributes_.emplace(name, location);
  return location;
}

int VxProgram::uniformLocation(const char* name) {
  if (programId_ == 0 || !name) return -1;
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) return it->second;
  const int location = glGetUniformLocation(programId_, name);
  if (location >= 0) uniforms_.emplace(name, location);
  return location;
}

// ---- VxProgramManager -----------------------------------------------------------------------------------------

std::shared_ptr<VxProgramManager>& VxProgramManager::instance() {
  static std::shared_ptr<VxProgramManager> manager;
  if (!manager) manager = std::make_shared<VxProgramManager>();
  return manager;
}

void VxProgramManager::reset() {
  auto& manager = instance();
  // Emptying the map first releases the programs even if someone else still holds the manager. A
  // program with another owner lives on until that owner lets go.
  manager->programs_.clear();
  manager.reset();
}

// A known id whose build fails still gives a non-null VxProgram with programId 0, so a null test
// alone does not prove success.
VxProgramManager::ProgramPtr VxProgramManager::createProgram(int id) {
  const char* vs = vxbuiltin_vertex_source(id);
  const char* fs = vxbuiltin_fragment_source(id);
  if (!vs || !fs) return nullptr;
  return std::make_shared<VxProgram>(vs, fs);
}

VxProgramManager::ProgramPtr& VxProgramManager::program(int id) {
  auto it = programs_.find(id);
  if (it != programs_.end()) return it->second;
  // References into a std::map survive later insertions, so the returned one stays valid until
  // reset(). A failed build is not retried before then.
  return programs_.emplace(id, createProgram(id)).first->second;
}

}  // namespace ky2d
