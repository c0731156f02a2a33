#pragma once
// The context provider of the program's Qt OpenGL widgets. Its contexts share objects with Qt's global share
// context, so that textures made by the story engine on its render thread show in any QOpenGLWidget of the program.
// That context is made on first use (ensureSharedContext), not with the application object as
// Qt::AA_ShareOpenGLContexts would: making it loads the OpenGL driver (Mesa with LLVM), which the first window
// does not need. The offscreen surface a context is made current on is created on the GUI thread, as Qt requires,
// even when the context is made on another thread (that thread then waits for the GUI thread's event loop).
#include <memory>

#include "platform/gl/GlContext.h"

class QOpenGLContext;
class QSurfaceFormat;

namespace platform::gl {

// The surface format the program sets as Qt's default before creating its QApplication: a compatibility profile,
// as the engine's GLSL 1.20 shaders need.
QSurfaceFormat qtSurfaceFormat();

std::shared_ptr<ContextProvider> qtContextProvider();

// Qt's global share context, made on the first call (on the GUI thread: a call from another thread waits for the
// GUI thread's event loop) in the default surface format, and owned by the application object. Every user of Qt's
// OpenGL calls this before its first context or OpenGL widget is made, or before the web engine is loaded; a window
// shown with an OpenGL widget then shares with it. Null without an application object or when OpenGL cannot be
// had (tried once).
QOpenGLContext* ensureSharedContext();

}  // namespace platform::gl
