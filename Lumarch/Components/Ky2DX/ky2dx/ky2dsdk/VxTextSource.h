#pragma once
// Rich text for the template players: runs of text (each with its own fonts, pixel size and letter spacing) and
// inline pictures written as "[/img=PATH]" tags, laid out horizontally (lines, top to bottom) or vertically
// (columns, right to left), rasterised with FreeType into an RGBA image and uploaded into a texture the caller owns.
// One use: init, one render, release; faces are cached only for that use. One thread at a time, with a GL context
// current that owns the texture. Picture paths stay inside the template's folder (baseDir): any other is refused.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

struct VxTextRun {
  std::string text;         // UTF-8, may hold tags
  std::string zhFontPath;   // for code units above 0x80
  std::string enFontPath;   // for code units up to 0x80
  int size = 0;             // pixel size of glyphs and pictures
  bool bold = false;        // carried, not applied
  int charSpacing = 0;      // pixels after every glyph or picture
};

struct VxRichText {
  int align = 0;            // horizontal: 0x1 left, 0x4 right, else centred; vertical: 0x10 top, 0x4 bottom
  int wrapLength = 0;       // longest line (column) in pixels; 0 or less = no limit
  int lineSpacing = 0;      // pixels between lines (columns)
  float colour[4] = {1, 1, 1, 1};
  std::vector<VxTextRun> runs;
};

struct VxTextGlyph {
  int kind = 1;             // 1 character, 2 picture
  std::uint16_t code = 0;
  std::uint32_t glyphIndex = 0;
  std::string imagePath;
  int x = 0, y = 0;         // top-left in the image, set by layout
  int width = 0, height = 0;
  int lineHeight = 0;       // ascender - descender (horizontal text)
};

class VxTextSource : public VxBase {
 public:
  virtual bool init() = 0;
  // Lays out and uploads; returns the size of the uploaded texture (0 x 0 when nothing could be made).
  virtual VxVec2 renderHorizontal(const std::string& baseDir, std::uint32_t textureId, int maxWidth,
                                  const VxRichText& text) = 0;
  virtual VxVec2 renderVertical(const std::string& baseDir, std::uint32_t textureId, int maxHeight,
                                const VxRichText& text) = 0;
  virtual void release() = 0;
};

std::unique_ptr<VxTextSource> vxcreate_text_source();

// The glyphs of one run after parsing (kind, code or resolved picture path), before any font is opened. For tests
// and diagnostics.
std::vector<VxTextGlyph> vxparse_text_run(const std::string& baseDir, const std::string& text);

}  // namespace ky2d
