#pragma once
// The system's output volume, 0 to 1: the PulseAudio default sink (through pactl), else ALSA's "Master" control
// (through amixer). Both tools are run by absolute path with fixed arguments and waited for (at most two seconds);
// nothing of the user's goes into a command. Main thread or any thread; each call runs a tool.
#include <optional>
#include <string>

namespace platform::audio {

class SystemVolume {
 public:
  // The volume, or nothing when neither mixer answers.
  static std::optional<float> outputVolume();
  // Sets it (clamped to 0..1); false when neither mixer took it.
  static bool setOutputVolume(float volume);
  // Raises or lowers it by `delta` from the current value; false when it cannot be read or set.
  static bool changeOutputVolume(float delta);

  // The first percentage in a mixer tool's report ("... / 45% / ..." or "[45%]"), as 0..1; nothing without one.
  static std::optional<float> parsePercent(const std::string& text);
};

}  // namespace platform::audio
