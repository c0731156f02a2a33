#include "Lumarch/UserInterface/Metadata/KyExifDisplay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "Lumarch/Components/Image/KyMetadataModel.h"

namespace {

constexpr const char* kNoValue = "-";

std::string tagName(const std::string& key) {
  const auto dot = key.rfind('.');
  return dot == std::string::npos ? key : key.substr(dot + 1);
}

// The components of the plain text: numbers, or rationals "n/d" (a zero denominator gives nothing).
std::vector<std::optional<double>> components(const std::string& text) {
  std::vector<std::optional<double>> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    const auto slash = word.find('/');
    char* end = nullptr;
    if (slash == std::string::npos) {
      const double v = std::strtod(word.c_str(), &end);
      out.push_back(end != word.c_str() && *end == '\0' ? std::optional<double>(v) : std::nullopt);
      continue;
    }
    const std::string n = word.substr(0, slash), d = word.substr(slash + 1);
    const double num = std::strtod(n.c_str(), &end);
    const bool numOk = end != n.c_str() && *end == '\0';
    const double den = std::strtod(d.c_str(), &end);
    const bool denOk = end != d.c_str() && *end == '\0';
    out.push_back(numOk && denOk && den != 0 ? std::optional<double>(num / den) : std::nullopt);
  }
  return out;
}

std::optional<double> first(const std::string& text) {
  const auto c = components(text);
  return c.empty() ? std::nullopt : c.front();
}

// A decimal with at most `digits` significant digits and no trailing zeros.
std::string decimal(double v, int digits = 3) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

std::string exposureTime(const std::string& text) {
  const auto slash = text.find('/');
  if (slash != std::string::npos && text.find(' ') == std::string::npos) {
    const long num = std::atol(text.substr(0, slash).c_str());
    const long den = std::atol(text.substr(slash + 1).c_str());
    if (num > 0 && den > num && den % num == 0) return "1/" + std::to_string(den / num) + " s";
  }
  const auto v = first(text);
  if (!v || *v <= 0) return text;
  if (*v < 1) return "1/" + std::to_string(std::lround(1 / *v)) + " s";
  return decimal(*v) + " s";
}

std::string exposureBias(double v) {
  if (std::fabs(v) < 0.005) return "0 EV";
  char text[40];
  std::snprintf(text, sizeof text, "%+.1f EV", v);
  return text;
}

// Four digit characters as Exiv2 writes an undefined value ("48 50 51 48" is "0230"): "2.30".
std::string version(const std::string& text) {
  std::string digits;
  std::istringstream in(text);
  int byte = 0;
  while (in >> byte) digits += static_cast<char>(byte);
  if (digits.size() != 4) return text;
  for (char c : digits)
    if (c < '0' || c > '9') return text;
  const int major = (digits[0] - '0') * 10 + (digits[1] - '0');
  return std::to_string(major) + "." + digits.substr(2);
}

std::string flash(long v) {
  if (v & 0x20) return "无闪光灯";
  std::string text = (v & 0x1) ? "已闪光" : "未闪光";
  switch ((v >> 3) & 0x3) {
    case 1: text += "，强制闪光"; break;
    case 2: text += "，强制不闪光"; break;
    case 3: text += "，自动模式"; break;
    default: break;
  }
  if (v & 0x40) text += "，防红眼";
  return text;
}

