#pragma once
// Feeds the desktop's colour scheme into platform::Appearance (and so into the theme manager), and gives the
// program a matching light or dark palette.
//
// Source, in order: the desktop portal's setting "org.freedesktop.appearance" "color-scheme" on the session bus
// (1 prefers dark, 2 prefers light, 0 no preference), followed through its SettingChanged signal; when the portal
// is missing or has no preference, the lightness of Qt's palette (a dark window colour means dark), followed
// through palette changes.
//
// Main thread only. One feed per process is enough; it lives until stopped or destroyed.
#include <memory>
#include <optional>

class QPalette;

namespace platform {

class Appearance;

class AppearanceFeed {
 public:
  // What the portal said: dark, light, or nothing (no portal, no answer, or no preference).
  using PortalScheme = std::optional<bool>;

  // Starts feeding `appearance` (the shared one by default, which must outlive the feed). Requires a QApplication.
  // When `applyPalette`, the application palette follows the appearance (lightPalette/darkPalette).
  explicit AppearanceFeed(Appearance* appearance = nullptr, bool applyPalette = true);
  AppearanceFeed(const AppearanceFeed&) = delete;
  AppearanceFeed& operator=(const AppearanceFeed&) = delete;
  ~AppearanceFeed();

  // The last answer of the portal.
  PortalScheme portalScheme() const;
  // Re-reads the portal and the palette and updates the appearance.
  void refresh();

  // The program's palettes.
  static QPalette lightPalette();
  static QPalette darkPalette();
  // True when the palette's window colour is dark (lightness below half).
  static bool isDarkPalette(const QPalette& palette);
  // The portal's "color-scheme" value -> dark (1), light (2) or nothing.
  static PortalScheme schemeFromPortalValue(unsigned value);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
