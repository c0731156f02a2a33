// storyassets: makes the program's story resources (Resources/story): the five built-in story templates with their
// pictures, icons, filter images, covers and music; the colour tables with their list; the slide show's background
// music. Everything is our own: pictures are drawn here, music is composed and synthesised here, the icons are
// frames the story engine renders. Run by hand (outputs are committed):
//   build-asan/bin/storyassets Resources/story
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationBridge.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/ShaderTrust.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Base.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "platform/gl/GlContext.h"
#include "tools/storyassets/Media.h"
#include "tools/storyassets/Synth.h"

namespace fs = std::filesystem;
using storyassets::Picture;

namespace {

constexpr int kRate = 44100;

std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

void hsv(double h, double s, double v, double out[3]) {
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  out[0] = (r + m) * 255;
  out[1] = (g + m) * 255;
  out[2] = (b + m) * 255;
}

// A landscape: a sky in the seed's hue, a sun, three ranges of hills and a lake.
Picture landscape(int w, int h, std::uint32_t seed) {
  std::mt19937 random(seed);
  Picture p(w, h);
  const double hue = random() % 360;
  const double sunX = (0.2 + 0.6 * (random() % 100) / 100.0) * w, sunY = (0.15 + 0.2 * (random() % 100) / 100.0) * h;
  double phase[3], freq[3];
  for (int i = 0; i < 3; ++i) {
    phase[i] = (random() % 628) / 100.0;
    freq[i] = 1.5 + (random() % 300) / 100.0;
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double c[3];
      const double t = static_cast<double>(y) / h;
      hsv(std::fmod(hue + 30 * t, 360), 0.45 + 0.3 * t, 0.95 - 0.25 * t, c);
      const double d = std::hypot(x - sunX, y - sunY) / (0.08 * w);
      if (d < 1.0) {
        c[0] = 255, c[1] = 240, c[2] = 200;
      } else {
        const double glow = std::exp(-(d - 1) * 0.8) * 0.5;
        for (double& v : c) v = v + (255 - v) * glow;
      }
      for (int layer = 0; layer < 3; ++layer) {
        const double base = (0.55 + 0.12 * layer) * h;
        const double ridge = base - 0.08 * h * std::sin(freq[layer] * x / w * 6.283 + phase[layer]) -
                             0.03 * h * std::sin(freq[layer] * 3.1 * x / w * 6.283 + phase[layer] * 2);
        if (y > ridge) {
          double hill[3];
          hsv(std::fmod(hue + 120 + 25 * layer, 360), 0.5, 0.55 - 0.13 * layer, hill);
          for (int k = 0; k < 3; ++k) c[k] = hill[k];
        }
      }
      if (y > 0.88 * h) {
        const double ripple = 0.5 + 0.5 * std::sin(y * 0.9 + std::sin(x * 0.05) * 2);
        for (double& v : c) v = v * (0.75 + 0.15 * ripple);
      }
      auto* px = p.at(x, y);
      px[0] = clampByte(c[0]), px[1] = clampByte(c[1]), px[2] = clampByte(c[2]), px[3] = 255;
    }
  }
  return p;
}

// A soft paper texture of the given tint.
Picture paper(int w, int h, double r, double g, double b, std::uint32_t seed) {
  std::mt19937 random(seed);
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Signed: the generator's values are unsigned, and "% 21 - 10" on them wraps to huge numbers below 10.
      const int speck = static_cast<int>(random() % 21) - 10;
      const double grain = speck * 0.6 + 6 * std::sin(x * 0.013 + y * 0.007);
      auto* px = p.at(x, y);
      px[0] = clampByte(r + grain), px[1] = clampByte(g + grain), px[2] = clampByte(b + grain), px[3] = 255;
    }
  }
  return p;
}

