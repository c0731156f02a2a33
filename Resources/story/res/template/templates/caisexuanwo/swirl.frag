#version 120
uniform sampler2D SamplerRGBA;
uniform sampler2D SamplerVarious;
uniform vec2 u_TexCell;
uniform float u_Intensity;
varying vec2 v_Texcoord;
void main() {
  vec2 p = v_Texcoord - vec2(0.5);
  float r = length(p);
  float a = u_Intensity * 3.0 * max(0.0, 0.6 - r);
  vec2 q = vec2(p.x * cos(a) - p.y * sin(a), p.x * sin(a) + p.y * cos(a)) + vec2(0.5);
  vec4 c = texture2D(SamplerRGBA, clamp(q, 0.0, 1.0));
  vec4 tint = texture2D(SamplerVarious, v_Texcoord);
  gl_FragColor = vec4(mix(c.rgb, c.rgb * tint.rgb * 1.4, 0.25 * u_Intensity), c.a);
}
