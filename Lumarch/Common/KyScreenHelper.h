#pragma once
// The main screen's backing scale and frame, readable from any thread (image decoding sizes thumbnails for the
// screen). The screen belongs to the UI layer, which installs a provider; the provider is always called on the
// main thread. Other threads get its last answer there (read when the provider is installed and at every read on
// the main thread), so they never wait for the main thread; only before any answer do they hop to it.
#include <functional>
#include <optional>

struct KyScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const KyScreenRect&) const = default;
};

class KyScreenHelper {
 public:
  struct ScreenInfo {
    double scale = 0;
    KyScreenRect frame;
  };
  // Answers the main screen, or nothing when there is none. Called on the main thread.
  using Provider = std::function<std::optional<ScreenInfo>()>;

  KyScreenHelper() = delete;

  // Installed by the UI layer at start; null removes it.
  static void setMainScreenProvider(Provider provider);

  // 0 with no main screen (or no provider).
  static double mainScreenScale();
  // The frame in screen coordinates; the zero rectangle with no main screen.
  static KyScreenRect mainScreenFrame();
};
