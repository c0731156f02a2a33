#pragma once
// OpenGL declarations for the render core's own sources (not for public headers). GL 2.1 entry points and the few
// later ones the canvases use come straight from GLVND's libOpenGL, which dispatches to the current context.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