// A frame: transparent in the middle, darkening to the edges, with a thin light rule inside.
Picture vignette(int w, int h, int rule) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
      const double d = std::sqrt(dx * dx * 0.8 + dy * dy * 0.8);
      double alpha = std::clamp((d - 0.75) * 1.6, 0.0, 0.75) * 255;
      std::uint8_t level = 0;
      const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
      if (rule > 0 && (edge == rule || edge == rule + 1)) {
        alpha = 200;
        level = 245;
      }
      auto* px = p.at(x, y);
      px[0] = px[1] = px[2] = level;
      px[3] = clampByte(alpha);
    }
  }
  return p;
}

// A colour table of the render core's layout (8 x 8 tiles of 64 x 64: blue picks the tile, red and green the
// place), through `look`.
Picture colourTable(const std::function<void(double, double, double, double[3])>& look) {
  Picture p(512, 512);
  for (int tile = 0; tile < 64; ++tile) {
    const int tx = tile % 8, ty = tile / 8;
    for (int gy = 0; gy < 64; ++gy) {
      for (int rx = 0; rx < 64; ++rx) {
        double out[3];
        look(rx / 63.0, gy / 63.0, tile / 63.0, out);
        auto* px = p.at(tx * 64 + rx, ty * 64 + gy);
        px[0] = clampByte(out[0] * 255), px[1] = clampByte(out[1] * 255), px[2] = clampByte(out[2] * 255);
        px[3] = 255;
      }
    }
  }
  return p;
}

const std::map<std::string, std::function<void(double, double, double, double[3])>>& looks() {
  static const std::map<std::string, std::function<void(double, double, double, double[3])>> table{
      {"identity", [](double r, double g, double b, double o[3]) { o[0] = r, o[1] = g, o[2] = b; }},
      {"warm",
       [](double r, double g, double b, double o[3]) {
         o[0] = std::pow(r, 0.85) * 1.02, o[1] = std::pow(g, 0.95), o[2] = std::pow(b, 1.15) * 0.9;
       }},
      {"cool",
       [](double r, double g, double b, double o[3]) {
         o[0] = std::pow(r, 1.12) * 0.92, o[1] = std::pow(g, 1.0), o[2] = std::pow(b, 0.85) * 1.04;
       }},
      {"mono",
       [](double r, double g, double b, double o[3]) {
         const double y = 0.299 * r + 0.587 * g + 0.114 * b;
         const double s = y * y * (3 - 2 * y);  // a little more contrast
         o[0] = s * 1.02, o[1] = s, o[2] = s * 0.96;
       }},
      {"faded",
       [](double r, double g, double b, double o[3]) {
         const double y = 0.299 * r + 0.587 * g + 0.114 * b;
         for (int k = 0; k < 3; ++k) {
           const double c = k == 0 ? r : k == 1 ? g : b;
           o[k] = 0.08 + 0.84 * (y + (c - y) * 0.6);
         }
       }},
  };
  return table;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool png(const fs::path& path, const Picture& picture) {
  fs::create_directories(path.parent_path());
  if (storyassets::writePng(path.string(), picture)) return true;
  std::cerr << "cannot write " << path << "\n";
  return false;
}

// ---- template text ------------------------------------------------------------------------------------------------

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

struct Frame {
  double time, alpha = 1, scale = 1, x = 0, y = 0, rotate = 0;
  int easing = 3;
};

std::string frames(const std::vector<Frame>& list) {
  std::string out = R"({"type":"element_animation","key_frames":[)";
  for (size_t i = 0; i < list.size(); ++i) {
    const Frame& f = list[i];
    out += (i ? "," : "") + std::string(R"({"type":"key_frame","time":)") + num(f.time) + R"(,"alpha":)" +
           num(f.alpha) + R"(,"scale0":)" + num(f.scale) + R"(,"scale1":)" + num(f.scale) + R"(,"move0":)" +
           num(f.x) + R"(,"move1":)" + num(f.y) + R"(,"rotate2":)" + num(f.rotate) + R"(,"interpolator":)" +
           std::to_string(f.easing) + "}";
  }
  return out + "]}";
}

// Fades in, drifts from one framing to another and fades out over `d` seconds.
std::string drift(double d, double s0, double s1, double x0, double x1, double y0 = 0, double y1 = 0) {
  return frames({{0, 0, s0, x0, y0}, {0.7, 1, s0 + (s1 - s0) * 0.7 / d, x0 + (x1 - x0) * 0.7 / d, y0},
                 {d - 0.7, 1, s1 - (s1 - s0) * 0.7 / d, x1 - (x1 - x0) * 0.7 / d, y1}, {d, 0, s1, x1, y1}});
}

std::string photo(int image, int w, int h, const std::string& animation, int z = 1, bool full = true) {
  return R"({"type":"dynamic_view","image":)" + std::to_string(image) + R"(,"width":)" + std::to_string(w) +
         R"(,"height":)" + std::to_string(h) + R"(,"draw_mode":2,"zorder":)" + std::to_string(z) +
         (full ? R"(,"full_enable":true)" : R"(,"clip_enable":true)") + R"(,"animation":)" + animation + "}";
}

std::string text(const std::string& words, int w, int h, double size, const std::string& animation, int z = 5,
                 const char* colour = "#ffffffff", bool bold = false) {
  return R"({"type":"text_view","text":")" + words + R"(","width":)" + std::to_string(w) + R"(,"height":)" +
         std::to_string(h) + R"(,"text_size":)" + num(size) + R"(,"text_color":")" + colour +
         R"(","text_bold":)" + (bold ? "true" : "false") + R"(,"zorder":)" + std::to_string(z) +
         R"(,"animation":)" + animation + "}";
}

