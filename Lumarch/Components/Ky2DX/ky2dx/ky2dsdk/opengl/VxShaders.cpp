// GLSL 1.20 sources of the built-in programs (compatibility profile). The "#ifdef GL_ES" headers are kept for the
// programs that carry them; desktop GLSL skips the block.
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {
namespace {

#define GLES_HEADER "#ifdef GL_ES\nprecision  float;\n#endif\n"

// Matrices apply from right to left: world first, then projection. A position supplied as three
// floats gets w = 1 from GL, which lets the matrices translate it.
const char* kV1 = R"(#version 120
attribute vec4 a_Position;
uniform mat4 u_ProjMat;
uniform mat4 u_WorldMat;
void main() {
  gl_Position = u_ProjMat * u_WorldMat * a_Position;
}
)";

// Adds a model matrix, applied before the world matrix. All three must be set, since a uniform
// starts as zeros after linking and would collapse every vertex.
const char* kV2 = R"(#version 120
attribute vec4 a_Position;
attribute vec2 a_Texcoord;
uniform mat4 u_ProjMat;
uniform mat4 u_WorldMat;
uniform mat4 u_ModelMat;
varying vec2 v_Texcoord;
void main() {
  gl_Position = u_ProjMat * u_WorldMat * u_ModelMat * a_Position;
  v_Texcoord = a_Texcoord;
}
)";

// The body is a macro so that the two variants below differ only in their header.
#define V3_BODY \
  "attribute vec4 a_Position;\n" \
  "attribute vec2 a_Texcoord;\n" \
  "uniform mat4 u_Project;\n" \
  "varying vec2 v_Texcoord;\n" \
  "void main() {\n" \
  "  gl_Position = u_Project * a_Position;\n" \
  "  v_Texcoord = a_Texcoord;\n" \
  "}\n"

const char* kV3 = "#version 120\n" V3_BODY;
// #version has to come before any other statement, so the header is placed after it and not in
// front.
const char* kV3Header = "#version 120\n" GLES_HEADER V3_BODY;

// Hands on the position before projection, so the fragment stage works in the mesh's own units
// whatever the projection.
const char* kV4 = R"(#version 120
attribute vec4 a_Position;
uniform mat4 u_Project;
varying vec4 v_Position;
void main() {
  gl_Position = u_Project * a_Position;
  v_Position = a_Position;
}
)";

// Page roll: vertices behind the roll axis are wrapped round a cylinder of radius u_RHeight and laid back flat
// beyond half its circumference.
const char* kV5 = "#version 120\n" GLES_HEADER R"(attribute vec4 a_Position;
attribute vec2 a_Texcoord;
uniform mat4 u_ProjtMat;
uniform mat4 u_WorldMat;
uniform mat4 u_ModelMat;
uniform float u_RHeight;
uniform vec2 u_TPosStart;
uniform vec2 u_TPosEnd;
varying vec2 v_TexInImage;
const float PI = 3.141592654;
mat4 rotationAbout(vec3 axis, float angle) {
  float s = sin(angle);
  float c = cos(angle);
  float oc = 1.0 - c;
  return mat4(c + oc * axis.x * axis.x, oc * axis.x * axis.y + axis.z * s, oc * axis.x * axis.z - axis.y * s, 0.0,
              oc * axis.x * axis.y - axis.z * s, c + oc * axis.y * axis.y, oc * axis.y * axis.z + axis.x * s, 0.0,
              oc * axis.x * axis.z + axis.y * s, oc * axis.y * axis.z - axis.x * s, c + oc * axis.z * axis.z, 0.0,
              0.0, 0.0, 0.0, 1.0);
}
void main() {
  vec4 P = a_Position;
  vec2 d = u_TPosEnd - u_TPosStart;
  float a1 = atan(d.y / d.x);
  if (d.x < 0.0) a1 += PI;
  float a2 = a1 + PI / 2.0;
  vec2 centre = (u_TPosStart + u_TPosEnd) * 0.5;
  float k = tan(a2);
  float e = centre.y - k * centre.x;
  vec4 V = P;
  if ((k * u_TPosEnd.x + e - u_TPosEnd.y) * (k * P.x + e - P.y) <= 0.0) {
    float L = abs(k * P.x - P.y + e) / sqrt(k * k + 1.0);
    float H = PI * u_RHeight;
    float k1 = tan(a1);
    float e1 = P.y - k1 * P.x;
    vec2 F;
    F.x = (e - e1) / (k1 - k);
    F.y = k * F.x + e;
    if (L <= H) {
      float theta = L / u_RHeight;
      vec3 u = (rotationAbout(vec3(0.0, 0.0, 1.0), a2) * vec4(1.0, 0.0, 0.0, 1.0)).xyz;
      vec4 q = rotationAbout(u, theta) * vec4(0.0, 0.0, -u_RHeight, 1.0);
      V = vec4(q.xy + F, q.z + u_RHeight, P.w);
    } else {
      V = vec4((L - H) * vec2(cos(a1), sin(a1)) + F, 2.0 * u_RHeight, P.w);
    }
  }
  gl_Position = u_ProjtMat * u_WorldMat * u_ModelMat * V;
  v_TexInImage = a_Texcoord;
}
)";

