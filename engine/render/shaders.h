// The GLSL sources of the GL renderer's programs; internal to the render module (and shared with
// its benchmark, so that the bare loop it is measured against runs the very same shaders).
#pragma once

namespace engine::render_detail {

// Meshes, lines and particles. Lit surfaces: hemisphere ambient, the sun with filtered shadows
// from the shadow map, a soft highlight; all of them fade into the fog. With uOutline > 0 the
// mesh is drawn grown about its centre in a flat colour (the outline's back faces).
inline constexpr const char* kMeshVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform vec3 uOutlineGrow;   // per local axis: scale about uOutlineCenter (1: none)
uniform vec3 uOutlineCenter;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUv;
out vec3 vWorld;
void main() {
  vec3 p = uOutlineCenter + (aPos - uOutlineCenter) * uOutlineGrow;
  vec4 world = uModel * vec4(p, 1.0);
  gl_Position = uViewProj * world;
  vWorld = world.xyz;
  vNormal = uNormalMat * aNormal;
  vColor = aColor;
  vUv = aUv;
}
)";

inline constexpr const char* kMeshFs = R"(in vec3 vNormal;
in vec4 vColor;
in vec2 vUv;
in vec3 vWorld;
uniform vec4 uColor;
uniform int uLit;
uniform int uRound;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uEye;
uniform float uSpecular;
uniform int uShadows;
uniform float uShadowStrength;
uniform sampler2DShadow uShadowMap;
uniform mat4 uLightViewProj;
uniform float uShadowTexel;    // 1 / map size
uniform float uNormalOffset;   // world units the lookup moves out along the normal
uniform vec3 uFogColor;
uniform vec3 uFog;             // start, end, density
out vec4 fragColor;

float sunVisible(vec3 n, float facing) {
  // Moving the lookup out along the normal (more on surfaces turned from the light) keeps
  // acne off without a depth bias large enough to lift shadows off their casters.
  vec3 p = vWorld + n * uNormalOffset * (1.5 - facing);
  vec4 l = uLightViewProj * vec4(p, 1.0);
  vec3 s = l.xyz / l.w * 0.5 + 0.5;
  if (s.x <= 0.0 || s.y <= 0.0 || s.x >= 1.0 || s.y >= 1.0 || s.z >= 1.0) return 1.0;
  // Four bilinear 2 x 2 comparisons a texel apart: a soft edge about three texels wide.
  float z = s.z - 0.0006;
  float t = uShadowTexel;
  float sum = texture(uShadowMap, vec3(s.xy + vec2(-t, -t), z)) +
              texture(uShadowMap, vec3(s.xy + vec2(t, -t), z)) +
              texture(uShadowMap, vec3(s.xy + vec2(-t, t), z)) +
              texture(uShadowMap, vec3(s.xy + vec2(t, t), z));
  return sum * 0.25;
}

void main() {
  vec4 c = vColor * uColor;
  if (uLit == 1) {
    vec3 n = normalize(vNormal);
    float facing = dot(n, -uLightDir);
    float d = max(facing, 0.0);
    float sun = 1.0;
    if (uShadows == 1 && d > 0.0) sun = mix(1.0, sunVisible(n, d), uShadowStrength);
    vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
    vec3 rgb = c.rgb * (ambient + uLightColor * d * sun);
    if (uSpecular > 0.0 && d > 0.0) {
      vec3 v = normalize(uEye - vWorld);
      vec3 h = normalize(v - uLightDir);
      float s = pow(max(dot(n, h), 0.0), 40.0) * uSpecular * sun;
      rgb += uLightColor * s;
      c.a = max(c.a, min(1.0, s));  // a highlight shows on clear glass too
    }
    c.rgb = rgb;
  }
  if (uRound == 1) {
    float r = length(vUv * 2.0 - 1.0);
    c.a *= clamp((1.0 - r) * 3.0, 0.0, 1.0);
  }
  if (uFog.y > uFog.x) {
    float f = smoothstep(uFog.x, uFog.y, length(uEye - vWorld)) * uFog.z;
    c.rgb = mix(c.rgb, uFogColor, f);
  }
  fragColor = c;
}
)";

// The shadow map: depth only, from the light.
inline constexpr const char* kShadowVs = R"(layout(location = 0) in vec3 aPos;
uniform mat4 uLightViewProj;
uniform mat4 uModel;
void main() { gl_Position = uLightViewProj * (uModel * vec4(aPos, 1.0)); }
)";
inline constexpr const char* kShadowFs = R"(void main() {}
)";

// The sky: one triangle over the screen, coloured by the height of the view ray through each
// pixel: the horizon colour at and below the horizon, the overhead colour straight up.
inline constexpr const char* kSkyVs = R"(out vec2 vNdc;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";
inline constexpr const char* kSkyFs = R"(in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uHorizon;
uniform vec3 uTop;
out vec4 fragColor;
void main() {
  vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
  vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
  // The ray's height, and some of the screen's height so that a camera looking down still
  // shows the gradient in the strip of sky it sees.
  float t = clamp(dir.y * 1.5 + vNdc.y * 0.35 + 0.1, 0.0, 1.0);
  fragColor = vec4(mix(uHorizon, uTop, t), 1.0);
}
)";

// The UI: solid and rounded rectangles, glyphs from the atlas, sprites.
inline constexpr const char* kUiVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
layout(location = 4) in vec2 aHalf;
layout(location = 5) in vec2 aParams;
uniform mat4 uMatrix;
out vec2 vUv;
out vec4 vColor;
out vec2 vLocal;
out vec2 vHalf;
out vec2 vParams;
void main() {
  gl_Position = uMatrix * vec4(aPos, 1.0);
  vUv = aUv;
  vColor = aColor;
  vLocal = aLocal;
  vHalf = aHalf;
  vParams = aParams;
}
)";

inline constexpr const char* kUiFs = R"(in vec2 vUv;
in vec4 vColor;
in vec2 vLocal;
in vec2 vHalf;
in vec2 vParams;
uniform sampler2D uAtlas;
uniform sampler2D uSprite;
out vec4 fragColor;
void main() {
  vec4 c = vColor;
  float mode = vParams.y;
  if (mode > 0.5 && mode < 1.5) {
    float r = vParams.x;
    vec2 q = abs(vLocal) - vHalf + vec2(r);
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    c.a *= clamp(0.5 - d, 0.0, 1.0);
  } else if (mode > 1.5 && mode < 2.5) {
    c.a *= texture(uAtlas, vUv).r;
  } else if (mode > 2.5) {
    c *= texture(uSprite, vUv);
  }
  if (c.a <= 0.0) discard;
  fragColor = c;
}
)";

}  // namespace engine::render_detail
