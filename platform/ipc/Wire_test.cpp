#include "platform/ipc/Wire.h"

#include <gtest/gtest.h>

#include "platform/data/KeyedArchiver.h"

namespace platform::ipc {
namespace {

Interface serviceInterface() {
  Interface i("Service");
  i.addMethod("take:", {ClassSet{ArchiveClass::kNumber}});
  i.addMethod("ask:reply:", {ClassSet{ArchiveClass::kString}}, std::vector<ClassSet>{ClassSet{ArchiveClass::kNumber}});
  return i;
}

Data bodyOf(const Data& frame) { return Data(frame.begin() + kFrameHeaderBytes, frame.end()); }

TEST(WireTest, CallsAndRepliesRoundTrip) {
  Invocation call;
  call.selector = "ask:reply:";
  call.replyId = 9;
  call.arguments = {Value("question")};
  auto frame = encodeFrame(call, kDefaultMaxFrameBytes);
  ASSERT_TRUE(frame);
  auto decoded = decodeInvocation(bodyOf(*frame), serviceInterface(), nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->selector, "ask:reply:");
  EXPECT_EQ(decoded->replyId, 9u);
  EXPECT_EQ(decoded->arguments, std::vector<Value>{Value("question")});

  Invocation reply;
  reply.kind = Invocation::Kind::Reply;
  reply.replyId = 9;
  reply.arguments = {Value(42)};
  const std::vector<ClassSet> numbers{ClassSet{ArchiveClass::kNumber}};
  auto lookup = [&](std::uint64_t id) { return id == 9 ? &numbers : nullptr; };
  auto r = decodeInvocation(bodyOf(*encodeFrame(reply, kDefaultMaxFrameBytes)), serviceInterface(), lookup);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, Invocation::Kind::Reply);
  EXPECT_EQ(r->arguments.at(0), Value(42));
}

TEST(WireTest, RefusesInvocationsTheInterfaceDoesNotAllow) {
  struct Case {
    const char* name;
    Invocation inv;
    IpcErrorCode code;
  };
  auto call = [](std::string sel, std::uint64_t reply, std::vector<Value> args) {
    Invocation i;
    i.selector = std::move(sel);
    i.replyId = reply;
    i.arguments = std::move(args);
    return i;
  };
  Invocation strayReply;
  strayReply.kind = Invocation::Kind::Reply;
  strayReply.replyId = 5;
  const std::vector<Case> cases = {
      {"unknown selector", call("other:", 0, {Value(1)}), kErrorUnknownSelector},
      {"unlisted argument class", call("take:", 0, {Value("text")}), kErrorArguments},
      {"too few arguments", call("take:", 0, {}), kErrorArguments},
      {"too many arguments", call("take:", 0, {Value(1), Value(2)}), kErrorArguments},
      {"reply id on a one-way call", call("take:", 3, {Value(1)}), kErrorArguments},
      {"no reply id on a call with reply", call("ask:reply:", 0, {Value("q")}), kErrorArguments},
      {"reply to no pending call", strayReply, kErrorUnexpectedReply},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto frame = encodeFrame(k.inv, kDefaultMaxFrameBytes);
    ASSERT_TRUE(frame);
    Error error;
    EXPECT_FALSE(decodeInvocation(bodyOf(*frame), serviceInterface(), [](std::uint64_t) {
      return static_cast<const std::vector<ClassSet>*>(nullptr);
    }, &error));
    EXPECT_EQ(error.code, k.code) << error.description();
  }
}

TEST(WireTest, RefusesDamagedArchives) {
  Invocation call;
  call.selector = "take:";
  call.arguments = {Value(1)};
  const Data good = bodyOf(*encodeFrame(call, kDefaultMaxFrameBytes));
  for (std::size_t cut : {std::size_t{0}, std::size_t{8}, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(decodeInvocation(Data(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                                  serviceInterface(), nullptr));
  }
  // An archive of another version.
  KeyedArchiver a(true);
  a.encodeInt64(2, "v");
  a.encodeInt64(1, "k");
  a.encodeString("take:", "s");
  ASSERT_TRUE(a.finishEncoding());
  Error error;
  EXPECT_FALSE(decodeInvocation(a.encodedData(), serviceInterface(), nullptr, &error));
  EXPECT_EQ(error.code, kErrorMalformed);
}

TEST(WireTest, FrameDecoderSplitsStreamsAndRefusesOversizeHeadersBeforeBuffering) {
  Invocation call;
  call.selector = "take:";
  call.arguments = {Value(7)};
  const Data frame = *encodeFrame(call, kDefaultMaxFrameBytes);
  Data stream = frame;
  stream.insert(stream.end(), frame.begin(), frame.end());

  FrameDecoder decoder;
  std::size_t bodies = 0;
  for (std::uint8_t byte : stream) {  // one byte at a time: every split point
    decoder.append(std::span<const std::uint8_t>(&byte, 1));
    while (auto body = decoder.next()) {
      ++bodies;
      EXPECT_EQ(*body, bodyOf(frame));
    }
  }
  EXPECT_EQ(bodies, 2u);
  EXPECT_FALSE(decoder.failed());

  FrameDecoder small(16);
  const std::uint8_t header[] = {0, 0, 0, 17};
  small.append(header);
  EXPECT_FALSE(small.next());
  EXPECT_TRUE(small.failed());
  EXPECT_EQ(small.error().code, kErrorFrameTooLarge);

  EXPECT_FALSE(encodeFrame(call, 8)) << "the sender keeps to the cap as well";
}

}  // namespace
}  // namespace platform::ipc
