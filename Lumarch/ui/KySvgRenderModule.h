#pragma once
// SVG pictures are drawn by a module of their own (lib/halcyra/libhalcyra-svg.so, opened by the first SVG picture
// drawn), so that the program starts without Qt's SVG library: a start that finds its images in the disk cache
// draws none. Both sides are built from the same tree by the same compiler against the same Qt.
#include <QByteArray>
#include <QImage>
#include <QSize>

inline constexpr const char* kKySvgModuleFile = "libhalcyra-svg.so";
inline constexpr const char* kKySvgRenderSymbol = "halcyra_render_svg";
// Draws the SVG document `svg` into `image`, at `size` points (empty: the document's own size) times `scale`
// pixels a point, at `opacity`, over transparent premultiplied ARGB pixels. A null image when the document is not
// valid or has no size.
using KySvgRender = void (*)(const QByteArray* svg, QSize size, qreal scale, qreal opacity, QImage* image);

extern "C" void halcyra_render_svg(const QByteArray* svg, QSize size, qreal scale, qreal opacity, QImage* image);
