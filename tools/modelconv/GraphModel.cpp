/*
 * Turns the JSON text of a graph model and its concatenated weight bytes into a checked
 * GraphModel, and edits such a model afterwards. A caller first asks graphModelPaths for the
 * weight files, joins their bytes in that order and hands both to readGraphModel. Reading fills
 * the weights first, then the nodes with their name index, then the signature, and checks names
 * across all three. keepGraphOutputs and rescaleGraphInput look names up without checking again,
 * so they need a model that passed those checks.
 */
#include "tools/modelconv/GraphModel.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace modelconv {

namespace {

// The size limit comes before the parse, so an oversized text costs no parsing. RapidJSON's
// operator[] asserts when a member is absent, which is why HasMember is asked first here and
// throughout the readers below.
bool parseModel(const std::string& json, rapidjson::Document* doc, std::string* error) {
  if (json.size() > kMaxGraphJsonBytes) {
    *error = "graph model file too large";
    return false;
  }
  doc->Parse(json.c_str(), json.size());
  if (doc->HasParseError() || !doc->IsObject()) {
    *error = "graph model is not a JSON object";
    return false;
  }
  if (!doc->HasMember("weightsManifest") || !(*doc)["weightsManifest"].IsArray()) {
    *error = "graph model without a weights manifest";
    return false;
  }
  return true;
}

// Standard base64 with padding; false on any other character.
bool decodeBase64(const std::string& in, std::string* out) {
  // Six-bit values are shifted into acc and a byte is taken out as soon as eight bits are held.
  // Values 21 and 36 give 1380 with 12 bits held: shifting right by 4 emits 86, and 4 bits wait
  // for the next character. Bits already emitted stay in acc and fall off its unsigned top, and
  // the 0xff mask hides them meanwhile.
  out->clear();
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') { ++padding; continue; }
    else return false;
    if (padding) return false;  // data after padding
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return padding <= 2;
}

// Takes a JSON integer or a decimal string, since int64 values are written as strings.
bool readInt(const rapidjson::Value& v, int64_t* out) {
  if (v.IsInt64()) {
    *out = v.GetInt64();
    return true;
  }
  if (!v.IsString()) return false;
  const char* s = v.GetString();
  // Without this check an empty string would pass as 0, because strtoll stops at once on the
  // terminator.
  if (!*s) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  const long long x = std::strtoll(s, &end, 10);
  // A leftover character refuses the whole value: "3x" stops at x.
  if (errno || *end) return false;
  *out = x;
  return true;
}

// Appends to the vectors, so it needs a fresh GraphAttr. A single value lands in the same vector
// as a list, and a consumer reads element 0 either way. An object with none of these keys is
// accepted and leaves the defaults, so the attribute is present but empty.
bool readAttr(const rapidjson::Value& v, GraphAttr* a) {
  if (!v.IsObject()) return false;
  if (v.HasMember("i")) {
    int64_t x;
    if (!readInt(v["i"], &x)) return false;
    a->ints.push_back(x);
  } else if (v.HasMember("f")) {
    if (!v["f"].IsNumber()) return false;
    a->floats.push_back(v["f"].GetFloat());
  } else if (v.HasMember("b")) {
    if (!v["b"].IsBool()) return false;
    a->flag = v["b"].GetBool();
  } else if (v.HasMember("s")) {
    if (!v["s"].IsString() || !decodeBase64(v["s"].GetString(), &a->text)) return false;
  } else if (v.HasMember("type")) {
    if (!v["type"].IsString()) return false;
    a->text = v["type"].GetString();
  } else if (v.HasMember("list")) {
    const auto& l = v["list"];
    // The kinds inside a list are tested independently, and an empty list is valid.
    if (!l.IsObject()) return false;
    if (l.HasMember("i")) {
      if (!l["i"].IsArray()) return false;
      for (const auto& e : l["i"].GetArray()) {
        int64_t x;
        if (!readInt(e, &x)) return false;
        a->ints.push_back(x);
      }
    }
    if (l.HasMember("f")) {
      if (!l["f"].IsArray()) return false;
      for (const auto& e : l["f"].GetArray()) {
        if (!e.IsNumber()) return false;
        a->floats.push_back(e.GetFloat());
      }
    }
    if (l.HasMember("s")) {
      if (!l["s"].IsArray()) return false;
      for (const auto& e : l["s"].GetArray()) {
        std::string t;
        if (!e.IsString() || !decodeBase64(e.GetString(), &t)) return false;
        a->texts.push_back(std::move(t));
      }
    }
  }
  return true;
}

// Splits at the last colon: "x:2" gives node x, output 2, and plain "x" gives output 0. Without a
// colon, substr(0, npos) is the whole string.
bool readInput(const std::string& ref, GraphInput* in) {
  const size_t colon = ref.rfind(':');
  in->node = ref.substr(0, colon);
  in->output = 0;
  if (colon == std::string::npos) return !in->node.empty();
  const std::string k = ref.substr(colon + 1);
  // Digits only, and at most four, so atoi sees no sign and cannot overflow; the largest index is
  // 9999.
  if (k.empty() || k.size() > 4 || !std::all_of(k.begin(), k.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  in->output = std::atoi(k.c_str());
  return !in->node.empty();
}

// A missing signature or side is not an error and leaves the list empty. The member names are
// tensor references such as "x:0", of which only the node is kept, so two outputs of one node list
// that node twice.
bool readSignature(const rapidjson::Value& doc, const char* side, std::vector<std::string>* names) {
  names->clear();
  if (!doc.HasMember("signature")) return true;
  const auto& sig = doc["signature"];
  if (!sig.IsObject()) return false;
  if (!sig.HasMember(side)) return true;
  if (!sig[side].IsObject()) return false;
  for (const auto& m : sig[side].GetObject()) {
    std::string n = m.name.GetString();
    GraphInput ref;
    if (!readInput(n, &ref)) return false;
    names->push_back(ref.node);
  }
  std::sort(names->begin(), names->end());
  return true;
}

}  // namespace

// Null for an unknown name. The pointer goes into nodes, so changing that vector can invalidate
// it.
const GraphNode* GraphModel::find(const std::string& name) const {
  const auto it = byName.find(name);
  return it == byName.end() ? nullptr : &nodes[it->second];
}

bool graphModelPaths(const std::string& json, std::vector<std::string>* paths, std::string* error) {
  rapidjson::Document doc;
  paths->clear();
  if (!parseModel(json, &doc, error)) return false;
  return manifestPaths(doc["weightsManifest"], paths, error);
}

bool readGraphModel(const std::string& json, const std::string& bytes, GraphModel* model, std::string* error) {
  *model = GraphModel{};
  // Every refusal after this point empties the model, so a caller never sees a half-read one.
  // Passing *error itself is fine: the string is then assigned to itself and keeps its text.
  auto refuse = [&](const std::string& why) {
    *error = why;
    *model = GraphModel{};
    return false;
  };
  rapidjson::Document doc;
  if (!parseModel(json, &doc, error)) return refuse(*error);
  // Weights come before the nodes because each Const node is checked against them below.
  if (!readManifestWeights(doc["weightsManifest"], bytes, true, &model->weights, error)) return refuse(*error);
  if (!doc.HasMember("modelTopology") || !doc["modelTopology"].IsObject() ||
      !doc["modelTopology"].HasMember("node") || !doc["modelTopology"]["node"].IsArray())
    return refuse("graph model without a node list");
  const auto& nodes = doc["modelTopology"]["node"];
  if (nodes.Size() > kMaxGraphNodes) return refuse("graph model with too many nodes");
  for (const auto& n : nodes.GetArray()) {
    if (!n.IsObject() || !n.HasMember("name") || !n["name"].IsString() || !n.HasMember("op") || !n["op"].IsString())
      return refuse("graph node without name or op");
    GraphNode g;
    g.name = n["name"].GetString();
    g.op = n["op"].GetString();
    // An empty name is refused here as well, under the same message.
    if (g.name.empty() || model->byName.count(g.name)) return refuse("graph node \"" + g.name + "\" named twice");
    if (n.HasMember("input")) {
      if (!n["input"].IsArray()) return refuse(g.name + ": inputs not a list");
      for (const auto& i : n["input"].GetArray()) {
        if (!i.IsString()) return refuse(g.name + ": input not a name");
        const std::string ref = i.GetString();
        if (!ref.empty() && ref[0] == '^') continue;  // control edge: ordering only
        GraphInput in;
        if (!readInput(ref, &in)) return refuse(g.name + ": bad input \"" + ref + "\"");
        g.inputs.push_back(in);
      }
    }
    if (n.HasMember("attr")) {
      if (!n["attr"].IsObject()) return refuse(g.name + ": attributes not an object");
      for (const auto& m : n["attr"].GetObject()) {
        GraphAttr a;
        if (!readAttr(m.value, &a)) return refuse(g.name + ": bad attribute " + m.name.GetString());
        g.attrs[m.name.GetString()] = std::move(a);
      }
    }
    if (g.op == "Const" && !model->weights.count(g.name)) return refuse(g.name + ": constant without its weight");
    // The index is the size before the push, and the name must be used before g is moved away.
    model->byName[g.name] = model->nodes.size();
    model->nodes.push_back(std::move(g));
  }
  // A node may refer to one that stands later in the file, so inputs can only be checked once all
  // nodes are indexed.
  for (const GraphNode& g : model->nodes)
    for (const GraphInput& in : g.inputs)
      if (!model->byName.count(in.node)) return refuse(g.name + ": input \"" + in.node + "\" is not in the graph");
  if (!readSignature(doc, "inputs", &model->inputs) || !readSignature(doc, "outputs", &model->outputs))
    return refuse("bad signature");
  for (const auto* side : {&model->inputs, &model->outputs})
    for (const std::string& s : *side)
      if (!model->byName.count(s)) return refuse("signature names \"" + s + "\", not in the graph");
  return true;
}

bool keepGraphOutputs(GraphModel* model, const std::vector<std::string>& outputs, std::string* error) {
  // Walks back from the wanted outputs with an explicit stack. An unknown name returns before
  // anything in the model has changed.
  std::vector<bool> keep(model->nodes.size(), false);
  std::vector<size_t> todo;
  for (const std::string& o : outputs) {
    const auto it = model->byName.find(o);
    if (it == model->byName.end()) {
      *error = "no node \"" + o + "\" to keep";
      return false;
    }
    todo.push_back(it->second);
  }
  while (!todo.empty()) {
    const size_t k = todo.back();
    todo.pop_back();
    // Nodes reached by several paths are expanded once, which also ends the walk on a cycle.
    if (keep[k]) continue;
    keep[k] = true;
    for (const GraphInput& in : model->nodes[k].inputs) todo.push_back(model->byName.at(in.node));
  }
  GraphModel kept;
  // Going through the old indices in order keeps the file order, while byName gets new,
  // closer-packed indices.
  for (size_t k = 0; k < model->nodes.size(); ++k) {
    if (!keep[k]) continue;
    const GraphNode& n = model->nodes[k];
    kept.byName[n.name] = kept.nodes.size();
    // Weights are moved out of the old model, which is replaced below; no step after this one can
    // refuse.
    if (const auto w = model->weights.find(n.name); w != model->weights.end()) kept.weights[n.name] = std::move(w->second);
    kept.nodes.push_back(n);
  }
  // An input that the kept nodes don't depend on is dropped from the signature.
  for (const std::string& i : model->inputs)
    if (kept.byName.count(i)) kept.inputs.push_back(i);
  kept.outputs = outputs;
  std::sort(kept.outputs.begin(), kept.outputs.end());
  *model = std::move(kept);
  return true;
}

bool rescaleGraphInput(GraphModel* model, int from, int to, std::string* error) {
  if (from <= 0 || to <= 0) {
    *error = "input sizes must be positive";
    return false;
  }
  // New sizes are collected here and written only after every resize has passed, so a refusal
  // leaves the model as it was.
  std::map<std::string, std::vector<int32_t>> scaled;
  for (const GraphNode& n : model->nodes) {
    if (n.op != "ResizeBilinear") continue;
    const GraphNode* size = n.inputs.size() == 2 ? model->find(n.inputs[1].node) : nullptr;
    if (!size || size->op != "Const" || model->weights.at(size->name).ints.size() != 2) {
      *error = n.name + ": resize size is not a constant pair";
      return false;
    }
    std::vector<int32_t> v = model->weights.at(size->name).ints;
    for (int32_t& d : v) {
      // From 416 to 224, a size of 26 gives 5824 / 416 = 14 exactly, while 27 gives 6048, which
      // leaves 224 over and is refused.
      if (int64_t{d} * to % from) {
        *error = n.name + ": size " + std::to_string(d) + " does not scale to a whole number";
        return false;
      }
      d = static_cast<int32_t>(int64_t{d} * to / from);
    }
    scaled[size->name] = v;  // a size shared by two resizes scales once
  }
  for (auto& [name, v] : scaled) model->weights[name].ints = v;
  return true;
}

}  // namespace modelconv