const std::map<long, const char*>* codeNames(const std::string& tag) {
  static const std::map<std::string, std::map<long, const char*>> tables = {
      {"MeteringMode",
       {{0, "未知"}, {1, "平均测光"}, {2, "中央重点平均测光"}, {3, "点测光"}, {4, "多点测光"}, {5, "评价测光"},
        {6, "局部测光"}, {255, "其他"}}},
      {"ExposureProgram",
       {{0, "未定义"}, {1, "手动"}, {2, "程序自动"}, {3, "光圈优先"}, {4, "快门优先"}, {5, "创意程序"},
        {6, "运动程序"}, {7, "人像模式"}, {8, "风景模式"}}},
      {"ColorSpace", {{1, "sRGB"}, {2, "Adobe RGB"}, {65535, "未校准"}}},
      {"WhiteBalance", {{0, "自动"}, {1, "手动"}}},
      {"ExposureMode", {{0, "自动曝光"}, {1, "手动曝光"}, {2, "自动包围曝光"}}},
      {"SceneCaptureType", {{0, "标准"}, {1, "风景"}, {2, "人像"}, {3, "夜景"}}},
      {"LightSource",
       {{0, "未知"}, {1, "日光"}, {2, "荧光灯"}, {3, "白炽灯"}, {4, "闪光灯"}, {9, "晴天"}, {10, "阴天"},
        {11, "阴影"}, {255, "其他"}}},
      {"SensingMethod", {{1, "未定义"}, {2, "单芯片彩色区域传感器"}, {3, "双芯片彩色区域传感器"}, {7, "三线性传感器"}}},
      {"Contrast", {{0, "标准"}, {1, "低"}, {2, "高"}}},
      {"Saturation", {{0, "标准"}, {1, "低"}, {2, "高"}}},
      {"Sharpness", {{0, "标准"}, {1, "柔和"}, {2, "锐利"}}},
      {"GainControl", {{0, "无"}, {1, "低增益提高"}, {2, "高增益提高"}, {3, "低增益降低"}, {4, "高增益降低"}}},
      {"CustomRendered", {{0, "标准处理"}, {1, "自定义处理"}}},
      {"SubjectDistanceRange", {{0, "未知"}, {1, "微距"}, {2, "近景"}, {3, "远景"}}},
      {"FocalPlaneResolutionUnit", {{1, "无"}, {2, "英寸"}, {3, "厘米"}}},
      {"FileSource", {{3, "数码相机"}}},
      {"SceneType", {{1, "直接拍摄"}}},
  };
  const auto it = tables.find(tag);
  return it == tables.end() ? nullptr : &it->second;
}

}  // namespace

