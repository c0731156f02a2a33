#pragma once
// The context provider of the program's Qt OpenGL widgets. Its contexts share objects with Qt's global share
// context, so that textures made by the story engine on its render thread show in any QOpenGLWidget of the program
// (the application sets Qt::AA_ShareOpenGLContexts before it creates its QApplication). The offscreen surface a
// context is made current on is created on the GUI thread, as Qt requires, even when the context is made on
// another thread (that thread then waits for the GUI thread's event loop).
#include <memory>

#include "platform/gl/GlContext.h"

class QSurfaceFormat;

namespace platform::gl {

// The surface format the program sets as Qt's default before creating its QApplication: a compatibility profile,
// as the engine's GLSL 1.20 shaders need.
QSurfaceFormat qtSurfaceFormat();

std::shared_ptr<ContextProvider> qtContextProvider();

}  // namespace platform::gl