// The fade scales alpha alone and leaves rgb as it is, so the output is not premultiplied by
// u_Alpha.
const char* kF1 = R"(#version 120
uniform vec4 u_Color;
uniform float u_Alpha;
void main() {
  gl_FragColor = vec4(u_Color.rgb, u_Color.a * u_Alpha);
}
)";

const char* kF2 = R"(#version 120
uniform sampler2D SamplerRGBA;
uniform float u_Alpha;
varying vec2 v_Texcoord;
void main() {
  vec4 c = texture2D(SamplerRGBA, v_Texcoord);
  gl_FragColor = vec4(c.rgb, c.a * u_Alpha);
}
)";

// The mask weighs each channel separately: 1 shows image 1, 0 shows image 2. With c1 = 0.8, c2 =
// 0.2 and m = 0.25 a channel becomes 0.2 + 0.15 = 0.35. The alphas of the images are ignored.
const char* kF3 = R"(#version 120
uniform sampler2D SamplerMask;
uniform sampler2D SamplerImage1;
uniform sampler2D SamplerImage2;
uniform float u_Alpha;
varying vec2 v_Texcoord;
void main() {
  vec3 m = texture2D(SamplerMask, v_Texcoord).rgb;
  vec3 c1 = texture2D(SamplerImage1, v_Texcoord).rgb;
  vec3 c2 = texture2D(SamplerImage2, v_Texcoord).rgb;
  gl_FragColor = vec4(c1 * m + c2 * (vec3(1.0) - m), u_Alpha);
}
)";

// The texture supplies just the shape: its rgb is not used, and u_Color.a plays no part in the
// result.
const char* kF4 = R"(#version 120
uniform sampler2D SamplerAlpha;
uniform vec4 u_Color;
varying vec2 v_Texcoord;
void main() {
  gl_FragColor = vec4(u_Color.rgb, texture2D(SamplerAlpha, v_Texcoord).a);
}
)";

// Triangles that the roll in kV5 lays back over the page have their winding reversed, which is how
// they come to show SamplerBack. Both textures are read at the same coordinates. A projection that
// mirrors one axis swaps the two faces.
const char* kF5 = "#version 120\n" GLES_HEADER R"(uniform sampler2D SamplerImage;
uniform sampler2D SamplerBack;
uniform float u_Alpha;
varying vec2 v_TexInImage;
void main() {
  vec4 c = gl_FrontFacing ? texture2D(SamplerImage, v_TexInImage) : texture2D(SamplerBack, v_TexInImage);
  gl_FragColor = vec4(c.rgb, c.a * u_Alpha);
}
)";

// Sums the sources' waves as heights at the point and at two neighbours 0.1 away in x and y, then
// packs the normal of that small triangle into 0..1. Flat water gives (0.5, 0.5, 1.0). Growing
// u_Time moves the rings outwards. A source of length 0.5 and depth 0.05 peaks at 0.05 * 3.1416 /
// 0.5 = 0.314. Lengths of active sources must not be 0, and a u_Count above 8 is cut to the array
// size.
const char* kF51 = "#version 120\n" GLES_HEADER R"(uniform int u_Count;
uniform float u_Time;
uniform vec2 u_SrcPoint[8];
uniform float u_SrcLength[8];
uniform float u_SrcDepth[8];
uniform float u_SrcSpeed[8];
varying vec4 v_Position;
float wave(vec2 p, int i) {
  float distance = length(p - u_SrcPoint[i]) - u_SrcSpeed[i] * u_Time;
  float phase = distance / u_SrcLength[i] * 6.2831852;
  float h = u_SrcDepth[i] * 3.1415926 / u_SrcLength[i];
  return sin(phase) * h;
}
void main() {
  vec3 p1 = vec3(v_Position.xy, 0.0);
  vec3 p2 = vec3(v_Position.xy + vec2(0.1, 0.0), 0.0);
  vec3 p3 = vec3(v_Position.xy + vec2(0.0, 0.1), 0.0);
  for (int i = 0; i < 8; i++) {
    if (i >= u_Count) break;
    p1.z += wave(p1.xy, i);
    p2.z += wave(p2.xy, i);
    p3.z += wave(p3.xy, i);
  }
  vec3 n = normalize(cross(p2 - p1, p3 - p1));
  gl_FragColor = vec4((n + vec3(1.0)) / 2.0, 1.0);
}
)";

