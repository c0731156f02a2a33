#pragma once
// Whether a template's shader may reach the GL. Template shaders are outside input, so the engine asks a policy the
// program installs about each shader file (default: nothing is trusted) and sets the render core's switches from
// the answer; an untrusted effect shows its item unfiltered. A library of its own (no GL, no FFmpeg), so the
// program can install the policy at start without loading the engine.
#include <functional>
#include <string>
#include <vector>

namespace anim {

// Receives the shader file's path (inside its template folder) and answers whether it may run.
using ShaderTrustPolicy = std::function<bool(const std::string& shaderPath)>;

void setShaderTrustPolicy(ShaderTrustPolicy policy);
bool isShaderTrusted(const std::string& shaderPath);

// A policy trusting the files inside the given folders (after ".." and links are resolved).
ShaderTrustPolicy trustFolders(std::vector<std::string> folders);

}  // namespace anim
