/*
 * Reads and sets the volume by running a mixer tool and scanning the text it prints. Each
 * operation tries pactl first and turns to amixer when pactl is not found, does not finish in
 * time, exits with an error or, for a read, prints no percentage. Nothing is kept between calls,
 * so a change by delta reads the mixer anew and then writes the sum.
 */
#include "platform/audio/SystemVolume.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/foundation/Process.h"

namespace platform::audio {
namespace {

// The tool's absolute path from PATH (executables only), or empty.
std::string findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty() || dir[0] != '/') continue;  // relative entries are not trusted
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Runs the tool with the arguments; its standard output when it exited with 0, else nothing.
std::optional<std::string> run(const std::string& tool, std::vector<std::string> arguments) {
  const std::string executable = findTool(tool);
  if (executable.empty()) return std::nullopt;
  auto process = Process::create();
  process->setExecutable(executable);
  process->setArguments(std::move(arguments));
  process->setStandardOutput(Process::Output::Capture);
  process->setStandardError(Process::Output::Null);
  if (!process->launch()) return std::nullopt;
  if (!process->waitUntilExit(2.0)) {
    (void)process->terminate();
    process->waitUntilExit();
    return std::nullopt;
  }
  if (process->terminationStatus() != 0) return std::nullopt;
  return process->standardOutputString();
}

// Clamps, then rounds to a whole percent: 0.456 gives "46%" and 1.3 gives "100%". The clamp lets
// NaN through, which is why setOutputVolume turns it away first.
std::string percentText(float volume) {
  return std::to_string(static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * 100.0f))) + "%";
}

}  // namespace

// Goes from one '%' to the next and collects the digits directly before it: in "29491 / 45% /
// -20.81 dB" the start moves back over 45 and the result is 0.45. A '%' with no digit before it is
// passed over.
std::optional<float> SystemVolume::parsePercent(const std::string& text) {
  for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
    std::size_t start = i;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    if (start == i) continue;
    const int percent = std::atoi(text.substr(start, i - start).c_str());
    // Amplified volumes up to 150% come through as 1.5; outputVolume cuts them to 1.
    return std::clamp(percent, 0, 150) / 100.0f;
  }
  return std::nullopt;
}

std::optional<float> SystemVolume::outputVolume() {
  if (auto out = run("pactl", {"get-sink-volume", "@DEFAULT_SINK@"})) {
    if (auto v = parsePercent(*out)) return std::min(*v, 1.0f);
  }
  if (auto out = run("amixer", {"get", "Master"})) {
    if (auto v = parsePercent(*out)) return std::min(*v, 1.0f);
  }
  return std::nullopt;
}

bool SystemVolume::setOutputVolume(float volume) {
  if (!std::isfinite(volume)) return false;
  const std::string percent = percentText(volume);
  // The test is whether the optional holds a value, not whether there is text: a tool that exits
  // with 0 and prints nothing counts as success.
  if (run("pactl", {"set-sink-volume", "@DEFAULT_SINK@", percent})) return true;
  return run("amixer", {"-q", "set", "Master", percent}).has_value();
}

bool SystemVolume::changeOutputVolume(float delta) {
  const auto current = outputVolume();
  if (!current) return false;
  return setOutputVolume(*current + delta);
}

}  // namespace platform::audio