// Triangular blur along one axis with at most 10 samples each side. AXIS selects x (1, 0) or y (0, 1).
#define BLUR_SOURCE(AXIS)                                                        \
  "#version 120\n"                                                               \
  "uniform sampler2D SamplerRGBA;\n"                                             \
  "uniform vec2 u_TexCell;\n"                                                    \
  "uniform float u_Radius;\n"                                                    \
  "varying vec2 v_Texcoord;\n"                                                   \
  "void main() {\n"                                                              \
  "  int r = int(ceil(u_Radius));\n"                                             \
  "  float R = float(r);\n"                                                      \
  "  float w = 1.0 / (max(1.0, R) + R * (R + 1.0));\n"                           \
  "  vec4 centre = texture2D(SamplerRGBA, v_Texcoord);\n"                        \
  "  vec3 rgb = centre.rgb * w * max(1.0, R);\n"                                 \
  "  vec2 step = u_TexCell * " AXIS ";\n"                                        \
  "  for (int i = 1; i <= 10; i++) {\n"                                          \
  "    if (i > r) break;\n"                                                      \
  "    vec2 o = min(float(i), u_Radius) * step;\n"                               \
  "    rgb += (texture2D(SamplerRGBA, v_Texcoord + o).rgb +\n"                   \
  "            texture2D(SamplerRGBA, v_Texcoord - o).rgb) * w * (R - float(i) + 1.0);\n" \
  "  }\n"                                                                        \
  "  gl_FragColor = vec4(rgb, centre.a);\n"                                      \
  "}\n"

// The same blur, with radius and cell scaled per pixel by the mean of the radius map.
#define HAZE_SOURCE(AXIS)                                                        \
  "#version 120\n"                                                               \
  "uniform sampler2D SamplerRGBA;\n"                                             \
  "uniform sampler2D SamplerRadius;\n"                                           \
  "uniform vec2 u_TexCell;\n"                                                    \
  "uniform float u_MaxRadius;\n"                                                 \
  "varying vec2 v_Texcoord;\n"                                                   \
  "void main() {\n"                                                              \
  "  vec3 m = texture2D(SamplerRadius, v_Texcoord).rgb;\n"                       \
  "  float k = (m.r + m.g + m.b) / 3.0;\n"                                       \
  "  float radius = k * u_MaxRadius;\n"                                          \
  "  vec2 cell = k * u_TexCell;\n"                                               \
  "  int r = int(ceil(radius));\n"                                               \
  "  float R = float(r);\n"                                                      \
  "  float w = 1.0 / (max(1.0, R) + R * (R + 1.0));\n"                           \
  "  vec4 centre = texture2D(SamplerRGBA, v_Texcoord);\n"                        \
  "  vec3 rgb = centre.rgb * w * max(1.0, R);\n"                                 \
  "  vec2 step = cell * " AXIS ";\n"                                             \
  "  for (int i = 1; i <= 10; i++) {\n"                                          \
  "    if (i > r) break;\n"                                                      \
  "    vec2 o = min(float(i), radius) * step;\n"                                 \
  "    rgb += (texture2D(SamplerRGBA, v_Texcoord + o).rgb +\n"                   \
  "            texture2D(SamplerRGBA, v_Texcoord - o).rgb) * w * (R - float(i) + 1.0);\n" \
  "  }\n"                                                                        \
  "  gl_FragColor = vec4(rgb, centre.a);\n"                                      \
  "}\n"

const char* kF101 = BLUR_SOURCE("vec2(1.0, 0.0)");
// Run on the result of the horizontal pass, this blurs in both directions with at most 21 + 21
// reads per pixel instead of 21 * 21.
const char* kF102 = BLUR_SOURCE("vec2(0.0, 1.0)");
// The map mean k scales both the radius and the cell, so the reach grows with its square. For
// u_MaxRadius = 8, k = 1 reaches 8 cells, but k = 0.5 gives radius 4 in half cells, a reach of 2.
// Where the map is black the picture stays sharp.
const char* kF103 = HAZE_SOURCE("vec2(1.0, 0.0)");
// Both passes need the same radius map and u_MaxRadius, or the blur differs between the axes.
const char* kF104 = HAZE_SOURCE("vec2(0.0, 1.0)");