std::string picture(const std::string& file, int w, int h, const std::string& animation, int z = 0) {
  return R"({"type":"static_view","image":")" + file + R"(","width":)" + std::to_string(w) + R"(,"height":)" +
         std::to_string(h) + R"(,"draw_mode":2,"zorder":)" + std::to_string(z) +
         (animation.empty() ? "" : R"(,"animation":)" + animation) + "}";
}

std::string scene(int images, double offset, const std::vector<std::string>& views, bool lesser = false) {
  std::string out = R"({"type":"scene","images":)" + std::to_string(images) + R"(,"offset":)" + num(offset) +
                    (lesser ? R"(,"lesser":true)" : "") + R"(,"images_views":[)";
  for (size_t i = 0; i < views.size(); ++i) out += (i ? "," : "") + views[i];
  return out + "]}";
}

std::string group(int images, const std::vector<std::string>& scenes) {
  std::string out = R"({"type":"scene_group","images":)" + std::to_string(images) + R"(,"scenes":[)";
  for (size_t i = 0; i < scenes.size(); ++i) out += (i ? "," : "") + scenes[i];
  return out + "]}";
}

const std::string kDate = "${time-y0}${time-y1}${time-y2}${time-y3} . ${time-M0}${time-M1} . ${time-d0}${time-d1}";

