/*
 * Feeds literal description texts to the parser and checks ids, shapes and parameter records, then
 * drives the tokenizer, the number readers and single parameter records on their own. Each parse
 * gets a fresh net_description, because the parser expects an empty one and a refused text may
 * leave data behind. The parameter tests set si by hand and call parse_tokens directly, which lets
 * them see kTooFewTokens where a whole parse gives kInvalidDescription. The locale test changes
 * process-wide state, so it saves the old locale first.
 */
#include "kelvo/network/net_description.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "kelvo/include/kvo_status.h"
#include "kelvo/network/text_utils.h"

namespace kelvo {
namespace {

// The line breaks and the tab belong to the test: bytes below 0x20 trim away at field edges, so
// each record may stand on its own line.
TEST(NetDescription, ParsesInputLayersAndBlobIds) {
  net_description d;
  const char* text =
      "anything, data 1 3 12 14 ,x,y, 2 ,\n"
      "Convolution conv1 1 1 data c1 1 3 8 3 3 1 1 1 1 1,\r\n"
      "\tReLU relu1  1 1   c1 c1 ,";
  ASSERT_EQ(parse_net_description(&d, text), kOk);
  EXPECT_EQ(d.head.input.blob_name_, "data");
  EXPECT_EQ(d.head.input.num(), 1);
  EXPECT_EQ(d.head.input.channel(), 3);
  EXPECT_EQ(d.head.input.height(), 12);
  EXPECT_EQ(d.head.input.width(), 14);
  EXPECT_EQ(d.head.layer_count, 2);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0]->type, 1);
  EXPECT_EQ(d.layers[0]->layer_name, "conv1");
  // Ids follow the order in which names are first seen: the input declaration registers data as 0,
  // then conv1's output c1 becomes 1, which is also its index in blob_names.
  EXPECT_EQ(d.layers[0]->input_blobs, std::vector<int32_t>{0});
  EXPECT_EQ(d.layers[0]->output_blobs, std::vector<int32_t>{1});
  // An in-place layer: input and output carry the same id.
  EXPECT_EQ(d.layers[1]->input_blobs, std::vector<int32_t>{1});
  EXPECT_EQ(d.layers[1]->output_blobs, std::vector<int32_t>{1});
  EXPECT_EQ(d.blob_names, (std::vector<std::string>{"data", "c1"}));
  EXPECT_EQ(d.head.blob_count, 2);
  auto* conv = dynamic_cast<conv_layer_param*>(d.layers[0]->param.get());
  ASSERT_NE(conv, nullptr);
  // si is the index of the first parameter item: 4 leading items + 1 input + 1 output = 6. The ten
  // tokens from there on stop before the optional pad type and dilations, hence -1 and 1 below.
  EXPECT_EQ(conv->si, 6);
  EXPECT_EQ(conv->no, 8);
  EXPECT_EQ(conv->pad_type, -1);
  EXPECT_EQ(conv->dilation_h, 1);
  EXPECT_EQ(conv->to_text(), "si:6,pc:10,kh:3,kw:3,sh:1,sw:1,ph:1,pw:1,ng:1,ni:3,no:8,bt:1,");
}

TEST(NetDescription, RefusesBrokenDescriptions) {
  // Apart from the empty and six-field cases, each text ends in a comma, which supplies the empty
  // seventh field; without it the text would be refused for its field count and the named fault
  // would go untested. The reshape count 2147483647 is INT32_MAX, so a length check that adds to
  // it in 32 bits would overflow.
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"six fields", "n,data 1 1 4 4,,,1,ReLU r 1 1 data o"},
      {"unknown type (case matters)", "n,data 1 1 4 4,,,1,relu r 1 1 data o,"},
      {"layer_count above the records", "n,data 1 1 4 4,,,2,ReLU r 1 1 data o,"},
      {"negative layer_count", "n,data 1 1 4 4,,,-1,ReLU r 1 1 data o,"},
      {"record shorter than its blob counts", "n,data 1 1 4 4,,,1,ReLU r 1 2 data o,"},
      {"negative input count", "n,data 1 1 4 4,,,1,ReLU r -1 1 data o,"},
      {"record of three items", "n,data 1 1 4 4,,,1,ReLU r 1,"},
      {"short input declaration", "n,data 1 1 4,,,1,ReLU r 1 1 data o,"},
      {"zero input dimension", "n,data 1 0 4 4,,,1,ReLU r 1 1 data o,"},
      {"convolution with nine tokens", "n,data 1 1 4 4,,,1,Convolution c 1 1 data o 1 1 1 3 3 1 1 0 0,"},
      {"batch norm without eps", "n,data 1 1 4 4,,,1,BatchNorm b 1 1 data o 1 0.9,"},
      {"negative coefficient count", "n,data 1 1 4 4,,,1,Eltwise e 1 1 data o 1 -2,"},
      {"coefficients missing", "n,data 1 1 4 4,,,1,Eltwise e 2 1 data data o 1 2 0.5,"},
      {"permute order longer than the record", "n,data 1 1 4 4,,,1,Permute p 1 1 data o 3 0 2,"},
      {"huge reshape count", "n,data 1 1 4 4,,,1,Reshape r 1 1 data o 0 -1 2147483647 1,"},
      {"flatten of seven items", "n,data 1 1 4 4,,,1,Flatten f 1 1 data o 1,"},
      {"prior box variances missing", "n,data 1 1 4 4,,,1,PriorBox p 1 1 data o 30 60 0 1 4 0.1,"},
  };
  for (const auto& c : cases) {
    net_description d;
    EXPECT_EQ(parse_net_description(&d, c.text), kInvalidDescription) << c.name;
  }
  net_description d;
  EXPECT_EQ(parse_net_description(&d, nullptr), kInvalidDescription);
}

