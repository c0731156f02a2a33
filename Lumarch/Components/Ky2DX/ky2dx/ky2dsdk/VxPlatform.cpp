/*
 * Supplies the engine with files, fonts, UTF-16 text, textures and GL contexts on top of stat,
 * fontconfig, OpenGL and the program's hooks. A texture load takes a snapshot of the hooks, picks
 * the item hook, the picture decoder or the thumbnail hook from the path, then uploads the pixels.
 * Font names are looked up in fontconfig's folders and fall back to one default font. Two pieces
 * of state are shared: the hook table, swapped under a mutex, and the default font, searched for
 * once.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFile.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatformHooks.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform_p.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxVideoDecoder.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "platform/gl/GlContext.h"

namespace ky2d {
namespace {

constexpr std::uint64_t kMaxFileBytes = 2ull << 30;  // 2 GiB
constexpr const char* kItemImagePrefix = "kTempleteItemImagePrefix_";

std::mutex hooksMutex;  // guards installedHooks
// Starts as a table of empty entries, and installing puts a new table in its place, so a snapshot
// is never null; the single entries still need a test before they are called.
std::shared_ptr<const VxPlatformHooks> installedHooks = std::make_shared<VxPlatformHooks>();

// With a start position of 0, rfind can match only at index 0, so the rest of the string is not
// searched.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // The length test must come first, because for a string shorter than the suffix the subtraction
  // would wrap around.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F can be in a plain char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---- hooks ------------------------------------------------------------------------------------------------------

void vxset_platform_hooks(VxPlatformHooks hooks) {
  // The new table is built before the lock is taken, which leaves only a pointer swap inside it. A
  // caller still holding the old table keeps it alive until it lets go.
  auto next = std::make_shared<const VxPlatformHooks>(std::move(hooks));
  std::lock_guard<std::mutex> lock(hooksMutex);
  installedHooks = std::move(next);
}

std::shared_ptr<const VxPlatformHooks> vxplatform_hooks() {
  // Returns a counted pointer rather than a reference, so hooks run without the mutex held and a
  // later installation cannot destroy a table in use.
  std::lock_guard<std::mutex> lock(hooksMutex);
  return installedHooks;
}

// ---- files ------------------------------------------------------------------------------------------------------

bool vxread_file_bounded(const std::string& path, std::vector<std::uint8_t>& out) {
  struct stat st;
  // Folders, pipes and devices are turned away here, as the size used below is meaningful only for
  // a regular file.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    vxlog_error(nullptr, "file '%s' is over 2 GiB, not read", path.c_str());
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // The caller's buffer is left alone until the file is open; from here on its old content is
  // gone, even if the allocation fails.
  out.clear();
  try {
    out.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    vxlog_error(nullptr, "cannot allocate %lld bytes for '%s'", static_cast<long long>(st.st_size), path.c_str());
    return false;
  }
  size_t got = 0;
  // fread may deliver less than asked, so it is repeated until the buffer is full or nothing more
  // comes. Bytes added to the file after the stat call are not read.
  while (got < out.size()) {
    const size_t n = std::fread(out.data() + got, 1, out.size() - got, f);
    if (n == 0) break;
    got += n;
  }
  std::fclose(f);
  out.resize(got);  // a file that shrank while read keeps what was read
  return true;
}

bool vxread_file(std::string& out, const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  VxFile file(path.c_str());
  if (!file.open("rb")) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    vxlog_error(nullptr, "file '%s' cannot be read whole", path.c_str());
    return false;
  }
  out.assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    // The read call takes its count as an int, so a chunk stops at 2^30 bytes; a file at the 2 GiB
    // limit needs two of them.
    const size_t chunk = std::min<size_t>(out.size() - got, 1 << 30);
    const int n = file.read(out.data() + got, static_cast<int>(chunk));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  file.close();
  return true;
}

// Resolves ".." and links on both sides, then compares whole path components. "/fonts-old/a.ttf"
// is therefore not inside "/fonts", which a plain prefix test would accept. The folder itself
// counts as inside, and a path that cannot be resolved counts as outside.
bool vxpath_inside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return false;
  const auto f = std::filesystem::weakly_canonical(std::filesystem::path(folder), ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

// ---- fonts ------------------------------------------------------------------------------------------------------

namespace {

struct DefaultFont {
  std::string path;
  int index = 0;
};

// The search runs once per process, whichever thread comes first, and its result is kept even when
// it fails: the path then stays empty and is not searched for again.
const DefaultFont& defaultFont() {
  static DefaultFont font;
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Noto Sans CJK SC:weight=medium"));
    if (!pattern) return;
    // fontconfig expects both substitutions to be applied to the pattern before it is matched.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
      FcChar8* file = nullptr;
      // The string belongs to the matched pattern, so it has to be copied into the font before
      // that pattern is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        font.path = reinterpret_cast<const char*>(file);
      int index = 0;
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) font.index = index;
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    if (font.path.empty()) vxlog_error(nullptr, "no default font found through fontconfig");
  });
  return font;
}

// Copies the folder names out, since the list is closed before returning. Without a list the
// result is empty and the font lookup ends at the default font.
std::vector<std::string> fontFolders() {
  std::vector<std::string> folders;
  FcInit();
  FcStrList* dirs = FcConfigGetFontDirs(nullptr);
  if (!dirs) return folders;
  while (FcChar8* dir = FcStrListNext(dirs)) folders.emplace_back(reinterpret_cast<const char*>(dir));
  FcStrListDone(dirs);
  return folders;
}

}  // namespace

void vxdefault_font_face(std::string& path, int& faceIndex) {
  const DefaultFont& font = defaultFont();
  path = font.path;
  faceIndex = font.index;
}

void vxdefault_font_path(std::string& out) { out = defaultFont().path; }
void vxdefault_fallback_font_path(std::string& out) { out = defaultFont().path; }

// Takes the first folder that holds a regular file of this name. A match that resolves to a place
// outside its folder is skipped and the search goes on, so the refusal is logged only if no other
// folder delivers. A name found nowhere gives the default font without a log line.
void vxsystem_font_path(const char* name, std::string& out) {
  if (!name || !*name) {
    vxdefault_font_path(out);
    return;
  }
  bool refused = false;
  for (const std::string& folder : fontFolders()) {
    const std::string candidate = folder + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A name with ".." or a link must not reach files outside the font folders.
    if (!vxpath_inside(candidate, folder)) {
      refused = true;
      continue;
    }
    out = candidate;
    return;
  }
  if (refused) vxlog_error(nullptr, "font '%s' lies outside the font folders, refused", name);
  vxdefault_font_path(out);
}

// ---- strings ----------------------------------------------------------------------------------------------------

bool vxutf8_decode_utf16(const char* text, size_t length, std::vector<std::uint16_t>& out) {
  out.clear();
  if (!text) return true;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    const unsigned char c = s[i];
    std::uint32_t cp;
    size_t extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else return false;
    if (i + extra >= length && extra > 0) return false;  // truncated sequence
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest value each length may carry, indexed by the number of continuation bytes. C0 80
    // decodes to 0 with one such byte, lies below 0x80 and is rejected as overlong.
    static const std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp));
    }
    i += extra + 1;
  }
  return true;
}

int vxutf8_to_utf16(const char* text, int, std::uint16_t* out, int outSizeBytes) {
  // Below 4 bytes the formula further down leaves no unit to write, and a negative size must not
  // reach the cast to size_t.
  if (!text || !out || outSizeBytes < 4) return 0;
  std::vector<std::uint16_t> units;
  if (!vxutf8_decode_utf16(text, std::strlen(text), units)) return 0;
  // A buffer of 64 bytes holds 32 units, of which one stays unused, so at most 31 are written and
  // longer text is cut.
  const size_t n = std::min(units.size(), static_cast<size_t>(outSizeBytes / 2 - 1));
  std::copy(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(n), out);
  return static_cast<int>(n);
}

// ---- textures ---------------------------------------------------------------------------------------------------

int vxmax_texture_size() { return 1440; }

// 3000 x 2000 gets the factor 1440 / 3000 = 0.48 and becomes 1440 x 960. The factor is capped at
// 1, so 799 x 601 is only rounded to 798 x 600. Rounding down to even turns a side of 1 into 0. If
// neither side is positive the result is 0 x 0, and either output pointer may be null.
void vxfit_texture_size(int width, int height, int* newWidth, int* newHeight) {
  const int longer = std::max(width, height);
  int w = 0, h = 0;
  if (longer > 0) {
    float s = static_cast<float>(vxmax_texture_size()) / static_cast<float>(longer);
    s = std::min(s, 1.0f);
    w = static_cast<int>(static_cast<float>(width) * s) & ~1;
    h = static_cast<int>(static_cast<float>(height) * s) & ~1;
  }
  if (newWidth) *newWidth = w;
  if (newHeight) *newHeight = h;
}

std::uint32_t vxupload_rgba_texture(const VxImage& image) {
  if (!image.pixels() || image.format() != kVxImageRGBA || image.width() == 0 || image.height() == 0) return 0;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return 0;
  // The new texture stays bound to unit 0 and the unpack settings below stay changed, so callers
  // cannot count on their earlier state.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The pixels are tightly packed rows. Row length or skips left behind by other code would make
  // GL read from the wrong places.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width()), static_cast<GLsizei>(image.height()),
               0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels());
  if (glGetError() == GL_OUT_OF_MEMORY) {
    vxlog_error(nullptr, "texture of %u x %u: GL_OUT_OF_MEMORY", image.width(), image.height());
    // The name already exists at this point, so it must be deleted before 0 is returned or nobody
    // could free it.
    glDeleteTextures(1, &texture);
    return 0;
  }
  return texture;
}

namespace {

bool isPictureFile(const std::string& path) {
  const std::string l = lower(path);
  return endsWith(l, "jpg") || endsWith(l, "png") || endsWith(l, "jpeg") || endsWith(l, "gif");
}

// Without a canvas the thumbnail is asked for at 0 x 0; the reset also drops anything a failing
// size hook may have written. Null comes back when no thumbnail hook is installed, and the caller
// treats that as a failed load.
std::shared_ptr<VxImage> thumbnailOf(const VxPlatformHooks& hooks, const std::string& path) {
  if (!hooks.thumbnail) return nullptr;
  double w = 0, h = 0;
  if (!hooks.canvasSize || !hooks.canvasSize(w, h)) w = h = 0;
  return hooks.thumbnail(path, w, h);
}

}  // namespace

// The descriptor is written only once nothing can fail any more, so a failed load leaves the
// caller's values in place. The dynamic field is not set here in either mode. A texture made here
// passes to the caller through the descriptor.
bool vxload_texture_from_file(VxTextureInfo& info, const std::string& path, int mode) {
  // One snapshot serves the whole load, so an installation on another thread cannot change the
  // table halfway.
  const auto hooks = vxplatform_hooks();
  const bool isItem = startsWith(path, kItemImagePrefix);
  if (mode == kVxLoadTexture) {
    std::shared_ptr<VxImage> image;
    if (isItem) {
      if (hooks->itemImage) image = hooks->itemImage(path);
      // The request for the following items goes out even if this item has no picture.
      if (hooks->preloadNextItemAfterItem) hooks->preloadNextItemAfterItem(path);
    } else if (isPictureFile(path)) {
      image = vxload_picture(path, kVxLoadTexture);
    } else {
      image = thumbnailOf(*hooks, path);
    }
    if (!image || !image->pixels() || image->format() != kVxImageRGBA) return false;
    const std::uint32_t texture = vxupload_rgba_texture(*image);
    if (texture == 0) return false;
    info.rotation = 0;
    info.width = static_cast<std::int32_t>(image->width());
    info.height = static_cast<std::int32_t>(image->height());
    info.textureId = texture;
    return true;
  }
  if (mode == kVxLoadSizeOnly) {
    if (isItem) {
      double w = 0, h = 0;
      // An item of unknown size still succeeds, as 0 x 0. Fractions are cut, so 640.7 becomes 640.
      if (!hooks->itemSize || !hooks->itemSize(path, w, h)) w = h = 0;
      info.rotation = 0;
      info.width = static_cast<std::int32_t>(w);
      info.height = static_cast<std::int32_t>(h);
      info.textureId = 0;
      return true;
    }
    // For files that go through the thumbnail hook this is the size of the thumbnail delivered,
    // not that of the file.
    std::shared_ptr<VxImage> image =
        isPictureFile(path) ? vxload_picture(path, kVxLoadSizeOnly) : thumbnailOf(*hooks, path);
    if (!image) return false;
    info.rotation = 0;
    info.width = static_cast<std::int32_t>(image->width());
    info.height = static_cast<std::int32_t>(image->height());
    info.textureId = 0;
    vxlog_debug(nullptr, "size of %s", path.c_str());
    return true;
  }
  return true;
}

// ---- contexts ---------------------------------------------------------------------------------------------------

std::shared_ptr<platform::gl::Context> vxcurrent_gl_context() {
  return platform::gl::contextProvider()->currentContext();
}

std::unique_ptr<platform::gl::Context> vxcreate_shared_gl_context(const platform::gl::Context* share) {
  return platform::gl::contextProvider()->createSharedContext(share);
}

void vxclear_current_gl_context() { platform::gl::contextProvider()->clearCurrentContext(); }

// ---- media ------------------------------------------------------------------------------------------------------

VxVideoDecoder* vxcreate_video_decoder(const char* path, int option) { return new VxVideoDecoder(path, option); }

}  // namespace ky2d
