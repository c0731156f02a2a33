#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLoader.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <memory>
#include <random>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationJson.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Players.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/testing/StoryTestSupport.h"

namespace anim {
namespace {

using testing::writeFolder;

std::string merged(const char* text) {
  rapidjson::Document d;
  d.Parse(text);
  bean::LoadScope scope("/x/");
  resolveImports(d.GetAllocator(), d);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  d.RemoveMember("imports");
  d.Accept(writer);
  return buffer.GetString();
}

TEST(AnimationImports, MergeCopiesWithoutOverwriting) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"imports":[{"name":"base","value":{"a":1,"b":2}}],"o":{"import":"base","b":3}})", R"({"o":{"a":1,"b":3}})"},
      {R"({"imports":[{"name":"n","value":{"v":5000000000,"w":7,"s":"t"}}],"o":{"import":"n"}})",
       R"({"o":{"s":"t","v":null,"w":7}})"},
      {R"({"imports":[{"name":"n","value":{"a":1}},{"name":"n","value":{"a":2}}],"o":{"import":"n"}})",
       R"({"o":{"a":2}})"},
      {R"({"imports":[{"name":"n","value":{"a":1}}],"o":{"import":"missing","k":1}})", R"({"o":{"k":1}})"},
      {R"({"imports":[{"name":"n","value":{"a":1}}],"l":[{"import":"n"},[1,2],3]})", R"({"l":[{"a":1},[1,2],3]})"},
      {R"({"o":{"import":"n"}})", R"({"o":{"import":"n"}})"},  // no "imports": nothing is walked
      {R"({"imports":{"name":"n"},"o":{"import":"n"}})", R"({"o":{}})"},
      {R"({"imports":[{"name":"n","value":{"in":{"import":"m"}}},{"name":"m","value":{"z":0}}],"o":{"import":"n"}})",
       R"({"o":{"in":{"z":0}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(merged(c.in), c.out) << c.in;
}

TEST(AnimationImports, NumbersArriveInSinglePrecision) {
  rapidjson::Document d;
  d.Parse(R"({"imports":[{"name":"n","value":{"f":0.1}}],"o":{"import":"n"}})");
  resolveImports(d.GetAllocator(), d);
  EXPECT_EQ(d["o"]["f"].GetDouble(), static_cast<double>(0.1f));
}

TEST(AnimationImports, RunawayImportsAreRefused) {
  // An import that pulls itself in again, and one that doubles itself level after level.
  std::string doubling = R"({"imports":[)";
  for (int i = 0; i < 30; ++i) {
    doubling += R"({"name":"l)" + std::to_string(i) + R"(","value":{"a":{"import":"l)" + std::to_string(i + 1) +
                R"("},"b":{"import":"l)" + std::to_string(i + 1) + R"("}}},)";
  }
  doubling += R"({"name":"l30","value":{"x":1}}],"o":{"import":"l0"}})";
  for (const std::string& text : {std::string(R"({"imports":[{"name":"c","value":{"d":{"import":"c"}}}],"o":{"import":"c"}})"),
                                  doubling}) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    bean::LoadScope scope("/x/");
    EXPECT_FALSE(resolveImports(d.GetAllocator(), d));
    EXPECT_TRUE(scope.rejected());
  }
}

constexpr const char* kMinimal4 = R"({"type":"template4","name":"t","anim_width":64,"anim_height":32})";

TEST(AnimationLoader, TypeChoosesThePlayer) {
  const struct {
    const char* text;
    bool player;
  } cases[] = {
      {kMinimal4, true},
      {R"({"type":"template3","anim_width":64,"anim_height":32})", true},
      {R"({"type":"template5","anim_width":64,"anim_height":32})", true},
      {R"({"type":"template6","anim_width":64,"anim_height":32})", true},
      {R"({"type":"template1"})", false},
      {R"({"type":"template9"})", false},
      {R"({"type":"widget1"})", false},
      {R"({"name":"no type","anim_width":64,"anim_height":32})", false},
      {R"([1,2])", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string folder = writeFolder("loader", {{"template.json", c.text}});
    std::unique_ptr<Animation2Base> player(loadAnimation2Template(7, (folder + "template.json").c_str()));
    EXPECT_EQ(player != nullptr, c.player) << c.text;
    if (player) {
      EXPECT_EQ(player->templateObject()->number, 7);
    }
  }
  EXPECT_EQ(loadAnimation2Template(0, "/no/such/template.json"), nullptr);
  EXPECT_EQ(loadAnimation2Template(0, nullptr), nullptr);
}

TEST(AnimationLoader, IncludesResolveInsideTheFolderOnly) {
  const std::string outside = writeFolder("outside", {{"scene.json", R"({"type":"scene","images":2})"}});
  const std::string folder = writeFolder(
      "includes", {{"template.json", R"({"type":"template4","anim_width":64,"anim_height":32,
          "prefix_anim":{"include":"parts/scene.json"},
          "suffix_anim":{"include":"../)" + std::filesystem::path(outside).parent_path().filename().string() +
                                          R"(/scene.json","type":"scene","images":1},
          "cover_anim":{"include":"link.json","type":"scene","images":0}})"},
                   {"parts/scene.json", R"({"type":"scene","images":3})"}});
  std::filesystem::create_symlink(outside + "scene.json", folder + "link.json");
  std::unique_ptr<Animation2Base> player(loadAnimation2Template(0, (folder + "template.json").c_str()));
  ASSERT_NE(player, nullptr);
  auto t = std::static_pointer_cast<bean::BNTemplate4>(player->templateObject());
  EXPECT_EQ(t->prefixAnim->images, 3);
  EXPECT_EQ(t->suffixAnim->images, 1);  // the escaping include is missing: the object stands as written
  EXPECT_EQ(t->coverAnim->images, 0);   // so is the link to a file outside
}

