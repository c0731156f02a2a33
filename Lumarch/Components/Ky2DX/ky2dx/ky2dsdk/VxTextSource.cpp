#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
extern "C" {
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFile.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform_p.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "platform/imageio/internal/FFmpegLibrary.h"

namespace ky2d {
namespace {

constexpr const char* kConvertError = "utf8towchar convert error";

void appendCharacters(const std::string& text, std::vector<VxTextGlyph>& out) {
  std::vector<std::uint16_t> units;
  if (!vxutf8_decode_utf16(text.data(), text.size(), units)) {
    const std::string fallback = kConvertError;
    vxutf8_decode_utf16(fallback.data(), fallback.size(), units);
  }
  for (std::uint16_t u : units) {
    if (u == 0) break;  // the text ends at the first zero unit
    VxTextGlyph g;
    g.kind = 1;
    g.code = u;
    out.push_back(g);
  }
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The picture path of an "[/img=...]" tag, kept inside the template's folder; empty when refused.
std::string resolvePicture(const std::string& baseDir, const std::string& path) {
  std::string full;
  if (startsWith(path, "/") || startsWith(path, "file://") || startsWith(path, "assets://")) full = path;
  else full = baseDir + path;
  std::string file = startsWith(full, "file://") ? full.substr(7) : full;
  if (startsWith(file, "assets://") || baseDir.empty() || file.empty() || file[0] != '/' ||
      !vxpath_inside(file, baseDir)) {
    vxlog_error(nullptr, "text picture '%s' lies outside the template folder, refused", path.c_str());
    return {};
  }
  return full;
}

}  // namespace

std::vector<VxTextGlyph> vxparse_text_run(const std::string& baseDir, const std::string& text) {
  std::vector<VxTextGlyph> glyphs;
  if (text.find("[/") == std::string::npos) {
    appendCharacters(text, glyphs);
    return glyphs;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find("[/", pos);
    if (open == std::string::npos) break;
    const size_t close = text.find(']', open + 2);
    if (close == std::string::npos) break;
    appendCharacters(text.substr(pos, open - pos), glyphs);
    std::string tag = text.substr(open, close - open + 1);
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (startsWith(tag, "[/img=")) {
      VxTextGlyph g;
      g.kind = 2;
      g.imagePath = resolvePicture(baseDir, tag.substr(6, tag.size() - 7));
      glyphs.push_back(g);
    }
    pos = close + 1;
  }
  if (pos < text.size()) appendCharacters(text.substr(pos), glyphs);
  return glyphs;
}

namespace {

struct FontEntry {
  FT_Face face = nullptr;
  FT_Open_Args args{};
  FT_StreamRec stream{};
  std::unique_ptr<VxInstreamFile> file;
};

unsigned long streamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  auto* file = static_cast<VxInstreamFile*>(stream->descriptor.pointer);
  if (count == 0) return file->seek(static_cast<int>(offset), SEEK_SET) < 0 ? 1 : 0;
  if (file->seek(static_cast<int>(offset), SEEK_SET) < 0) return 0;
  const int n = file->read(buffer, static_cast<int>(std::min<unsigned long>(count, 0x7fffffff)));
  return n < 0 ? 0 : static_cast<unsigned long>(n);
}

void streamClose(FT_Stream) {}

struct Line {
  std::vector<std::pair<VxTextGlyph*, const VxTextRun*>> glyphs;
  int x = 0, y = 0;
  int width = 0;   // length along the line
  int height = 0;  // thickness across it
};

class VxTextSourceFT final : public VxTextSource {
 public:
  ~VxTextSourceFT() override { release(); }

  bool init() override {
    if (library_) return true;
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      vxlog_error(nullptr, "FT_Init_FreeType failure !!");
      return false;
    }
    return true;
  }

  VxVec2 renderHorizontal(const std::string& baseDir, std::uint32_t textureId, int maxWidth,
                          const VxRichText& text) override {
    return render(baseDir, textureId, maxWidth, text, false);
  }

  VxVec2 renderVertical(const std::string& baseDir, std::uint32_t textureId, int maxHeight,
                        const VxRichText& text) override {
    return render(baseDir, textureId, maxHeight, text, true);
  }

  void release() override {
    for (auto& [path, entry] : faces_) {
      if (entry->face) FT_Done_Face(entry->face);
      if (entry->file) entry->file->close();
    }
    faces_.clear();
    if (library_) FT_Done_FreeType(library_);
    library_ = nullptr;
  }

 private:
  FT_Face faceForPath(const std::string& path) {
    auto it = faces_.find(path);
    if (it != faces_.end()) return it->second->face;
    if (!library_) return nullptr;
    auto entry = std::make_unique<FontEntry>();
    entry->file.reset(VxInstreamFile::create(path.c_str()));
    if (!entry->file || !entry->file->open()) return nullptr;
    const int size = entry->file->size();
    if (size <= 0) {
      entry->file->close();
      return nullptr;
    }
    entry->stream.size = static_cast<unsigned long>(size);
    entry->stream.pos = 0;
    entry->stream.descriptor.pointer = entry->file.get();
    entry->stream.read = streamRead;
    entry->stream.close = streamClose;
    entry->args.flags = FT_OPEN_STREAM;
    entry->args.stream = &entry->stream;
    FontEntry* raw = entry.get();
    faces_[path] = std::move(entry);
    if (FT_Open_Face(library_, &raw->args, 0, &raw->face) != 0) {
      raw->face = nullptr;
      vxlog_error(nullptr, "FT_New_Face failure with font[%s] !!", path.c_str());
    }
    return raw->face;
  }

  // Sizes every glyph of a run (step "loading glyphs").
  void loadRun(const VxTextRun& run, std::vector<VxTextGlyph>& glyphs, bool vertical) {
    FT_Face zh = faceForPath(run.zhFontPath);
    FT_Face en = faceForPath(run.enFontPath);
    if (!zh && !en) return;
    const FT_UInt px = static_cast<FT_UInt>(std::clamp(run.size, 0, 65535));
    if (zh && FT_Set_Pixel_Sizes(zh, px, px) != 0) {
      vxlog_error(nullptr, "FT_Set_Pixel_Sizes ZH failure !!!");
      return;
    }
    if (en && en != zh && FT_Set_Pixel_Sizes(en, px, px) != 0) {
      vxlog_error(nullptr, "FT_Set_Pixel_Sizes EN failure !!!");
      return;
    }
    for (VxTextGlyph& g : glyphs) {
      if (g.kind == 2) {
        if (g.imagePath.empty()) continue;
        std::unique_ptr<VxImage> picture(vxload_image_file(g.imagePath.c_str(), kVxLoadSizeOnly));
        if (!picture || picture->width() == 0 || picture->height() == 0) continue;
        const float scale = std::min(static_cast<float>(run.size) / static_cast<float>(picture->width()),
                                     static_cast<float>(run.size) / static_cast<float>(picture->height()));
        g.width = static_cast<int>(static_cast<float>(picture->width()) * scale);
        g.height = static_cast<int>(static_cast<float>(picture->height()) * scale);
        continue;
      }
      if (g.code == 10) continue;
      if (g.code == 32) {
        (vertical ? g.height : g.width) = run.size / 2;
        continue;
      }
      FT_Face face = g.code > 0x80 ? zh : en;
      if (!face) continue;
      const FT_UInt index = FT_Get_Char_Index(face, g.code);
      if (index == 0) {
        vxlog_error(nullptr, "FT_Get_Char_Index(0x%X) failure !!!", g.code);
        continue;
      }
      g.glyphIndex = index;
      if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
        vxlog_error(nullptr, "FT_Load_Glyph(0x%X) failure !!!", g.code);
        continue;
      }
      g.width = static_cast<int>(face->glyph->metrics.width / 64);
      g.height = static_cast<int>(face->glyph->metrics.height / 64);
      if (!vertical)
        g.lineHeight = static_cast<int>(face->size->metrics.ascender / 64 - face->size->metrics.descender / 64);
    }
  }

  VxVec2 render(const std::string& baseDir, std::uint32_t textureId, int maxExtent, const VxRichText& text,
                bool vertical) {
    std::vector<std::vector<VxTextGlyph>> runGlyphs;
    for (const VxTextRun& run : text.runs) {
      runGlyphs.push_back(vxparse_text_run(baseDir, run.text));
      loadRun(run, runGlyphs.back(), vertical);
    }
    std::vector<Line> lines;
    int W = 0, H = 0;
    layout(text, runGlyphs, maxExtent, vertical, lines, W, H);
    if (static_cast<std::uint64_t>(W) * static_cast<std::uint64_t>(H) > VxImage::kMaxPixels) {
      vxlog_error(nullptr, "rich text of %d x %d pixels refused", W, H);
      return {0, 0};
    }
    VxImage image(static_cast<unsigned>(W), static_cast<unsigned>(H), kVxImageRGBA);
    if (W > 0 && H > 0) {
      if (!image.pixels()) return {0, 0};
      std::memset(image.pixels(), 0, image.byteCount());
      for (size_t r = 0; r < text.runs.size(); ++r) rasteriseRun(text, text.runs[r], runGlyphs[r], vertical, image);
    }
    glBindTexture(GL_TEXTURE_2D, textureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels());
    return {static_cast<float>(W), static_cast<float>(H)};
  }

  static void layout(const VxRichText& text, std::vector<std::vector<VxTextGlyph>>& runGlyphs, int maxExtent,
                     bool vertical, std::vector<Line>& lines, int& W, int& H) {
    lines.emplace_back();
    int pen = 0;
    auto extent = [vertical](const VxTextGlyph& g) { return vertical ? g.height : g.width; };
    auto across = [vertical](const VxTextGlyph& g) { return vertical ? g.width : g.height; };
    for (size_t r = 0; r < text.runs.size(); ++r) {
      const VxTextRun& run = text.runs[r];
      for (VxTextGlyph& g : runGlyphs[r]) {
        Line& current = lines.back();
        const int e = extent(g);
        if (e > 0) {
          if ((maxExtent > 0 && pen + e > maxExtent) || (text.wrapLength > 0 && pen + e > text.wrapLength)) {
            lines.emplace_back();
            pen = 0;
          }
          Line& line = lines.back();
          if (vertical) line.height = std::max(line.height, across(g));
          else line.height = std::max({line.height, run.size, across(g), g.lineHeight});
          line.glyphs.emplace_back(&g, &run);
          pen += e + run.charSpacing;
        } else if (g.kind == 1 && g.code == 10) {
          if (!vertical) current.height = std::max({current.height, run.size, across(g), g.lineHeight});
          lines.emplace_back();
          pen = 0;
        }
      }
    }
    int longest = maxExtent > 0 ? maxExtent : 0;
    for (Line& line : lines) {
      line.width = 0;
      for (size_t i = 0; i < line.glyphs.size(); ++i) {
        if (i > 0) line.width += line.glyphs[i - 1].second->charSpacing;
        line.width += extent(*line.glyphs[i].first);
      }
      longest = std::max(longest, line.width);
    }
    if (!vertical) {
      W = longest;
      int y = 0;
      for (size_t l = 0; l < lines.size(); ++l) {
        Line& line = lines[l];
        line.x = (text.align & 0x1) ? 0 : (text.align & 0x4) ? W - line.width : (W - line.width) / 2;
        line.y = y;
        int penX = line.x;
        for (auto& [g, run] : line.glyphs) {
          g->x = penX;
          g->y = y;
          penX += g->width + run->charSpacing;
        }
        y += line.height;
        if (l + 1 < lines.size()) y += text.lineSpacing;
      }
      H = y;
      return;
    }
    H = longest;
    int cursor = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
      Line& column = lines[l];
      column.y = (text.align & 0x10) ? 0 : (text.align & 0x4) ? H - column.width : (H - column.width) / 2;
      cursor -= column.height;
      column.x = cursor;
      int penY = column.y;
      for (auto& [g, run] : column.glyphs) {
        g->x = column.x + (column.height - g->width) / 2;
        g->y = penY;
        penY += g->height + run->charSpacing;
      }
      if (l + 1 < lines.size()) cursor -= text.lineSpacing;
    }
    W = -cursor;
    for (Line& column : lines) {
      column.x += W;
      for (auto& entry : column.glyphs) entry.first->x += W;
    }
  }

  void rasteriseRun(const VxRichText& text, const VxTextRun& run, std::vector<VxTextGlyph>& glyphs, bool vertical,
                    VxImage& image) {
    auto fi = faces_.find(run.zhFontPath);
    auto ei = faces_.find(run.enFontPath);
    FT_Face zh = fi != faces_.end() ? fi->second->face : nullptr;
    FT_Face en = ei != faces_.end() ? ei->second->face : nullptr;
    if (!zh && !en) return;
    const std::uint8_t colour[4] = {byteOf(text.colour[0]), byteOf(text.colour[1]), byteOf(text.colour[2]),
                                    byteOf(text.colour[3])};
    const int W = static_cast<int>(image.width()), H = static_cast<int>(image.height());
    const FT_UInt px = static_cast<FT_UInt>(std::clamp(run.size, 0, 65535));
    for (const VxTextGlyph& g : glyphs) {
      if (g.kind == 2) {
        drawPicture(run, g, vertical, image);
        continue;
      }
      if (g.code == 10 || g.code == 32 || g.glyphIndex == 0) continue;
      FT_Face face = g.code > 0x80 ? zh : en;
      if (!face) continue;
      if (FT_Set_Pixel_Sizes(face, px, px) != 0) continue;
      FT_Int32 flags = FT_LOAD_DEFAULT;
      if (vertical && FT_HAS_VERTICAL(face)) flags = FT_LOAD_VERTICAL_LAYOUT;
      if (FT_Load_Glyph(face, g.glyphIndex, flags) != 0) continue;
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      if (bm.rows == 0 || !bm.buffer) continue;
      const int offset =
          vertical ? 0 : std::max(0, static_cast<int>(face->size->metrics.ascender / 64) - face->glyph->bitmap_top);
      for (unsigned r = 0; r < bm.rows; ++r) {
        const int py = g.y + offset + static_cast<int>(r);
        if (py < 0 || py >= H) continue;
        const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
          const int px2 = g.x + static_cast<int>(c);
          if (px2 < 0 || px2 >= W) continue;
          std::uint8_t* d = image.pixels() + (static_cast<size_t>(py) * static_cast<size_t>(W) + px2) * 4;
          d[0] = colour[0];
          d[1] = colour[1];
          d[2] = colour[2];
          d[3] = static_cast<std::uint8_t>(colour[3] * src[c] / 255);
        }
      }
    }
  }

  static std::uint8_t byteOf(float v) { return static_cast<std::uint8_t>(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255)); }

  static void drawPicture(const VxTextRun& run, const VxTextGlyph& g, bool vertical, VxImage& image) {
    if (g.imagePath.empty() || g.width <= 0 || g.height <= 0) return;
    std::unique_ptr<VxImage> picture(vxload_image_file(g.imagePath.c_str(), kVxLoadTexture));
    if (!picture || !picture->pixels()) return;
    // libswscale through the program's shared FFmpeg loader: opened on first use, not at start.
    const auto* av = platform::imageio::ffmpeg();
    if (!av) return;
    const AVPixelFormat from = picture->format() == kVxImageRGB ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
    SwsContext* sws = av->sws_getContext(static_cast<int>(picture->width()), static_cast<int>(picture->height()), from,
                                     g.width, g.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return;
    std::vector<std::uint8_t> scaled(static_cast<size_t>(g.width) * static_cast<size_t>(g.height) * 4);
    const std::uint8_t* srcPlanes[4] = {picture->pixels(), nullptr, nullptr, nullptr};
    const int srcStrides[4] = {static_cast<int>(picture->rowBytes()), 0, 0, 0};
    std::uint8_t* dstPlanes[4] = {scaled.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {g.width * 4, 0, 0, 0};
    const int rows = av->sws_scale(sws, srcPlanes, srcStrides, 0, static_cast<int>(picture->height()), dstPlanes,
                               dstStrides);
    av->sws_freeContext(sws);
    if (rows != g.height || rows <= 0) return;
    const int W = static_cast<int>(image.width()), H = static_cast<int>(image.height());
    const int offset = vertical ? 0 : (run.size - g.height) / 2;
    for (int r = 0; r < g.height; ++r) {
      const int py = g.y + offset + r;
      if (py < 0 || py >= H) continue;
      for (int c = 0; c < g.width; ++c) {
        const int px = g.x + c;
        if (px < 0 || px >= W) continue;
        std::memcpy(image.pixels() + (static_cast<size_t>(py) * W + px) * 4,
                    scaled.data() + (static_cast<size_t>(r) * g.width + c) * 4, 4);
      }
    }
  }

  FT_Library library_ = nullptr;
  std::map<std::string, std::unique_ptr<FontEntry>> faces_;
};

}  // namespace

std::unique_ptr<VxTextSource> vxcreate_text_source() { return std::make_unique<VxTextSourceFT>(); }

}  // namespace ky2d
