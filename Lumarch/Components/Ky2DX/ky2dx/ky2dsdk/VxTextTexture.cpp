// Text textures of the text view: white text on a transparent box, set in the default font with FreeType, lines
// broken at ICU's line-break opportunities (and at newlines), aligned by the style. The FreeType face is shared by
// the whole process and guarded by one mutex.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform_p.h"

namespace ky2d {
namespace {

std::mutex faceMutex;  // guards the FreeType library and face below
FT_Library library = nullptr;
FT_Face face = nullptr;

FT_Face defaultFaceLocked() {
  if (face) return face;
  if (!library && FT_Init_FreeType(&library) != 0) {
    library = nullptr;
    vxlog_error(nullptr, "FT_Init_FreeType failure !!");
    return nullptr;
  }
  std::string path;
  int index = 0;
  vxdefault_font_face(path, index);
  if (path.empty() || FT_New_Face(library, path.c_str(), index, &face) != 0) {
    face = nullptr;
    vxlog_error(nullptr, "FT_New_Face failure with font[%s] !!", path.c_str());
  }
  return face;
}

struct Glyph {
  std::uint32_t index = 0;
  float advance = 0.0f;
  bool space = false;
};

struct Line {
  size_t begin = 0;  // code point positions
  size_t end = 0;
  float width = 0.0f;
};

// Width of code points [b, e) without trailing spaces.
float measure(const std::vector<Glyph>& glyphs, size_t b, size_t e) {
  while (e > b && glyphs[e - 1].space) --e;
  float w = 0.0f;
  for (size_t i = b; i < e; ++i) w += glyphs[i].advance;
  return w;
}

}  // namespace

bool vxcreate_text_texture(VxTextureInfo& info, const char* utf8Text, int width, int height,
                           const VxTextStyle& style) {
  if (width <= 0 || height <= 0) return false;
  std::vector<std::uint16_t> units;
  if (!vxutf8_decode_utf16(utf8Text ? utf8Text : "", utf8Text ? std::strlen(utf8Text) : 0, units)) {
    vxlog_error(nullptr, "text texture: the text is not UTF-8");
    return false;
  }
  VxImage image(static_cast<unsigned>(width), static_cast<unsigned>(height), kVxImageRGBA);
  if (!image.pixels()) return false;
  std::memset(image.pixels(), 0, image.byteCount());

  std::lock_guard<std::mutex> lock(faceMutex);
  FT_Face f = defaultFaceLocked();
  if (!f) return false;
  const int pixelSize = std::clamp(static_cast<int>(std::lround(style.fontSize)), 1, 4096);
  if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;

  // Code points with the UTF-16 offset of each, so that ICU's break offsets map back to them.
  std::vector<std::uint32_t> codes;
  std::vector<int32_t> offsets;
  for (size_t i = 0; i < units.size();) {
    UChar32 c;
    int32_t at = static_cast<int32_t>(i), next = at;
    U16_NEXT(units.data(), next, static_cast<int32_t>(units.size()), c);
    codes.push_back(static_cast<std::uint32_t>(c));
    offsets.push_back(at);
    i = static_cast<size_t>(next);
  }
  std::vector<Glyph> glyphs(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == '\n') continue;
    glyphs[i].space = codes[i] == ' ' || codes[i] == '\t' || codes[i] == 0x3000;
    glyphs[i].index = FT_Get_Char_Index(f, codes[i]);
    if (FT_Load_Glyph(f, glyphs[i].index, FT_LOAD_DEFAULT) == 0)
      glyphs[i].advance = static_cast<float>(f->glyph->advance.x) / 64.0f;
  }

  // Break opportunities (code point positions) from ICU; hard breaks at newlines.
  std::vector<bool> canBreak(codes.size() + 1, false);
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_LINE, "zh", reinterpret_cast<const UChar*>(units.data()),
                                 static_cast<int32_t>(units.size()), &status);
  if (U_SUCCESS(status) && it) {
    size_t cp = 0;
    for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
      while (cp < offsets.size() && offsets[cp] < b) ++cp;
      if (cp <= codes.size()) canBreak[cp] = true;
    }
    ubrk_close(it);
  }

  std::vector<Line> lines;
  const float maxWidth = static_cast<float>(width);
  size_t lineStart = 0;
  size_t lastBreak = 0;  // last opportunity after lineStart (0 = none yet)
  float pen = 0.0f;
  for (size_t i = 0; i <= codes.size(); ++i) {
    if (i == codes.size() || codes[i] == '\n') {
      lines.push_back({lineStart, i, measure(glyphs, lineStart, i)});
      lineStart = i + 1;
      lastBreak = 0;
      pen = 0.0f;
      continue;
    }
    if (canBreak[i] && i > lineStart) lastBreak = i;
    pen += glyphs[i].advance;
    if (pen > maxWidth && !glyphs[i].space && i > lineStart) {
      // Break at the last opportunity, or inside a word that is wider than the box on its own.
      const size_t at = lastBreak > lineStart ? lastBreak : i;
      lines.push_back({lineStart, at, measure(glyphs, lineStart, at)});
      lineStart = at;
      lastBreak = 0;
      pen = 0.0f;
      for (size_t k = lineStart; k <= i; ++k) pen += glyphs[k].advance;
    }
  }

  const float ascender = static_cast<float>(f->size->metrics.ascender) / 64.0f;
  const float descender = static_cast<float>(f->size->metrics.descender) / 64.0f;
  const float lineHeight = std::ceil(ascender - descender);
  const float textHeight = lineHeight * static_cast<float>(lines.size());
  float y = 0.0f;
  if (style.align & 0x10) y = 0.0f;
  else if (style.align & 0x20) y = std::floor((static_cast<float>(height) - textHeight) * 0.5f);
  else if (style.align & 0x40) y = static_cast<float>(height) - textHeight;

  for (size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    float x = std::floor((maxWidth - line.width) * 0.5f);
    if (style.align & 0x01) x = 0.0f;
    else if (style.align & 0x04) x = maxWidth - line.width;
    const int baseline = static_cast<int>(std::lround(y + lineHeight * static_cast<float>(l) + ascender));
    for (size_t i = line.begin; i < line.end && i < glyphs.size(); ++i) {
      const Glyph& g = glyphs[i];
      if (!g.space && g.index != 0 && FT_Load_Glyph(f, g.index, FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bm = f->glyph->bitmap;
        const int left = static_cast<int>(std::lround(x)) + f->glyph->bitmap_left;
        const int top = baseline - f->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
          const int py = top + static_cast<int>(r);
          if (py < 0 || py >= height) continue;
          const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
          for (unsigned c = 0; c < bm.width; ++c) {
            const int px = left + static_cast<int>(c);
            if (px < 0 || px >= width) continue;
            const unsigned a = src[c];
            if (a == 0) continue;
            std::uint8_t* d = image.pixels() + (static_cast<size_t>(py) * static_cast<size_t>(width) + px) * 4;
            // Premultiplied white over what is there.
            for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(a + d[k] * (255 - a) / 255);
          }
        }
      }
      x += g.advance;
    }
  }

  const std::uint32_t texture = vxupload_rgba_texture(image);
  if (texture == 0) return false;
  info.rotation = 0;
  info.width = width;
  info.height = height;
  info.textureId = texture;
  return true;
}

}  // namespace ky2d