TEST(AnimationLoader, HostileTemplatesAreRejected) {
  std::string deep = "{\"type\":\"template4\",\"anim_width\":64,\"anim_height\":32,\"x\":";
  for (int i = 0; i < 40; ++i) deep += "[";
  for (int i = 0; i < 40; ++i) deep += "]";
  deep += "}";
  std::string veryDeep = "{\"type\":\"template4\",\"x\":";
  for (int i = 0; i < 200000; ++i) veryDeep += "[";
  // Flat but huge: one scene of more views than a load may make.
  std::string manyViews =
      R"({"type":"template4","anim_width":64,"anim_height":32,"prefix_anim":{"type":"scene","images_views":[)";
  for (int i = 0; i <= bean::kMaxTemplateObjects; ++i) manyViews += R"({"type":"static_view"},)";
  manyViews.pop_back();
  manyViews += "]}}";
  const std::map<std::string, std::string> cases[] = {
      {{"template.json", deep}},
      {{"template.json", veryDeep}},
      {{"template.json", manyViews}},
      {{"template.json", R"({"type":"template4","anim_width":64,"anim_height":32,"prefix_anim":{"include":"a.json"}})"},
       {"a.json", R"({"type":"scene","images_views":[{"include":"b.json"}]})"},
       {"b.json", R"({"type":"parent_view","child_views":[{"include":"a.json"}]})"}},
      {{"template.json", R"({"type":"template4","anim_width":64,"anim_height":32,"prefix_anim":{"include":"self.json"}})"},
       {"self.json", R"({"type":"scene","animation_declares":[{"type":"animation_declare","animation":{"include":"self.json"}}]})"}},
      {{"template.json", R"({"type":"template4","anim_width":99999,"anim_height":32})"}},
      {{"template.json", R"({"type":"template4","anim_width":64,"anim_height":32,"framerate":240})"}},
      {{"template.json", R"({"type":"template4","anim_width":64,"anim_height":32,"cover_anim":{"type":"scene",
          "images_views":[{"type":"complex_view","width":100000,"height":100000}]}})"}},
      {{"template.json", R"({"type":"template5","anim_width":64,"anim_height":32,"prefix_anim":{"type":"scene","images":1000}})"}},
      {{"template.json", R"({"type":"template2","anim_width":64,"anim_height":32,"fade_in_end":{"type":"key_frame"}})"}},
      {{"template.json", R"({"imports":[{"name":"c","value":{"d":{"import":"c"}}}],"type":"template4","anim_width":64,"anim_height":32,"o":{"import":"c"}})"}},
  };
  for (const auto& files : cases) {
    const std::string folder = writeFolder("hostile", files);
    std::string error;
    std::unique_ptr<Animation2Base> player(loadAnimation2Template(0, (folder + "template.json").c_str(), &error));
    EXPECT_EQ(player, nullptr) << files.begin()->second.substr(0, 120);
    EXPECT_FALSE(error.empty());
  }
}

