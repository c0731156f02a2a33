#pragma once
// GLSL programs of the render core. VxProgram wraps one linked program and caches the locations it was asked for;
// VxProgramManager is the process-wide cache of the built-in programs, asked for by number and built on first use.
// GL thread only; nothing is locked (the contexts that use the programs share objects with the one that built them).
#include <map>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class VxProgram : public VxBase {
 public:
  // Builds the program at once; a build failure is logged and leaves programId() 0.
  VxProgram(const char* vertexSource, const char* fragmentSource);
  ~VxProgram() override;
  VxProgram(const VxProgram&) = delete;
  VxProgram& operator=(const VxProgram&) = delete;

  std::uint32_t programId() const { return programId_; }
  // Makes the program current; with programId 0 logs "invalid program id !!!" and changes nothing.
  void use();
  // -1 when absent (absent names are asked again every time; found ones are served from the cache).
  int attributeLocation(const char* name);
  int uniformLocation(const char* name);

 private:
  std::string vertexSource_;
  std::string fragmentSource_;
  std::map<std::string, int> attributes_;
  std::map<std::string, int> uniforms_;
  std::uint32_t programId_ = 0;
};

// Ids of the built-in programs.
enum VxProgramId {
  kVxProgramColor = 1,
  kVxProgramTexture = 2,
  kVxProgramMaskMix = 3,
  kVxProgramAlphaMask = 4,
  kVxProgramPageRoll = 5,
  kVxProgramRipple = 51,
  kVxProgramBlurH = 101,
  kVxProgramBlurV = 102,
  kVxProgramHazeH = 103,
  kVxProgramHazeV = 104,
  kVxProgramMix5 = 105,
  kVxProgramGray = 110,
  kVxProgramTrack = 111,
  kVxProgramIntensity = 112,
  kVxProgramColour = 120,
  kVxProgramTwist = 121,
  kVxProgramIncise = 122,
};

class VxProgramManager : public VxBase {
 public:
  using ProgramPtr = std::shared_ptr<VxProgram>;

  // The process-wide manager, created on the first call.
  static std::shared_ptr<VxProgramManager>& instance();
  // Drops every cached program and the manager itself; the next instance() is a fresh, empty manager.
  static void reset();
  // A new program for a built-in id, or null for an unknown id.
  static ProgramPtr createProgram(int id);

  // The cached program of `id`, built on the first request (a failed or unknown build is cached as it is).
  ProgramPtr& program(int id);

 private:
  std::map<int, ProgramPtr> programs_;
};

// Shader sources of the built-in programs, for callers that build their own variants (the various filter).
const char* vxbuiltin_vertex_source(int programId);
const char* vxbuiltin_fragment_source(int programId);

// GL utilities.
unsigned int vxcompile_shader(const char* source, int length, unsigned int type);
unsigned int vxlink_program(const char* vertexSource, int vertexLength, const char* fragmentSource,
                            int fragmentLength);
// Reports (prints) every pending GL error; always false. A debugging aid.
bool vxcheck_gl_error(const char* a, const char* b, int line);
// Six vertices (three floats each) and six texture coordinates of the shared unit quad, z = -1.
const float* vxunit_quad_vertices();
const float* vxunit_quad_texcoords();

}  // namespace ky2d
