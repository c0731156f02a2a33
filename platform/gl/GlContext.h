#pragma once
// OpenGL contexts for the story engine's render core, behind one small provider interface, so that the engine runs
// the same way in a surfaceless EGL context (tests, benchmarks, offline rendering) and inside the program's Qt
// OpenGL widgets. A provider is process-wide; it is installed once at start-up (the EGL provider is the default).
// Contexts are thread-affine the way OpenGL makes them: a context is current on at most one thread at a time.
#include <memory>

namespace platform::gl {

// One OpenGL context. A context made by `createSharedContext` is owned by its caller and destroyed with the object;
// one returned by `currentContext` only names the context that was current and never destroys it.
class Context {
 public:
  virtual ~Context() = default;
  // Makes the context current on the calling thread; false when the driver refuses.
  virtual bool makeCurrent() = 0;
  // Leaves the calling thread without a current context when this one is current there.
  virtual void doneCurrent() = 0;
  virtual bool isCurrent() const = 0;
  // The native handle (EGLContext, QOpenGLContext*); for providers that compare contexts.
  virtual void* nativeHandle() const = 0;
};

class ContextProvider {
 public:
  virtual ~ContextProvider() = default;
  // The context current on the calling thread, or null when there is none.
  virtual std::shared_ptr<Context> currentContext() = 0;
  // A new compatibility-profile context sharing textures, buffers and programs with `share` (null: shares with
  // nothing), made current on the calling thread. Null when it cannot be made; the thread's current context is then
  // unchanged.
  virtual std::unique_ptr<Context> createSharedContext(const Context* share) = 0;
  // The calling thread has no current context afterwards.
  virtual void clearCurrentContext() = 0;
};

// The provider used by the engine; the EGL provider until another is installed. Safe from any thread.
std::shared_ptr<ContextProvider> contextProvider();
void setContextProvider(std::shared_ptr<ContextProvider> provider);

// The surfaceless EGL provider over Mesa (no window, no default frame buffer: everything draws into frame buffer
// objects). Shared by every caller.
std::shared_ptr<ContextProvider> eglContextProvider();

}  // namespace platform::gl