TEST(AnimationLoader, RandomBytesNeverCrash) {
  // Mutations of a real template: every result is a player or a refusal, never a fault.
  const std::string base = R"({"type":"template4","anim_width":64,"anim_height":32,"imports":[{"name":"v",
      "value":{"type":"static_view","width":-1}}],"prefix_anim":{"type":"scene","images":1,"images_views":[
      {"import":"v"},{"type":"dynamic_view","image":0,"animation":{"type":"element_animation","key_frames":[
      {"type":"key_frame","time":0},{"type":"cross_frame","time":1,"interpolator":{"type":"bezier"}}]}}]}})";
  std::mt19937 random(1234);
  const std::string folder = writeFolder("fuzz", {});
  for (int i = 0; i < 300; ++i) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % text.size();
      const char bytes[] = "{}[]\",:0-9e.ainmport";
      switch (random() % 3) {
        case 0:
          text[at] = bytes[random() % (sizeof bytes - 1)];
          break;
        case 1:
          text.erase(at, 1 + random() % 4);
          break;
        default:
          text.insert(at, 1, bytes[random() % (sizeof bytes - 1)]);
          break;
      }
    }
    testing::writeText(folder + "template.json", text);
    std::unique_ptr<Animation2Base> player(loadAnimation2Template(0, (folder + "template.json").c_str()));
  }
}

TEST(AnimationLoader, WidgetsLoadOnlyAsWidgets) {
  const std::string folder = writeFolder("widgets", {{"w.json", R"({"type":"widget1","width":50,"name":"w"})"},
                                                     {"t.json", kMinimal4}});
  auto widget = loadWidget(3, (folder + "w.json").c_str());
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->number, 3);
  EXPECT_EQ(widget->width, 50);
  EXPECT_FALSE(loadWidget(0, (folder + "t.json").c_str()));
}

// `count` copies of `item` joined by commas.
std::string repeated(const std::string& item, long count) {
  std::string out;
  out.reserve(static_cast<size_t>(count) * (item.size() + 1));
  for (long i = 0; i < count; ++i) out += item + ",";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(AnimationJson, FilesAreBoundedWhileTheyAreRead) {
  const std::string nested32 = std::string(31, '[') + std::string(31, ']');
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: the file reads
  };
  // The root object and the array count as values too.
  const Case cases[] = {
      {"zeros up to the bound", "{\"x\":[" + repeated("0", kMaxTemplateValues - 2) + "]}", ""},
      {"one zero over the bound", "{\"x\":[" + repeated("0", kMaxTemplateValues - 1) + "]}",
       "more than " + std::to_string(kMaxTemplateValues) + " values"},
      {"empty views over the bound",
       R"({"type":"template2","views":[)" + repeated("{}", kMaxTemplateValues) + "]}",
       "more than " + std::to_string(kMaxTemplateValues) + " values"},
      {"text up to the bound", "{\"x\":\"" + std::string(kMaxTemplateTextBytes - 1, 'a') + "\"}", ""},
      {"text over the bound", "{\"x\":\"" + std::string(kMaxTemplateTextBytes, 'a') + "\"}",
       "more than " + std::to_string(kMaxTemplateTextBytes) + " bytes of text"},
      {"nesting of 32", "{\"x\":" + nested32 + "}", ""},
      {"nesting of 33", "{\"x\":[" + nested32 + "]}", "nesting deeper than 32"},
  };
  for (const auto& c : cases) {
    const std::string folder = writeFolder("bounded", {{"t.json", c.text}});
    rapidjson::Document document;
    std::string error;
    EXPECT_EQ(readJsonFile(folder + "t.json", document, &error), c.error.empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }

  // Within one load the bounds hold for the template and its includes together: two includes of a file of
  // 600,000 values are more than a load may read.
  const std::string half = R"({"type":"scene","x":[)" + repeated("0", 600000) + "]}";
  const std::string folder = writeFolder(
      "bounded-includes",
      {{"template.json", R"({"type":"template4","anim_width":64,"anim_height":32,"prefix_anim":{"include":"a.json"},
                            "cover_anim":{"include":"a.json"}})"},
       {"a.json", half}});
  std::string error;
  std::unique_ptr<Animation2Base> player(loadAnimation2Template(0, (folder + "template.json").c_str(), &error));
  EXPECT_EQ(player, nullptr);
  EXPECT_NE(error.find("more than " + std::to_string(kMaxTemplateValues) + " values"), std::string::npos) << error;
}

TEST(AnimationJson, PathsStayInsideTheirFolder) {
  const std::string folder = writeFolder("inside", {{"a/b.png", "x"}});
  EXPECT_TRUE(pathInside(folder + "a/b.png", folder));
  EXPECT_TRUE(pathInside(folder + "a/../a/missing.png", folder));
  EXPECT_FALSE(pathInside(folder + "../b.png", folder));
  EXPECT_FALSE(pathInside("/etc/passwd", folder));
  EXPECT_EQ(bean::templateFile(folder, "../../etc/passwd"), "");
  EXPECT_EQ(bean::templateFile(folder, "a/b.png"), folder + "a/b.png");
}

}  // namespace
}  // namespace anim