TEST(NetDescription, FieldAndItemEdges) {
  // Seven fields with the last empty parse to one record.
  net_description one;
  ASSERT_EQ(parse_net_description(&one, "n,data 1 1 4 4,,,1,ReLU r 1 1 data o,"), kOk);
  EXPECT_EQ(one.layers.size(), 1u);

  // Two spaces in the declaration keep an empty item and shift the numbers.
  net_description shifted;
  // Unlike layer records, the declaration is split at each single space. The items are data, an
  // empty one, 1, 3, 112 and 112, so num reads the empty item as 0 and is refused, while head
  // already holds the shifted shape.
  ASSERT_EQ(parse_net_description(&shifted, "n,data  1 3 112 112,,,0,,"), kInvalidDescription);
  EXPECT_EQ(shifted.head.input.num(), 0);
  EXPECT_EQ(shifted.head.input.channel(), 1);
  EXPECT_EQ(shifted.head.input.height(), 3);
  EXPECT_EQ(shifted.head.input.width(), 112);

  // layer_names is keyed by field number - 5, which counts skipped empty fields.
  net_description gaps;
  // Records a, b and c stand in fields 5, 6 and 8, with field 7 empty, so c gets key 8 - 5 = 3
  // although its index in layers is 2.
  ASSERT_EQ(parse_net_description(&gaps, "n,data 1 1 4 4,,,3,ReLU a 1 1 data x,ReLU b 1 1 x y,,ReLU c 1 1 y z,"),
            kOk);
  EXPECT_EQ(gaps.layers.size(), 3u);
  EXPECT_EQ(gaps.layer_names.at(3), "c");

  // Pooling_split_CC shares type 4 with Pooling and keeps its written name.
  EXPECT_EQ(layer_type_from_name("Pooling_split_CC"), 4);
  EXPECT_EQ(layer_type_from_name("BatchNormCxx"), 2);
  EXPECT_EQ(layer_type_from_name("pooling"), 0);
  EXPECT_EQ(layer_type_from_name("Pad"), 44);
}

TEST(NetDescription, SplitTextCutsLongPiecesAndHonoursQuotesAndDoubleBytes) {
  std::vector<std::string> out;
  const std::string longer(1500, 'a');
  // The 477 bytes past the limit are dropped, not carried over into a further piece, so b is still
  // the second one.
  split_text((longer + ",b").c_str(), &out, ",", true, false, false, false, false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), 1023u);
  EXPECT_EQ(out[1], "b");

  out.clear();
  split_text("'a b' \"c d\"  e", &out, " ", true, true, true, true, false);
  EXPECT_EQ(out, (std::vector<std::string>{"a b", "c d", "e"}));

  out.clear();
  // 0xB1 0x2C is one double-byte character whose second byte is a comma.
  split_text("x\xB1,y,z", &out, ",", true, false, false, false, true);
  EXPECT_EQ(out, (std::vector<std::string>{"x\xB1,y", "z"}));

  char buf[] = "\xA1\xA1 \t hi \xA1\xA1";
  EXPECT_EQ(trim_text(buf, ' ', true), 2);
  EXPECT_STREQ(buf, "hi");
  char blanks[] = "  \n ";
  EXPECT_EQ(trim_text(blanks, ' ', false), 0);
}

// Switches LC_NUMERIC to a locale whose decimal separator is a comma: an installed one, else one compiled into a
// temporary folder. False when neither is possible on this machine.
bool use_comma_locale(const std::filesystem::path& dir) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) return true;
  // localedef writes the compiled locale into the folder; a missing tool or missing locale sources
  // show up as a non-zero status, which makes the caller skip the comma checks rather than fail.
  const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  // glibc looks for locales in LOCPATH, so it is set just for this one call and removed again to
  // keep later lookups on the system folders.
  setenv("LOCPATH", dir.c_str(), 1);
  const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  return ok;
}