namespace KyExifDisplay {

std::string valueText(const std::string& key, const platform::Value& record) {
  if (!record.isDictionary()) return kNoValue;
  const std::string* textPtr = record.valueForKey(KyMetadataModel::kString).asString();
  if (textPtr == nullptr) return kNoValue;
  const std::string& text = *textPtr;
  const std::string tag = tagName(key);
  const auto value = first(text);
  if (tag == "FNumber" || tag == "ApertureValue" || tag == "MaxApertureValue") {
    if (!value) return text;
    // The APEX aperture values are log2 of the f-number squared.
    const double f = tag == "FNumber" ? *value : std::pow(2.0, *value / 2);
    return "f/" + decimal(f, 2);
  }
  if (tag == "ExposureTime") return exposureTime(text);
  if (tag == "ShutterSpeedValue") {
    if (!value) return text;
    const double seconds = std::pow(2.0, -*value);
    return seconds < 1 ? "1/" + std::to_string(std::lround(1 / seconds)) + " s" : decimal(seconds) + " s";
  }
  if (tag == "FocalLength" || tag == "FocalLengthIn35mmFilm") return value ? decimal(*value) + " mm" : text;
  if (tag == "ISOSpeedRatings" || tag == "ISOSpeed" || tag == "RecommendedExposureIndex")
    return value ? "ISO " + decimal(*value, 6) : text;
  if (tag == "ExposureBiasValue") return value ? exposureBias(*value) : text;
  if (tag == "SubjectDistance") return value ? decimal(*value) + " m" : text;
  if (tag == "DigitalZoomRatio") return value ? decimal(*value) + "×" : text;
  if (tag == "ExifVersion" || tag == "FlashpixVersion" || tag == "InteroperabilityVersion") return version(text);
  if (tag == "Flash") return value ? flash(std::lround(*value)) : text;
  if (tag == "ComponentsConfiguration") {
    static const char* kNames[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
    std::string out;
    for (const auto& c : components(text))
      if (c && *c >= 1 && *c <= 6) out += kNames[static_cast<int>(*c)];
    return out.empty() ? text : out;
  }
  if (tag == "LensSpecification") {
    const auto c = components(text);
    if (c.size() == 4 && c[0] && c[1]) {
      std::string out = decimal(*c[0]) + (*c[1] != *c[0] ? "-" + decimal(*c[1]) : "") + " mm";
      if (c[2] && *c[2] > 0) out += " f/" + decimal(*c[2], 2) + (c[3] && *c[3] != *c[2] ? "-" + decimal(*c[3], 2) : "");
      return out;
    }
    return text;
  }
  if (tag == "DateTimeOriginal" || tag == "DateTimeDigitized" || tag == "DateTime") {
    // "2014:09:19 10:20:30" with dashes in the date.
    if (text.size() >= 10 && text[4] == ':' && text[7] == ':') return text.substr(0, 4) + "-" + text.substr(5, 2) + "-" + text.substr(8);
    return text;
  }
  if (const auto* names = codeNames(tag)) {
    if (!value) return text;
    const auto it = names->find(std::lround(*value));
    return it != names->end() ? it->second : text;
  }
  // Other rationals read as decimals.
  if (text.find('/') != std::string::npos) {
    std::string out;
    for (const auto& c : components(text)) {
      if (!c) return text;
      out += (out.empty() ? "" : " ") + decimal(*c, 6);
    }
    return out;
  }
  return text;
}

std::string labelText(const std::string& key, const platform::Value& record) {
  static const std::map<std::string, const char*> kLabels = {
      {"ExposureTime", "曝光时间"},
      {"FNumber", "光圈数"},
      {"ExposureProgram", "曝光程序"},
      {"SpectralSensitivity", "光谱灵敏度"},
      {"ISOSpeedRatings", "ISO 感光度"},
      {"SensitivityType", "感光度类型"},
      {"RecommendedExposureIndex", "推荐曝光指数"},
      {"ExifVersion", "Exif 版本"},
      {"DateTimeOriginal", "拍摄时间"},
      {"DateTimeDigitized", "数字化时间"},
      {"OffsetTime", "时区"},
      {"OffsetTimeOriginal", "拍摄时区"},
      {"OffsetTimeDigitized", "数字化时区"},
      {"ComponentsConfiguration", "像素构成"},
      {"CompressedBitsPerPixel", "压缩位深"},
      {"ShutterSpeedValue", "快门速度值"},
      {"ApertureValue", "光圈值"},
      {"BrightnessValue", "亮度值"},
      {"ExposureBiasValue", "曝光补偿"},
      {"MaxApertureValue", "最大光圈"},
      {"SubjectDistance", "对焦距离"},
      {"MeteringMode", "测光模式"},
      {"LightSource", "光源"},
      {"Flash", "闪光灯"},
      {"FocalLength", "焦距"},
      {"SubjectArea", "主体区域"},
      {"UserComment", "用户注释"},
      {"SubSecTime", "亚秒时间"},
      {"SubSecTimeOriginal", "拍摄时间亚秒"},
      {"SubSecTimeDigitized", "数字化时间亚秒"},
      {"FlashpixVersion", "FlashPix 版本"},
      {"ColorSpace", "颜色空间"},
      {"PixelXDimension", "图像宽度"},
      {"PixelYDimension", "图像高度"},
      {"InteroperabilityTag", "互操作性信息"},
      {"FocalPlaneXResolution", "焦平面水平分辨率"},
      {"FocalPlaneYResolution", "焦平面垂直分辨率"},
      {"FocalPlaneResolutionUnit", "焦平面分辨率单位"},
      {"SensingMethod", "感光方式"},
      {"FileSource", "文件来源"},
      {"SceneType", "场景类型"},
      {"CustomRendered", "图像处理"},
      {"ExposureMode", "曝光模式"},
      {"WhiteBalance", "白平衡"},
      {"DigitalZoomRatio", "数码变焦比"},
      {"FocalLengthIn35mmFilm", "35 毫米等效焦距"},
      {"SceneCaptureType", "场景拍摄类型"},
      {"GainControl", "增益控制"},
      {"Contrast", "对比度"},
      {"Saturation", "饱和度"},
      {"Sharpness", "锐度"},
      {"SubjectDistanceRange", "对焦距离范围"},
      {"ImageUniqueID", "图像唯一标识"},
      {"CameraOwnerName", "相机所有者"},
      {"BodySerialNumber", "机身序列号"},
      {"LensSpecification", "镜头规格"},
      {"LensMake", "镜头制造商"},
      {"LensModel", "镜头型号"},
      {"LensSerialNumber", "镜头序列号"},
      {"Gamma", "伽马值"},
  };
  const auto it = kLabels.find(tagName(key));
  if (it != kLabels.end()) return it->second;
  return record.isDictionary() ? record.valueForKey(KyMetadataModel::kLabel).stringValue() : std::string();
}

}  // namespace KyExifDisplay
