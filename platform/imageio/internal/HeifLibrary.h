#pragma once
// libheif loaded on first use. The program starts without libheif and the codec libraries it pulls in (x265,
// libde265, dav1d, aom): the first HEIF, HEIC or AVIF read opens it with dlopen and resolves the functions this
// library calls into one table, once per process, thread-safely. Nothing is ever unloaded. Only this library
// includes it (it pulls in libheif's header, for the types and constants).
//
// The library is opened by the SONAME of the major version our header belongs to (libheif.so.1), so the table
// never mixes in an ABI the code was not compiled for.
#include <libheif/heif.h>

#include <memory>
#include <string>

namespace platform::imageio {

// Every libheif function this library calls.
#define HALCYRA_HEIF_FUNCTIONS(X)                  \
  X(heif_context_alloc)                            \
  X(heif_context_free)                             \
  X(heif_context_set_maximum_image_size_limit)     \
  X(heif_context_read_from_memory_without_copy)    \
  X(heif_context_get_primary_image_handle)         \
  X(heif_image_handle_release)                     \
  X(heif_image_handle_get_width)                   \
  X(heif_image_handle_get_height)                  \
  X(heif_image_handle_has_alpha_channel)           \
  X(heif_image_handle_get_color_profile_type)      \
  X(heif_image_handle_get_raw_color_profile_size)  \
  X(heif_image_handle_get_raw_color_profile)       \
  X(heif_image_handle_get_number_of_thumbnails)    \
  X(heif_image_handle_get_list_of_thumbnail_IDs)   \
  X(heif_image_handle_get_thumbnail)               \
  X(heif_decode_image)                             \
  X(heif_image_get_width)                          \
  X(heif_image_get_height)                         \
  X(heif_image_get_plane_readonly)                 \
  X(heif_image_release)

// The resolved functions; members are named as libheif names them (heif->heif_context_alloc()).
struct HeifFunctions {
#define HALCYRA_HEIF_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_HEIF_FUNCTIONS(HALCYRA_HEIF_MEMBER)
#undef HALCYRA_HEIF_MEMBER

  // The SONAME of the version our header describes.
  static std::string installedName();

  // Opens `file` and resolves every function. Nothing, with `error` naming the library or function and the
  // loader's reason, when one is missing.
  static std::unique_ptr<HeifFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call (the installed library). Null when libheif cannot be loaded;
// `error` then gets the reason, the same on every call (it is logged once, as a warning).
const HeifFunctions* heif(std::string* error = nullptr);

}  // namespace platform::imageio
