/*
 * Forwards playback calls to a media back end that exists only between a successful open() and
 * close(). open() gets the back end from the platform hooks, opens it and copies its format into
 * format_; with no back end the calls return a fixed answer instead.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxVideoDecoder.h"

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatformHooks.h"

namespace ky2d {

VxVideoDecoder::VxVideoDecoder(const char* path, int option) : path_(path ? path : ""), option_(option) {}

VxVideoDecoder::~VxVideoDecoder() = default;

bool VxVideoDecoder::open(bool sync, int streams) {
  // Opening again closes the current back end first, so this object never holds two.
  if (backend_) close();
  const auto hooks = vxplatform_hooks();
  if (!hooks->createMediaBackend) return false;
  backend_ = hooks->createMediaBackend(true);
  if (!backend_) return false;
  if (!backend_->open(path_, sync, streams)) {
    // A back end that failed to open is dropped here, so a non-null backend_ means an opened one
    // and the null checks below are enough.
    backend_->close();
    backend_.reset();
    return false;
  }
  // Reset first, so a reopened source shows defaults, not the last file's numbers, when the back
  // end has no format to give. close() leaves format_ as it is.
  format_ = VxMediaFormat();
  if (const VxMediaBackend::Format* f = backend_->format()) {
    format_.streams = static_cast<std::int32_t>(f->flags);
    format_.width = f->width;
    format_.height = f->height;
    format_.rotation = f->degree;
    format_.videoDuration = f->duration;
    format_.channels = f->channels;
    format_.sampleRate = f->sampleRate;
    format_.bitsPerSample = f->sampleBits;
    format_.audioDuration = f->audioDuration;
  }
  return true;
}

bool VxVideoDecoder::start(bool sync, float seconds) { return backend_ && backend_->starting(sync, seconds); }
bool VxVideoDecoder::started() { return backend_ && backend_->started(); }
bool VxVideoDecoder::seek(float seconds) { return backend_ && backend_->seek(seconds); }
float VxVideoDecoder::progress() { return backend_ ? backend_->progress() : -1.0f; }
bool VxVideoDecoder::forward(float seconds) { return backend_ && backend_->forward(seconds); }
bool VxVideoDecoder::reachedEnd() { return backend_ ? backend_->reachend() : true; }
std::uint32_t VxVideoDecoder::texture() { return backend_ ? backend_->texture() : 0; }

const void* VxVideoDecoder::samples(int* count) {
  if (!backend_) return nullptr;
  return backend_->samples(count);
}

void VxVideoDecoder::stop() {
  if (backend_) backend_->stop();
}

void VxVideoDecoder::close() {
  if (!backend_) return;
  backend_->close();
  backend_.reset();
}

}  // namespace ky2d
