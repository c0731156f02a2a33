#pragma once
// libwebp and libwebpdemux loaded on first use: programs start without them, and the first WebP probed, decoded or
// told apart from other data opens them with dlopen and resolves the functions their callers use into one table,
// once per process. Used by this library's WebP codec and probe, by the WebP component and by the file-type check;
// it pulls in libwebp's headers, for the types and constants. The headers' inline entry points (WebPDemux,
// WebPGetFeatures, ...) are the table's members of the same names, over the versioned functions they call.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>
#include <string>

namespace platform::imageio {

// Every libwebp function the callers reach.
#define HALCYRA_WEBP_DECODE_FUNCTIONS(X) \
  X(WebPGetInfo)                         \
  X(WebPGetFeaturesInternal)             \
  X(WebPInitDecoderConfigInternal)       \
  X(WebPDecode)                          \
  X(WebPFreeDecBuffer)

// Every libwebpdemux function the callers reach.
#define HALCYRA_WEBP_DEMUX_FUNCTIONS(X) \
  X(WebPDemuxInternal)                  \
  X(WebPDemuxDelete)                    \
  X(WebPDemuxGetI)                      \
  X(WebPDemuxGetFrame)                  \
  X(WebPDemuxNextFrame)                 \
  X(WebPDemuxReleaseIterator)           \
  X(WebPDemuxGetChunk)                  \
  X(WebPDemuxReleaseChunkIterator)      \
  X(WebPAnimDecoderOptionsInitInternal) \
  X(WebPAnimDecoderNewInternal)         \
  X(WebPAnimDecoderGetInfo)             \
  X(WebPAnimDecoderGetNext)             \
  X(WebPAnimDecoderHasMoreFrames)       \
  X(WebPAnimDecoderDelete)

// The resolved functions; members are named as libwebp names them (webp().WebPDecode(...)).
struct WebpFunctions {
#define HALCYRA_WEBP_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_WEBP_DECODE_FUNCTIONS(HALCYRA_WEBP_MEMBER)
  HALCYRA_WEBP_DEMUX_FUNCTIONS(HALCYRA_WEBP_MEMBER)
#undef HALCYRA_WEBP_MEMBER

  // The headers' inline entry points, over the versioned functions, with the versions our headers describe.
  VP8StatusCode WebPGetFeatures(const uint8_t* data, size_t size, WebPBitstreamFeatures* features) const {
    return WebPGetFeaturesInternal(data, size, features, WEBP_DECODER_ABI_VERSION);
  }
  int WebPInitDecoderConfig(WebPDecoderConfig* config) const {
    return WebPInitDecoderConfigInternal(config, WEBP_DECODER_ABI_VERSION);
  }
  WebPDemuxer* WebPDemux(const WebPData* data) const {
    return WebPDemuxInternal(data, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
  }
  int WebPAnimDecoderOptionsInit(WebPAnimDecoderOptions* options) const {
    return WebPAnimDecoderOptionsInitInternal(options, WEBP_DEMUX_ABI_VERSION);
  }
  WebPAnimDecoder* WebPAnimDecoderNew(const WebPData* data, const WebPAnimDecoderOptions* options) const {
    return WebPAnimDecoderNewInternal(data, options, WEBP_DEMUX_ABI_VERSION);
  }

  static constexpr const char* kInstalledLibrary = "libwebp.so.7";
  static constexpr const char* kInstalledDemuxLibrary = "libwebpdemux.so.2";

  // Opens `file` and `demuxFile` and resolves every function. Nothing, with `error` naming the library or function
  // and the loader's reason, when one is missing.
  static std::unique_ptr<WebpFunctions> load(const std::string& file, const std::string& demuxFile,
                                             std::string* error);
};

// The process's table, loaded on the first call (the installed libraries). Null when they cannot be loaded (logged
// once: WebP pictures then cannot be read); `error` then gets the reason, the same on every call.
const WebpFunctions* webpLibrary(std::string* error = nullptr);

// The loaded table, for callers that have checked webpLibrary() first.
inline const WebpFunctions& webp() { return *webpLibrary(); }

}  // namespace platform::imageio