// The weights add up to 1 (0.1 + 3 * 0.2 + 0.3), so brightness and alpha are kept; change one and
// another must make up for it.
const char* kF105 = R"(#version 120
uniform sampler2D SamplerRGBA0;
uniform sampler2D SamplerRGBA1;
uniform sampler2D SamplerRGBA2;
uniform sampler2D SamplerRGBA3;
uniform sampler2D SamplerRGBA4;
varying vec2 v_Texcoord;
void main() {
  gl_FragColor = 0.1 * texture2D(SamplerRGBA0, v_Texcoord) + 0.2 * texture2D(SamplerRGBA1, v_Texcoord) +
                 0.2 * texture2D(SamplerRGBA2, v_Texcoord) + 0.2 * texture2D(SamplerRGBA3, v_Texcoord) +
                 0.3 * texture2D(SamplerRGBA4, v_Texcoord);
}
)";

// Strength 0 keeps the colour and 1 gives full grey. Pure red at strength 0.5 with a red weight of
// 0.3 becomes (0.65, 0.15, 0.15). Brightness holds if the weights in u_rgb2gray add up to 1.
const char* kF110 = R"(#version 120
uniform sampler2D SamplerRGBA;
uniform vec3 u_rgb2gray;
uniform float u_strength;
varying vec2 v_Texcoord;
void main() {
  vec4 c = texture2D(SamplerRGBA, v_Texcoord);
  float g = dot(c.rgb * u_strength, u_rgb2gray);
  gl_FragColor = vec4(c.rgb * (1.0 - u_strength) + vec3(g), c.a);
}
)";

// Averages the texel with u_Sections samples on one side, against u_Direct. Length 12 in 4
// sections reads at 0, 3, 6, 9 and 12 cells, each weighing 1/5. u_Direct must not be zero, because
// it is normalised, and u_Sections must be at least 1.
const char* kF111 = R"(#version 120
uniform sampler2D SamplerRGBA;
uniform vec2 u_TexCell;
uniform vec2 u_Direct;
uniform float u_Length;
uniform int u_Sections;
varying vec2 v_Texcoord;
void main() {
  vec2 d = normalize(u_Direct);
  float s = u_Length / float(u_Sections);
  float q = 1.0 / (float(u_Sections) + 1.0);
  vec4 centre = texture2D(SamplerRGBA, v_Texcoord);
  vec3 rgb = centre.rgb * q;
  for (int i = 1; i <= u_Sections; i++) {
    rgb += texture2D(SamplerRGBA, v_Texcoord - float(i) * d * s * u_TexCell).rgb * q;
  }
  gl_FragColor = vec4(rgb, centre.a);
}
)";

// The mean i of the intensity map moves the texel towards its grey level tinted by SamplerColor.
// White with i = 0.5 and a red tint gives 0.5 + 0.5 * red = (1.0, 0.5, 0.5). The output is opaque
// whatever the input alpha.
const char* kF112 = R"(#version 120
uniform sampler2D SamplerRGBA;
uniform sampler2D SamplerColor;
uniform sampler2D SamplerIntensity;
varying vec2 v_Texcoord;
void main() {
  vec3 it = texture2D(SamplerIntensity, v_Texcoord).rgb;
  float i = (it.r + it.g + it.b) / 3.0;
  vec4 c = texture2D(SamplerRGBA, v_Texcoord);
  float grey = dot(c.rgb * i, vec3(0.299, 0.587, 0.114));
  vec3 colour = texture2D(SamplerColor, v_Texcoord).rgb;
  gl_FragColor = vec4(c.rgb * (1.0 - i) + colour * grey, 1.0);
}
)";