std::string root(const char* type, const char* name, int w, int h, const std::string& body) {
  return std::string(R"({"type":")") + type + R"(","name":")" + name + R"(","anim_width":)" + std::to_string(w) +
         R"(,"anim_height":)" + std::to_string(h) + R"(,"framerate":30,"expanding":true,)" + body + "}";
}

std::string titleScene(int w, int h, const std::string& background, double d) {
  return scene(1, 0, {picture(background, -1, -1, frames({{0, 1}, {d, 1}})),
                      photo(0, w * 7 / 10, h * 6 / 10, drift(d, 1.0, 1.06, 0, 0, h * 0.08, h * 0.08)),
                      text("${title}", w * 9 / 10, h / 9, h / 13.0, drift(d, 1, 1, 0, 0, -h * 0.32, -h * 0.32), 5,
                           "#ffffffff", true),
                      text(kDate, w * 9 / 10, h / 16, h / 28.0, drift(d, 1, 1, 0, 0, -h * 0.41, -h * 0.41))});
}

std::string endScene(int w, int h, double d) {
  return scene(1, -0.8, {photo(0, -1, -1, drift(d, 1.1, 1.0, 0, 0)),
                         text("${words}", w * 9 / 10, h / 10, h / 18.0, drift(d, 1, 1, 0, 0, -h * 0.22, -h * 0.22)),
                         text("${user}", w * 9 / 10, h / 12, h / 22.0, drift(d, 1, 1, 0, 0, -h * 0.33, -h * 0.33))});
}

std::string cover(const char* frame) {
  return R"({"type":"scene","images_views":[)" + picture(frame, -1, -1, "") + "]}";
}

struct Style {
  const char* id;
  const char* word;
  const char* name;
  int width, height;
  std::uint32_t musicSeed;
  double musicSeconds;
  const char* look;
  std::string json;
  std::map<std::string, Picture> pictures;
  std::map<std::string, std::string> texts;
};

std::vector<Style> styles() {
  std::vector<Style> out;
  {
    Style s{"1", "original", "原片", 1080, 1440, 11, 60, "identity", "", {}, {}};
    s.json = root("template2", "原片", 1080, 1440,
                  R"("anim_duration":15,
      "fade_in_start":{"type":"key_frame","time":0,"alpha":0,"scale0":1.04,"scale1":1.04},
      "fade_in_end":{"type":"key_frame","time":1,"interpolator":2},
      "fade_out_start":{"type":"key_frame","time":4},
      "fade_out_end":{"type":"key_frame","time":5,"alpha":0,"scale0":0.98,"scale1":0.98})");
    out.push_back(std::move(s));
  }
  {
    const int w = 1280, h = 720;
    Style s{"1401", "guangyingushi", "光阴故事", w, h, 23, 75, "warm", "", {}, {}};
    const std::string primary =
        scene(1, -0.8, {photo(0, -1, -1, drift(4.5, 1.0, 1.12, -30, 30))}) + "," +
        scene(2, -0.8, {photo(0, w / 2 - 20, h - 80, drift(4.5, 1, 1, -w * 0.75, -w / 4.0)),
                        photo(1, w / 2 - 20, h - 80, drift(4.5, 1, 1, w * 0.75, w / 4.0))}) + "," +
        scene(3, -0.8, {photo(0, w / 3 - 16, h - 120, drift(5, 1, 1, -w / 3.0, -w / 3.0, h, 0)),
                        photo(1, w / 3 - 16, h - 120, drift(5, 1, 1, 0, 0, -h, 0)),
                        photo(2, w / 3 - 16, h - 120, drift(5, 1, 1, w / 3.0, w / 3.0, h, 0))});
    s.json = root("template4", "光阴故事", w, h,
                  R"("prefix_anim":)" + titleScene(w, h, "title_bg.png", 4.5) + R"(,"primary_anims":[)" + primary +
                      R"(],"suffix_anim":)" + endScene(w, h, 5) + R"(,"cover_anim":)" + cover("frame.png"));
    s.pictures["title_bg.png"] = paper(640, 360, 70, 52, 40, 5);
    s.pictures["frame.png"] = vignette(640, 360, 12);
    out.push_back(std::move(s));
  }
  {
    const int w = 1080, h = 1440;
    Style s{"1408", "zhaopiansizhi", "记忆扉页", w, h, 37, 80, "faded", "", {}, {}};
    // A page that lies flat (its roll line beyond the right edge), then rolls away from the right edge.
    const std::string roll = R"({"type":"roller_effect","back_image":"paper.png","roller_height":120,
        "animation":{"type":"roller_animation","key_frames":[
          {"type":"roller_frame","time":0,"roller_start0":2000,"roller_start1":0,"roller_stop0":1960,"roller_stop1":0},
          {"type":"roller_frame","time":3.2,"roller_start0":600,"roller_start1":0,"roller_stop0":560,"roller_stop1":0},
          {"type":"roller_frame","time":5,"roller_start0":-640,"roller_start1":-120,"roller_stop0":-680,"roller_stop1":-126}]}})";
    const std::string page = R"({"type":"roller_view","image":0,"width":-1,"hslice":24,"vslice":32,"draw_mode":2,
        "zorder":2,"roller":)" + roll + R"(,"animation":)" + frames({{0, 0}, {0.5, 1}, {4.6, 1}, {5, 0}}) + "}";
    const std::string pair = scene(2, -0.6, {picture("paper.png", -1, -1, frames({{0, 1}, {5, 1}})),
                                             photo(0, w - 160, h / 2 - 80, drift(5, 1, 1.04, 0, 0, h / 4.0, h / 4.0)),
                                             photo(1, w - 160, h / 2 - 80, drift(5, 1.04, 1, 0, 0, -h / 4.0, -h / 4.0))});
    s.json = root("template6", "记忆扉页", w, h,
                  R"("prefix_anim":)" + group(1, {titleScene(w, h, "paper.png", 4.5)}) + R"(,"primary_anims":[)" +
                      group(1, {scene(1, -0.6, {page})}) + "," + group(2, {pair}) + R"(],"suffix_anim":)" +
                      group(1, {endScene(w, h, 5)}) + R"(,"cover_anim":)" + cover("frame.png"));
    s.pictures["paper.png"] = paper(540, 720, 236, 226, 204, 9);
    s.pictures["frame.png"] = vignette(540, 720, 14);
    out.push_back(std::move(s));
  }
  {
    const int w = 1280, h = 720;
    Style s{"1405", "langhuaduoduo", "浪花朵朵", w, h, 53, 70, "cool", "", {}, {}};
    const std::string waves = R"({"type":"twist_effect","twist_intensity":60,"twist_ripple":{"sources":[
        {"x":-300,"y":120,"length":90,"depth":1,"speed":160},{"x":260,"y":-80,"length":70,"depth":0.8,"speed":140},
        {"x":0,"y":0,"length":120,"depth":0.6,"speed":200}]},
        "animation":{"type":"twist_animation","key_frames":[{"type":"twist_frame","time":0,"twist_intensity":80},
        {"type":"twist_frame","time":4.5,"twist_intensity":0}]}})";
    const std::string rippled = R"({"type":"twist_view","image":0,"width":-1,"draw_mode":2,"zorder":1,"twist":)" +
                                waves + R"(,"animation":)" + drift(4.5, 1.02, 1.08, 0, 0) + "}";
    const std::string primary =
        scene(1, -0.8, {rippled}) + "," +
        scene(2, -0.8, {photo(0, w / 2 - 24, h - 100, drift(4.5, 1.08, 1, 0, -w / 4.0)),
                        photo(1, w / 2 - 24, h - 100, drift(4.5, 1.08, 1, 0, w / 4.0))}) + "," +
        scene(1, -0.8, {photo(0, -1, -1, drift(4, 1, 1.1, 0, 0))}, true);
    s.json = root("template5", "浪花朵朵", w, h,
                  R"("prefix_anim":)" + titleScene(w, h, "sea.png", 4.5) + R"(,"primary_anims":[)" + primary +
                      R"(],"suffix_anim":)" + endScene(w, h, 5) + R"(,"cover_anim":)" + cover("frame.png"));
    s.pictures["sea.png"] = paper(640, 360, 40, 90, 130, 13);
    s.pictures["frame.png"] = vignette(640, 360, 0);
    out.push_back(std::move(s));
  }
  {
    const int w = 1080, h = 1440;
    Style s{"1404", "caisexuanwo", "彩色旋涡", w, h, 71, 65, "warm", "", {}, {}};
    // The one shader: a swirl around the centre whose strength follows the intensity, tinted by the second picture.
    s.texts["swirl.frag"] = R"(#version 120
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
)";
    const std::string swirl = R"({"type":"various_view","image":0,"width":-1,"draw_mode":2,"zorder":1,
        "various":{"type":"various_effect","various_file":"colours.png","various_shader":"swirl.frag",
        "various_intensity":1,"animation":{"type":"various_animation","key_frames":[
        {"type":"various_frame","time":0,"various_intensity":1},{"type":"various_frame","time":4.5,"various_intensity":0}]}},
        "animation":)" + drift(4.5, 1.1, 1.0, 0, 0) + "}";
    const std::string twist = R"({"type":"twist_view","image":0,"width":-1,"draw_mode":2,"zorder":1,
        "twist":{"type":"twist_effect","twist_intensity":50,"twist_ripple":{"sources":[
        {"x":0,"y":0,"length":160,"depth":1,"speed":120}]}},"animation":)" + drift(4.5, 1, 1.06, 0, 0) + "}";
    const std::string primary =
        scene(1, -0.8, {swirl}) + "," + scene(1, -0.8, {twist}) + "," +
        scene(2, -0.8, {photo(0, w - 120, h / 2 - 60, drift(4.5, 1, 1, -w, 0, h / 4.0, h / 4.0)),
                        photo(1, w - 120, h / 2 - 60, drift(4.5, 1, 1, w, 0, -h / 4.0, -h / 4.0))});
    s.json = root("template3", "彩色旋涡", w, h,
                  R"("prefix_anim":)" + titleScene(w, h, "colours.png", 4.5) + R"(,"primary_anims":[)" + primary +
                      R"(],"suffix_anim":)" + endScene(w, h, 5) + R"(,"cover_anim":)" + cover("frame.png"));
    Picture colours(540, 720);
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 540; ++x) {
        double c[3];
        hsv(std::fmod(std::atan2(y - 360.0, x - 270.0) * 57.3 + 180 + std::hypot(x - 270.0, y - 360.0) * 0.3, 360),
            0.6, 0.9, c);
        auto* px = colours.at(x, y);
        px[0] = clampByte(c[0]), px[1] = clampByte(c[1]), px[2] = clampByte(c[2]), px[3] = 255;
      }
    }
    s.pictures["colours.png"] = colours;
    s.pictures["frame.png"] = vignette(540, 720, 0);
    out.push_back(std::move(s));
  }
  return out;
}

