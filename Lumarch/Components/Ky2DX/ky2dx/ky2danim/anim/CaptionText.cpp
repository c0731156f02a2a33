#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/CaptionText.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"

namespace anim {

namespace {

const char* const kDigitSuffixes[14] = {"y0", "y1", "y2", "y3", "M0", "M1", "d0",
                                        "d1", "H0", "H1", "m0", "m1", "s0", "s1"};

// A date shorter than 14 characters gives empty digits where it has none.
void replaceDigits(std::string& text, const std::string& prefix, const std::string& digits) {
  for (int i = 0; i < 14; ++i) {
    const std::string digit = static_cast<size_t>(i) < digits.size() ? digits.substr(static_cast<size_t>(i), 1) : "";
    replaceAll(text, "${" + prefix + kDigitSuffixes[i] + "}", digit);
  }
}

// What no value filled ("${time-y0}" without a date, a list no template has) is left out: a viewer never reads
// the codes. Only placeholder-shaped tokens go; other braces in a caption stay.
void removeUnresolved(std::string& text) {
  constexpr size_t kMaxName = 64;
  size_t at = 0;
  while ((at = text.find("${", at)) != std::string::npos) {
    const size_t close = text.find('}', at + 2);
    if (close == std::string::npos) return;
    const size_t length = close - at - 2;
    bool name = length > 0 && length <= kMaxName;
    for (size_t i = at + 2; name && i < close; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      name = std::isalnum(c) || c == '-' || c == '_';
    }
    if (name) {
      text.erase(at, close - at + 1);
    } else {
      at += 2;
    }
  }
}

}  // namespace

size_t findText(const std::string& text, const std::string& what, size_t from) { return text.find(what, from); }

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

std::string expandCaptionText(const PropertyMap& properties, const RandomTexts& templateTexts,
                              const RandomTexts& sceneTexts, const char* source) {
  if (!source || !*source) return std::string();
  std::string text(source);
  for (const auto& [name, value] : properties) {
    const std::string placeholder = "${" + name + "}";
    if (text.find(placeholder) != std::string::npos) replaceAll(text, placeholder, value);
  }
  const size_t open = text.find("${random-");
  const size_t close = open == std::string::npos ? std::string::npos : text.find('}', open);
  if (open != std::string::npos && close != std::string::npos) {
    const std::string token = text.substr(open, close - open + 1);
    const std::string list = text.substr(open + 9, close - open - 9);
    for (const RandomTexts* lists : {&sceneTexts, &templateTexts}) {
      for (const auto& entry : *lists) {
        if (!entry || entry->name != list || entry->texts.empty()) continue;
        const size_t r = static_cast<size_t>(std::rand());
        replaceAll(text, token, entry->texts[r % entry->texts.size()]);
      }
    }
  }
  if (text.find("${time-") != std::string::npos) {
    auto time = properties.find("time");
    if (time != properties.end()) replaceDigits(text, "time-", time->second);
  }
  if (text.find("${now-") != std::string::npos) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char digits[32] = {0};
    if (localtime_r(&now, &local)) std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
    replaceDigits(text, "now-", digits);
  }
  removeUnresolved(text);
  return text;
}

void fillTimeVariables(PropertyMap& properties, std::uint64_t milliseconds) {
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return;
  static const struct {
    const char* name;
    const char* format;
  } kFormats[] = {
      {"time", "%Y%m%d%H%M%S"},       {"datetime", "%Y年%m月%d日%H时%M分%S秒"},
      {"timestamp", "%Y-%m-%d %H:%M:%S"}, {"longdate", "%Y年%m月%d日"},
      {"shortdate", "%Y-%m-%d"},      {"smalldate", "%m月%d日"},
      {"tinydate", "%m-%d"},          {"longtime", "%H时%M分%S秒"},
      {"shorttime", "%H:%M:%S"},      {"smalltime", "%H时%M分"},
      {"tinytime", "%H:%M"},          {"weekidx", "%w"},
  };
  for (const auto& f : kFormats) {
    char buffer[128] = {0};
    std::strftime(buffer, sizeof buffer, f.format, &local);
    properties[f.name] = buffer;
  }
  static const char* const kWeekdays[] = {"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  const std::string& index = properties["weekidx"];
  properties["weekday"] = index.size() == 1 && index[0] >= '0' && index[0] <= '6' ? kWeekdays[index[0] - '0'] : "";
}

}  // namespace anim
