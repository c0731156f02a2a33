#include "tools/modelconv/FaceApiWeights.h"

#include "tools/modelconv/Float16.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstring>

namespace modelconv {

namespace {

constexpr uint64_t kMaxElements = uint64_t{1} << 28;

bool parse(const std::string& manifest, rapidjson::Document* doc, std::string* error) {
  if (manifest.size() > kMaxManifestBytes) {
    *error = "manifest too large";
    return false;
  }
  doc->Parse(manifest.c_str(), manifest.size());
  if (doc->HasParseError() || !doc->IsArray()) {
    *error = "manifest is not a JSON array";
    return false;
  }
  return true;
}

}  // namespace

bool faceApiPaths(const std::string& manifest, std::vector<std::string>* paths, std::string* error) {
  rapidjson::Document doc;
  paths->clear();
  if (!parse(manifest, &doc, error)) return false;
  return manifestPaths(doc, paths, error);
}

bool manifestPaths(const rapidjson::Value& doc, std::vector<std::string>* paths, std::string* error) {
  paths->clear();
  if (!doc.IsArray()) {
    *error = "manifest is not a JSON array";
    return false;
  }
  for (const auto& group : doc.GetArray()) {
    if (!group.IsObject() || !group.HasMember("paths") || !group["paths"].IsArray()) {
      *error = "manifest group without paths";
      return false;
    }
    for (const auto& p : group["paths"].GetArray()) {
      const std::string s = p.IsString() ? p.GetString() : "";
      // A bare file name beside the manifest: no folders, nothing that leaves the package.
      if (s.empty() || s.find('/') != std::string::npos || s.find('\\') != std::string::npos || s == "." || s == "..") {
        *error = "manifest path \"" + s + "\" is not a plain file name";
        return false;
      }
      paths->push_back(s);
    }
  }
  return true;
}

bool readFaceApiWeights(const std::string& manifest, const std::string& bytes,
                        std::map<std::string, WeightArray>* weights, std::string* error) {
  weights->clear();
  rapidjson::Document doc;
  if (!parse(manifest, &doc, error)) return false;
  return readManifestWeights(doc, bytes, false, weights, error);
}

bool readManifestWeights(const rapidjson::Value& doc, const std::string& bytes, bool allowInt32,
                         std::map<std::string, WeightArray>* weights, std::string* error) {
  weights->clear();
  if (!doc.IsArray()) {
    *error = "manifest is not a JSON array";
    return false;
  }
  size_t at = 0;
  auto refuse = [&](const std::string& why) {
    *error = why;
    weights->clear();
    return false;
  };
  for (const auto& group : doc.GetArray()) {
    if (!group.IsObject() || !group.HasMember("weights") || !group["weights"].IsArray())
      return refuse("manifest group without weights");
    for (const auto& w : group["weights"].GetArray()) {
      if (!w.IsObject() || !w.HasMember("name") || !w["name"].IsString() || !w.HasMember("shape") ||
          !w["shape"].IsArray() || !w.HasMember("dtype") || !w["dtype"].IsString())
        return refuse("weight entry without name, shape or dtype");
      const std::string name = w["name"].GetString();
      const std::string dtype = w["dtype"].GetString();
      const bool isInt = dtype == "int32" && allowInt32;
      if (dtype != "float32" && !isInt) return refuse(name + ": dtype \"" + dtype + "\" not read");
      if (weights->count(name)) return refuse(name + ": named twice");
      WeightArray a;
      uint64_t count = 1;
      if (w["shape"].Size() > 8) return refuse(name + ": more than 8 dimensions");
      for (const auto& d : w["shape"].GetArray()) {
        if (!d.IsInt() || d.GetInt() < 0) return refuse(name + ": bad dimension");
        a.shape.push_back(d.GetInt());
        count *= static_cast<uint64_t>(d.GetInt());
        if (count > kMaxElements) return refuse(name + ": too many elements");
      }
      std::string quant = "none";
      double scale = 1, min = 0;
      if (w.HasMember("quantization") && isInt) return refuse(name + ": quantised int32 weights");
      if (w.HasMember("quantization")) {
        const auto& q = w["quantization"];
        if (!q.IsObject() || !q.HasMember("dtype") || !q["dtype"].IsString()) return refuse(name + ": bad quantization");
        quant = q["dtype"].GetString();
        if (quant == "uint8") {
          if (!q.HasMember("scale") || !q["scale"].IsNumber() || !q.HasMember("min") || !q["min"].IsNumber())
            return refuse(name + ": uint8 quantization without scale and min");
          scale = q["scale"].GetDouble();
          min = q["min"].GetDouble();
          if (!std::isfinite(scale) || !std::isfinite(min)) return refuse(name + ": quantization not finite");
        } else if (quant != "float16") {
          return refuse(name + ": quantization \"" + quant + "\" unknown");
        }
      }
      const uint64_t width = quant == "uint8" ? 1 : quant == "float16" ? 2 : 4;
      if (count * width > bytes.size() - at) return refuse(name + ": weights run past the end of the data");
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
      if (isInt) {
        a.ints.resize(count);
        if (count) std::memcpy(a.ints.data(), p, count * 4);
        at += count * 4;
        (*weights)[name] = std::move(a);
        continue;
      }
      a.values.resize(count);
      for (uint64_t i = 0; i < count; ++i) {
        if (width == 1) {
          a.values[i] = static_cast<float>(p[i] * scale + min);
        } else if (width == 2) {
          a.values[i] = halfToFloat(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
        } else {
          std::memcpy(&a.values[i], p + 4 * i, 4);
        }
      }
      at += count * width;
      (*weights)[name] = std::move(a);
    }
  }
  if (at != bytes.size()) return refuse("the data holds more bytes than the manifest describes");
  return true;
}

}  // namespace modelconv
