// The OpenGL API of the target: 3.3 core on the desktop, ES 3.0 (WebGL 2) in the browser. The
// renderer uses only calls both have; this header picks the declarations and the GLSL header
// that every shader source is compiled behind.
#pragma once
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#endif

namespace engine::gl {
#ifdef __EMSCRIPTEN__
inline constexpr bool kEs = true;
inline constexpr const char* kShaderHeader =
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp "
    "sampler2DShadow;\n";
#else
inline constexpr bool kEs = false;
inline constexpr const char* kShaderHeader = "#version 330 core\n";
#endif
}  // namespace engine::gl