TEST(NetDescription, NumbersReadAlikeUnderEveryLocale) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvo_locale_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Copied into a string because a later setlocale call may overwrite the buffer it returned.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (use_comma_locale(dir)) {
    EXPECT_EQ(std::atof("0.25"), 0.0) << "the locale really reads a comma";
    EXPECT_EQ(parse_float("0.25"), 0.25f);
    net_description d;
    ASSERT_EQ(parse_net_description(&d, "n,data 1 1 4 4,,,1,Dropout d 1 1 data o 0.75,"), kOk);
    EXPECT_EQ(dynamic_cast<dropout_layer_param*>(d.layers[0]->param.get())->drop_ratio, 0.75f);
  }
  std::setlocale(LC_NUMERIC, before.c_str());
  std::filesystem::remove_all(dir);
  EXPECT_EQ(parse_float("0.25"), 0.25f);
  EXPECT_EQ(parse_float("  -1.5e2x"), -150.0f);
  EXPECT_EQ(parse_float("abc"), 0.0f);
  EXPECT_EQ(parse_int(" +42z"), 42);
  EXPECT_EQ(parse_int("-7"), -7);
  EXPECT_EQ(parse_int("x1"), 0);
  EXPECT_EQ(parse_int("99999999999"), INT32_MAX);
}

// Builds one record's items after the four leading ones (no inputs, no outputs: si = 4).
token_list items(const std::vector<std::string>& tokens) {
  token_list t = {"T", "n", "0", "0"};
  t.insert(t.end(), tokens.begin(), tokens.end());
  return t;
}

TEST(LayerParams, TokenRules) {
  {
    conv_layer_param p;
    p.si = 4;
    EXPECT_EQ(p.parse_tokens(items({"1", "2", "3", "4", "5", "6", "7", "8", "9"})), kTooFewTokens);
    // Eleven tokens add the pad type and thirteen add both dilations; with eleven the dilations
    // stay at 1.
    ASSERT_EQ(p.parse_tokens(items({"1", "2", "3", "4", "5", "6", "7", "8", "9", "1", "0"})), kOk);
    EXPECT_EQ(p.pad_type, 0);
    EXPECT_EQ(p.dilation_h, 1);
    ASSERT_EQ(p.parse_tokens(items({"1", "2", "3", "4", "5", "6", "7", "8", "9", "1", "1", "2", "3"})), kOk);
    EXPECT_EQ(p.dilation_h, 2);
    EXPECT_EQ(p.dilation_w, 3);
  }
  {
    pooling_layer_param p;
    p.si = 4;
    ASSERT_EQ(p.parse_tokens(items({"0", "2", "2", "2", "2", "0", "0", "2"})), kOk);
    EXPECT_EQ(p.kh_dim, 2);
    EXPECT_EQ(p.kw_dim, 2);
    ASSERT_EQ(p.parse_tokens(items({"0", "2", "2", "2", "2", "0", "0", "2", "3"})), kOk);
    EXPECT_EQ(p.kh_dim, 2);
    EXPECT_EQ(p.kw_dim, 3);
    EXPECT_EQ(p.set_from_ints({1, 2, 3, 4, 5, 6}), kTooFewTokens);
  }
  {
    softmax_layer_caffe_param p;
    p.si = 4;
    ASSERT_EQ(p.parse_tokens(items({})), kOk);
    EXPECT_EQ(p.axis, 1);
  }
  {
    prior_box_layer_param p;
    p.si = 4;
    ASSERT_EQ(p.parse_tokens(items({"30", "60", "0", "1", "0", "2", "2", "3"})), kOk);
    EXPECT_TRUE(p.variance.empty());
    EXPECT_EQ(p.aspect_ratios, (std::vector<float>{2, 3}));
    EXPECT_TRUE(p.flip_ratios);
  }
  {
    eltwise_layer_param p;
    p.si = 4;
    ASSERT_EQ(p.parse_tokens(items({"1", "0"})), kOk);
    EXPECT_TRUE(p.coeffs.empty());
    ASSERT_EQ(p.parse_tokens(items({"1", "2", "0.5", "-1"})), kOk);
    EXPECT_EQ(p.coeffs, (std::vector<float>{0.5f, -1.0f}));
  }
  {
    // Flatten reads items 6 and 7 whatever si is: with two inputs, item 6 is the output name.
    flatten_layer_param p;
    p.si = 7;
    // Item 6 is "out", which has no leading digits and so reads as 0; item 7 gives the end axis 3.
    ASSERT_EQ(p.parse_tokens({"Flatten", "f", "2", "1", "a", "b", "out", "3"}), kOk);
    EXPECT_EQ(p.axis, 0);
    EXPECT_EQ(p.end_axis, 3);
    // Five items, too few to reach item 6, are accepted, whereas seven, with item 6 but no item 7,
    // are refused in the table above.
    ASSERT_EQ(p.parse_tokens({"Flatten", "f", "1", "1", "a"}), kOk);
    EXPECT_EQ(p.axis, 0);
  }
  {
    pad_layer_param p;
    p.si = 4;
    // The order is top, bottom, left, right, starting at the third token.
    ASSERT_EQ(p.parse_tokens(items({"9", "9", "1", "2", "3", "4"})), kOk);
    EXPECT_EQ(p.pad_top, 1);
    EXPECT_EQ(p.pad_bottom, 2);
    EXPECT_EQ(p.pad_left, 3);
    EXPECT_EQ(p.pad_right, 4);
  }
}

}  // namespace
}  // namespace kelvo