// Colour look-up through a 512 x 512 table of 8 x 8 tiles of 64 x 64: blue picks the tile, red and green the place.
const char* kF120 = "#version 120\n" GLES_HEADER R"(uniform sampler2D SamplerRGBA;
uniform sampler2D SamplerColour;
uniform float u_intensity;
varying vec2 v_Texcoord;
vec2 tilePosition(float tile, vec4 c) {
  float row = floor(tile / 8.0);
  float column = tile - 8.0 * row;
  return vec2(column / 8.0 + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * c.r,
              row / 8.0 + 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * c.g);
}
void main() {
  vec4 c = texture2D(SamplerRGBA, v_Texcoord);
  float b = c.b * 63.0;
  vec4 m1 = texture2D(SamplerColour, tilePosition(floor(b), c));
  vec4 m2 = texture2D(SamplerColour, tilePosition(ceil(b), c));
  vec4 m = mix(m1, m2, fract(b));
  gl_FragColor = mix(c, vec4(m.rgb, c.a), u_intensity);
}
)";

// The map texel is read as a direction around 0.5 and normalised, so its xy never exceeds length 1
// and u_Intensity is the largest shift in cells. Alpha is taken from the shifted place too.
const char* kF121 = R"(#version 120
uniform sampler2D SamplerRGBA;
uniform sampler2D SamplerTwist;
uniform vec2 u_TexCell;
uniform float u_Intensity;
varying vec2 v_Texcoord;
void main() {
  vec4 t = texture2D(SamplerTwist, v_Texcoord);
  vec3 n = normalize(vec3(t.r - 0.5 + 0.002, t.g - 0.5 - 0.03, t.b - 0.5));
  gl_FragColor = texture2D(SamplerRGBA, v_Texcoord + u_Intensity * n.xy * u_TexCell);
}
)";

// The map mean is compared with u_SepaRate: equal means no shift, and brighter and darker areas
// move in opposite directions. Mean 0.75 against 0.5 gives k = 0.5, so a u_HoriRate of 4 shifts
// the read by 2 cells.
const char* kF122 = R"(#version 120
uniform sampler2D SamplerRGBA;
uniform sampler2D SamplerIncise;
uniform vec2 u_TexCell;
uniform float u_SepaRate;
uniform float u_HoriRate;
uniform float u_VertRate;
varying vec2 v_Texcoord;
void main() {
  vec3 m = texture2D(SamplerIncise, v_Texcoord).rgb;
  float k = 2.0 * ((m.r + m.g + m.b) / 3.0 - u_SepaRate);
  gl_FragColor = texture2D(SamplerRGBA, vec2(v_Texcoord.x + u_TexCell.x * u_HoriRate * k,
                                             v_Texcoord.y + u_TexCell.y * u_VertRate * k));
}
)";

}  // namespace

// The case numbers are the VxProgramId values. The strings are literals, so callers must not free
// them.
const char* vxbuiltin_vertex_source(int id) {
  switch (id) {
    case 1: return kV1;
    case 2: case 3: case 4: return kV2;
    // The roll axis is the perpendicular bisector of u_TPosStart and u_TPosEnd, and vertices on
    // the start side move. With radius 0.1 half the circumference is 0.314, so a vertex 0.5 from
    // the axis ends 0.186 beyond it at z = 0.2. Bending happens per vertex, so the mesh needs fine
    // divisions, and it should lie at z = 0 to meet the roll without a step.
    case 5: return kV5;
    case 51: return kV4;
    // The projection uniform is u_Project here and in kV4, u_ProjMat in kV1 and kV2, and
    // u_ProjtMat in kV5. Callers must look up the exact spelling, as any other name yields
    // location -1.
    case 101: case 102: case 103: case 104: case 105: case 110: case 111: case 112: case 121: case 122: return kV3;
    case 120: return kV3Header;
    default: return nullptr;
  }
}

// Each stage here must read the varying that its partner above writes: v_Texcoord, v_Position for
// 51 or v_TexInImage for 5. A new id needs a case in both switches, since createProgram returns
// null if either is missing.
const char* vxbuiltin_fragment_source(int id) {
  switch (id) {
    case 1: return kF1;
    case 2: return kF2;
    case 3: return kF3;
    case 4: return kF4;
    case 5: return kF5;
    case 51: return kF51;
    case 101: return kF101;
    case 102: return kF102;
    case 103: return kF103;
    case 104: return kF104;
    case 105: return kF105;
    case 110: return kF110;
    case 111: return kF111;
    case 112: return kF112;
    // Blue 0.5 becomes 31.5, so tiles 31 (row 3, column 7) and 32 (row 4, column 0) are mixed half
    // and half. Red and green run from texel 0.5 to 63.5 of a tile, which keeps linear filtering
    // from picking up the neighbouring tile.
    case 120: return kF120;
    case 121: return kF121;
    case 122: return kF122;
    default: return nullptr;
  }
}

}  // namespace ky2d
