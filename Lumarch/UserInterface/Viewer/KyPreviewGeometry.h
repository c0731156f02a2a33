#pragma once
// The viewer's arithmetic, kept apart from the widgets so it can be checked by tables: the zoom divisor and its
// clamp, fitting an image into the view, the centred layout of the document, the fit-and-turn factor of a turned
// picture, the GIF view's zoom and turn rules, and where a new viewer window and its toolbar go on the screens.
//
// Coordinates are screen space (origin at the bottom-left of the primary screen, y up), as the window code uses.
// Plain functions and values: safe from any thread.
#include <cstdint>
#include <optional>
#include <vector>

struct KyPreviewRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
  bool operator==(const KyPreviewRect&) const = default;
};

struct KyPreviewScreen {
  KyPreviewRect frame;
  KyPreviewRect visibleFrame;
};

class KyPreviewGeometry {
 public:
  KyPreviewGeometry() = delete;

  // --- The zoom divisor (1 shows one point per pixel, 2 half size, 0.5 double size) ---
  static constexpr double kMinScale = 0.05;
  static constexpr double kMaxScale = 10.0;
  static constexpr double kScaleStep = 0.1;
  // min(10, v), then max(that, 0.05); not-a-number gives 0.05.
  static double clampScale(double v);
  // 1 when the image is strictly narrower and lower than the content; else the larger of the two ratios, >= 1.
  static double scaleToFitContent(double imageW, double imageH, double contentW, double contentH);
  // The larger of image width / window width and image height / window height (0 for a zero window).
  static double scaleToFitWindow(double imageW, double imageH, double windowW, double windowH);
  // Magnification from a pinch: scale / (1 + magnification), clamped.
  static double scaleAfterMagnify(double scale, double magnification) { return clampScale(scale / (1 + magnification)); }

  struct Layout {
    double documentW = 0, documentH = 0;  // never smaller than the content
    double imageX = 0, imageY = 0;        // the image's origin in the document (centred when smaller)
    double displayW = 0, displayH = 0;    // image size / scale
  };
  static Layout layout(double imageW, double imageH, double scale, double contentW, double contentH);

  // --- Turning a picture inside its box ---
  // The factor that keeps a w x h picture turned by r radians inside the same w x h box (1 unturned; h / w for a
  // quarter turn of a landscape picture). 1 for an empty box.
  static double fitAndTurnFactor(double w, double h, double r);
  // The angle brought into [0, 2 pi] (2 pi itself stays).
  static double normalizeRotation(double r);

  // --- Window placement ---
  // The area a new viewer opens in: the visible frame of the last screen whose frame equals `remembered` exactly,
  // else the main screen's visible frame. `screens` in the platform's order.
  static KyPreviewRect targetArea(const KyPreviewRect& remembered, const std::vector<KyPreviewScreen>& screens,
                                  const KyPreviewRect& mainVisibleFrame);
  // The whole frame of the screen chosen as above, else `mainFrame`.
  static KyPreviewRect targetScreenFrame(const KyPreviewRect& remembered, const std::vector<KyPreviewScreen>& screens,
                                         const KyPreviewRect& mainFrame);
  // The image fitted into the area (never enlarged), at least 400 x 264, centred in the area (its origin added).
  static KyPreviewRect windowFrame(double imageW, double imageH, const KyPreviewRect& area);
  // The frame of the last screen whose frame holds the point (edges included).
  static std::optional<KyPreviewRect> screenHolding(double x, double y, const std::vector<KyPreviewScreen>& screens);
  // A toolbar's origin: the remembered one cut to whole points, or, when that is (0, 0), centred on the screen
  // 150 points above its bottom edge.
  static std::pair<double, double> toolbarOrigin(double rememberedX, double rememberedY, const KyPreviewRect& screen,
                                                 double toolbarWidth);
  // The toolbar frame after its width changed: centred on the preferred rectangle's centre, else centred on the
  // screen 150 points above its bottom (the screen's origin included, so a second screen is honoured).
  static KyPreviewRect toolbarFrameForWidth(double width, const KyPreviewRect& preferred, const KyPreviewRect& screen);
  static constexpr double kMinWindowWidth = 400;
  static constexpr double kMinWindowHeight = 264;
  static constexpr double kToolbarHeight = 60;
};

// The GIF view's zoom factor (0.1 to 4 in steps of 0.1; zoomIn makes the picture smaller) and quarter turns
// (-270 to 270 degrees). Fit only applies when the view has grown past the size it was loaded at, both ways.
struct KyGifViewState {
  double zoomValue = 1.0;
  double zoomStep = 0.1;
  int rotateValue = 0;
  double oriWidth = 0, oriHeight = 0;

  // smaller: zoomIn. Answers the new factor.
  double zoom(bool smaller);
  double oneToOne();
  // The new factor, or nothing when the view has not grown in both directions.
  std::optional<double> fit(double viewW, double viewH);
  int rotate(bool left);
};