// Renders the style over the sample pictures, scaled to `width` pixels.
bool renderIcon(const fs::path& templateFile, const std::vector<std::string>& photos, int width, Picture& out) {
  std::vector<anim::StoryMediaRecord> records;
  for (const auto& path : photos) {
    anim::StoryMediaRecord record;
    record.key = path;
    records.push_back(record);
  }
  anim::CaptionTexts texts;
  texts.title = "Halcyra";
  texts.user = "Halcyra";
  texts.words = "Days to remember";
  texts.date = 1718000000;
  std::unique_ptr<anim::AnimationAlbum> album(anim::createAlbumWithStoryMedias(records, texts));
  std::string error;
  anim::Animation2Base* player =
      anim::createTemplateAnimation(templateFile.c_str(), album.get(), nullptr, 1, &error);
  if (!player) {
    std::cerr << templateFile << ": " << error << "\n";
    return false;
  }
  const int w = player->info()->width, h = player->info()->height;
  player->setOfflineMode(true);
  // The busiest of a few moments: the frame with the fewest dark pixels.
  std::vector<std::uint8_t> pixels, candidate(static_cast<size_t>(w) * h * 4);
  size_t fewestDark = SIZE_MAX;
  for (float at : {0.12f, 0.25f, 0.38f, 0.5f, 0.62f, 0.75f}) {
    player->seek(player->info()->duration * at);
    ky2d::VxCanvas1 canvas(w, h);
    canvas.bind();
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    int frames = 0;
    player->renderFrame(false, false, &frames);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, candidate.data());
    canvas.unbind();
    size_t dark = 0;
    for (size_t i = 0; i < candidate.size(); i += 4) dark += candidate[i] + candidate[i + 1] + candidate[i + 2] < 60;
    if (dark < fewestDark) {
      fewestDark = dark;
      pixels = candidate;
    }
  }
  anim::destroyTemplateAnimation(player);
  const int iw = width, ih = width * h / w;
  out = Picture(iw, ih);
  // Box filter, turning GL's bottom-up rows upright.
  for (int y = 0; y < ih; ++y) {
    for (int x = 0; x < iw; ++x) {
      double sum[3] = {0, 0, 0};
      int n = 0;
      for (int sy = y * h / ih; sy < (y + 1) * h / ih; ++sy) {
        for (int sx = x * w / iw; sx < (x + 1) * w / iw; ++sx) {
          const std::uint8_t* p = pixels.data() + (static_cast<size_t>(h - 1 - sy) * w + sx) * 4;
          for (int k = 0; k < 3; ++k) sum[k] += p[k];
          ++n;
        }
      }
      auto* px = out.at(x, y);
      for (int k = 0; k < 3; ++k) px[k] = clampByte(sum[k] / std::max(1, n));
      px[3] = 255;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: storyassets <Resources/story folder>\n";
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  const fs::path res = out / "res";
  bool ok = true;

  // Colour tables and their list ("-1": no filter).
  std::string list = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
	<dict><key>filterId</key><string>-1</string><key>name</key><string>None</string><key>fileName</key><string></string></dict>
)";
  const char* names[][2] = {{"identity", "Natural"}, {"warm", "Warm"}, {"cool", "Cool"}, {"mono", "Mono"},
                            {"faded", "Faded"}};
  int id = 1;
  for (const auto& [file, name] : names) {
    ok &= png(res / "filter" / (std::string(file) + ".png"), colourTable(looks().at(file)));
    list += "\t<dict><key>filterId</key><string>" + std::to_string(id++) + "</string><key>name</key><string>" +
            name + "</string><key>fileName</key><string>" + file + ".png</string></dict>\n";
  }
  list += "</array>\n</plist>\n";
  write(res / "data" / "OvraFilter.plist", list);

  // Sample pictures for the icons (not shipped).
  const fs::path samples = fs::temp_directory_path() / "storyassets-samples";
  fs::create_directories(samples);
  std::vector<std::string> photos;
  for (int i = 0; i < 10; ++i) {
    const fs::path path = samples / ("photo" + std::to_string(i) + ".png");
    ok &= png(path, i % 3 == 2 ? landscape(600, 800, 100 + i) : landscape(800, 600, 100 + i));
    photos.push_back(path.string());
  }

  // The GL context the icons are rendered in; the styles' own shaders are ours.
  auto context = platform::gl::eglContextProvider()->createSharedContext(nullptr);
  if (!context || !context->makeCurrent()) {
    std::cerr << "no GL context (LIBGL_ALWAYS_SOFTWARE=1 with Mesa is needed)\n";
    return 1;
  }
  anim::setShaderTrustPolicy(anim::trustFolders({res.string()}));

  for (const Style& style : styles()) {
    const fs::path folder = res / "template" / "templates" / style.word;
    write(folder / "template.json", style.json + "\n");
    for (const auto& [file, picture] : style.pictures) ok &= png(folder / file, picture);
    for (const auto& [file, text] : style.texts) write(folder / file, text);
    ok &= png(folder / "filter.png", colourTable(looks().at(style.look)));
    const storyassets::Stereo music = storyassets::compose(style.musicSeed, style.musicSeconds, kRate);
    std::string error;
    if (!storyassets::writeAudio((folder / "music.m4a").string(), music, kRate, false, 96000, &error)) {
      std::cerr << style.word << " music: " << error << "\n";
      ok = false;
    }
    Picture icon;
    if (renderIcon(folder / "template.json", photos, 320, icon)) {
      ok &= png(res / "template" / "icons" / (std::string(style.word) + ".png"), icon);
      ok &= png(folder / "cover_image.png", icon);
    } else {
      ok = false;
    }
    std::cout << style.id << " " << style.word << " done\n";
  }

  const storyassets::Stereo background = storyassets::compose(97, 90, kRate);
  std::string error;
  if (!storyassets::writeAudio((out / "background.mp3").string(), background, kRate, true, 128000, &error)) {
    std::cerr << "background music: " << error << "\n";
    ok = false;
  }
  fs::remove_all(samples);
  return ok ? 0 : 1;
}
