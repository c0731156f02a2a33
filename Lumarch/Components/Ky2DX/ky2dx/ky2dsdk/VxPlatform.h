#pragma once
// The render core's platform layer: free functions for everything the operating system does for the engine
// (reading files, fonts, turning pictures and template items into GL textures, rasterising text, GL contexts, the
// portable PNG and JPEG decoders). Texture functions run on the engine's GL thread; size-only loads, file reading,
// decoders and string functions do no GL work and may run on any thread.
#include <cstdint>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureInfo.h"

namespace platform::gl {
class Context;
}

namespace ky2d {

class VxImage;
class VxVideoDecoder;

enum VxLoadMode { kVxLoadSizeOnly = 1, kVxLoadTexture = 2 };

// Style of a text view's texture. Colour words and the bold flag are carried, not applied (the text is white).
struct VxTextStyle {
  float fontSize = 36.0f;  // points (= pixels here)
  bool bold = false;
  std::int32_t backColor = 0;
  std::int32_t textColor = -1;
  // 0x01 left, 0x02 centre, 0x04 right; 0x10 top, 0x20 middle, 0x40 bottom.
  std::int32_t align = 0x22;
};

// ---- files and fonts --------------------------------------------------------------------------------------------
// Whole file into `out`; false for a relative path, an unreadable file or one over 2 GiB.
bool vxread_file(std::string& out, const std::string& path);
// The default font: "Noto Sans CJK SC" at medium weight, or the nearest fontconfig finds.
void vxdefault_font_path(std::string& out);
void vxdefault_fallback_font_path(std::string& out);
// "font://NAME": the file NAME in fontconfig's font folders, else the default font. A name that leaves those
// folders is refused with a log line (the default is given).
void vxsystem_font_path(const char* name, std::string& out);
// Converts UTF-8 to native UTF-16, writing at most size/2 - 1 units and no terminator; the number written. Invalid
// UTF-8 gives 0.
int vxutf8_to_utf16(const char* text, int byteLength, std::uint16_t* out, int outSizeBytes);

// ---- textures -----------------------------------------------------------------------------------------------------
// A picture file or template item (an identifier beginning "kTempleteItemImagePrefix_") as a texture (mode 2) or
// its size only (mode 1). JPEG, PNG and GIF files are decoded here; other formats go through the thumbnail hook.
bool vxload_texture_from_file(VxTextureInfo& info, const std::string& path, int mode);
// White text on a transparent width x height texture, laid out by the style's alignment.
bool vxcreate_text_texture(VxTextureInfo& info, const char* utf8Text, int width, int height, const VxTextStyle& style);
int vxmax_texture_size();
// Fits (w, h) into vxmax_texture_size on the longer side, never enlarging, each side rounded down to even.
void vxfit_texture_size(int width, int height, int* newWidth, int* newHeight);
// Straight RGB (format 1) or RGBA (format 2) pixels; null on failure (logged). Mode 1: size only.
VxImage* vxload_png(const char* path, int mode);
VxImage* vxload_jpeg(const char* path, int mode);
// By extension: .jpg/.jpeg or .png; null for anything else.
VxImage* vxload_image_file(const char* path, int mode);
bool vxload_image_texture(VxTextureInfo& info, const char* path, int mode);
// The picture decoder behind mode 2 of vxload_texture_from_file: JPEG (grey and CMYK expanded), PNG (palette and
// grey expanded) and GIF (first frame) as premultiplied RGBA with the first row at the top. Mode 1: size only.
// Pictures over 2^28 pixels or files over 2 GiB are refused with a log line.
std::shared_ptr<VxImage> vxload_picture(const std::string& path, int mode);
// Uploads premultiplied RGBA pixels into a new texture on unit 0 (linear, clamped); 0 on failure.
std::uint32_t vxupload_rgba_texture(const VxImage& image);

// ---- contexts ---------------------------------------------------------------------------------------------------
std::shared_ptr<platform::gl::Context> vxcurrent_gl_context();
std::unique_ptr<platform::gl::Context> vxcreate_shared_gl_context(const platform::gl::Context* share);
void vxclear_current_gl_context();

// ---- media ------------------------------------------------------------------------------------------------------
VxVideoDecoder* vxcreate_video_decoder(const char* path, int option);

}  // namespace ky2d
