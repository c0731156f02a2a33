#include "platform/gl/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform::gl {
namespace {

// The display is opened once and kept for the life of the process: terminating it while another thread still
// holds a context would pull the driver out from under that thread.
struct EglDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;  // null with EGL_KHR_no_config_context
  bool ok = false;
};

bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

const EglDisplay& display() {
  static EglDisplay d;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
      auto getPlatformDisplay =
          reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
      if (getPlatformDisplay)
        d.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (d.display == EGL_NO_DISPLAY) d.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d.display == EGL_NO_DISPLAY) {
      std::fprintf(stderr, "platform_gl: no EGL display\n");
      return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d.display, &major, &minor)) {
      std::fprintf(stderr, "platform_gl: eglInitialize failed (0x%x)\n", eglGetError());
      return;
    }
    const char* ext = eglQueryString(d.display, EGL_EXTENSIONS);
    if (!hasExtension(ext, "EGL_KHR_surfaceless_context")) {
      std::fprintf(stderr, "platform_gl: EGL display without surfaceless contexts\n");
      return;
    }
    if (!hasExtension(ext, "EGL_KHR_no_config_context") && !hasExtension(ext, "EGL_MESA_configless_context")) {
      const EGLint attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
      EGLint count = 0;
      if (!eglChooseConfig(d.display, attrs, &d.config, 1, &count) || count < 1) {
        std::fprintf(stderr, "platform_gl: no EGL config for desktop OpenGL\n");
        return;
      }
    }
    d.ok = true;
  });
  return d;
}

class EglContext final : public Context {
 public:
  EglContext(EGLContext ctx, bool owned) : ctx_(ctx), owned_(owned) {}
  ~EglContext() override {
    if (!owned_) return;
    const EglDisplay& d = display();
    if (eglGetCurrentContext() == ctx_) eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d.display, ctx_);
  }
  bool makeCurrent() override {
    eglBindAPI(EGL_OPENGL_API);  // the bound API is per thread
    return eglMakeCurrent(display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_) == EGL_TRUE;
  }
  void doneCurrent() override {
    if (eglGetCurrentContext() == ctx_)
      eglMakeCurrent(display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  bool isCurrent() const override { return eglGetCurrentContext() == ctx_; }
  void* nativeHandle() const override { return ctx_; }

 private:
  EGLContext ctx_;
  bool owned_;
};

class EglProvider final : public ContextProvider {
 public:
  std::shared_ptr<Context> currentContext() override {
    EGLContext ctx = eglGetCurrentContext();
    if (ctx == EGL_NO_CONTEXT) return nullptr;
    return std::make_shared<EglContext>(ctx, false);
  }

  std::unique_ptr<Context> createSharedContext(const Context* share) override {
    const EglDisplay& d = display();
    if (!d.ok) return nullptr;
    if (!eglBindAPI(EGL_OPENGL_API)) return nullptr;
    // The engine's shaders are GLSL 1.20 and use the fixed-function era state: a compatibility profile, never core.
    const EGLint attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext shareCtx = share ? static_cast<EGLContext>(share->nativeHandle()) : EGL_NO_CONTEXT;
    EGLContext ctx = eglCreateContext(d.display, d.config, shareCtx, attrs);
    if (ctx == EGL_NO_CONTEXT) {
      std::fprintf(stderr, "platform_gl: eglCreateContext failed (0x%x)\n", eglGetError());
      return nullptr;
    }
    auto context = std::make_unique<EglContext>(ctx, true);
    if (!context->makeCurrent()) {
      std::fprintf(stderr, "platform_gl: eglMakeCurrent failed (0x%x)\n", eglGetError());
      return nullptr;
    }
    return context;
  }

  void clearCurrentContext() override {
    const EglDisplay& d = display();
    if (d.display != EGL_NO_DISPLAY && eglGetCurrentContext() != EGL_NO_CONTEXT)
      eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
};

}  // namespace

std::shared_ptr<ContextProvider> eglContextProvider() {
  static std::shared_ptr<ContextProvider> provider = std::make_shared<EglProvider>();
  return provider;
}

}  // namespace platform::gl
