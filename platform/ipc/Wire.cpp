#include "platform/ipc/Wire.h"

#include <algorithm>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace platform::ipc {
namespace {

// Top-level keys of an invocation archive (FORMAT.md).
constexpr const char* kKeyVersion = "v";
constexpr const char* kKeyKind = "k";
constexpr const char* kKeySelector = "s";
constexpr const char* kKeyReplyId = "r";
constexpr const char* kKeyCount = "n";

std::string argumentKey(std::size_t i) { return "a" + std::to_string(i); }

Error ipcError(IpcErrorCode code, std::string message) { return Error(kIpcErrorDomain, code, std::move(message)); }

bool fail(Error* error, IpcErrorCode code, std::string message) {
  if (error) *error = ipcError(code, std::move(message));
  return false;
}

}  // namespace

std::optional<Data> encodeFrame(const Invocation& invocation, std::size_t maxFrameBytes, Error* error) {
  if (invocation.arguments.size() > Interface::kMaxArguments) {
    fail(error, kErrorEncoding, "too many arguments");
    return std::nullopt;
  }
  KeyedArchiver archiver(/*requiresSecureCoding=*/true);
  archiver.encodeInt64(kWireVersion, kKeyVersion);
  archiver.encodeInt64(static_cast<std::int64_t>(invocation.kind), kKeyKind);
  if (invocation.kind == Invocation::Kind::Call) archiver.encodeString(invocation.selector, kKeySelector);
  archiver.encodeUInt64(invocation.replyId, kKeyReplyId);
  archiver.encodeInt64(static_cast<std::int64_t>(invocation.arguments.size()), kKeyCount);
  for (std::size_t i = 0; i < invocation.arguments.size(); ++i)
    archiver.encodeObject(invocation.arguments[i], argumentKey(i));
  if (!archiver.finishEncoding()) {
    fail(error, kErrorEncoding, "invocation " + invocation.selector + ": " + archiver.error().description());
    return std::nullopt;
  }
  const Data& body = archiver.encodedData();
  if (body.empty() || body.size() > maxFrameBytes || body.size() > 0xFFFFFFFFu) {
    fail(error, kErrorFrameTooLarge,
         "invocation " + invocation.selector + " is " + std::to_string(body.size()) + " bytes, above the cap");
    return std::nullopt;
  }
  Data frame;
  frame.reserve(kFrameHeaderBytes + body.size());
  const auto n = static_cast<std::uint32_t>(body.size());
  frame.push_back(static_cast<std::uint8_t>(n >> 24));
  frame.push_back(static_cast<std::uint8_t>(n >> 16));
  frame.push_back(static_cast<std::uint8_t>(n >> 8));
  frame.push_back(static_cast<std::uint8_t>(n));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::optional<Invocation> decodeInvocation(std::span<const std::uint8_t> body, const Interface& exported,
                                           const ReplyClassesLookup& replyClasses, Error* error) {
  KeyedUnarchiver coder(body, /*requiresSecureCoding=*/true);
  auto failed = [&](IpcErrorCode code, std::string message) -> std::optional<Invocation> {
    fail(error, code, std::move(message));
    return std::nullopt;
  };
  if (coder.failed()) return failed(kErrorMalformed, coder.error().description());
  if (coder.decodeInt64(kKeyVersion) != kWireVersion) return failed(kErrorMalformed, "unknown wire version");

  Invocation inv;
  const std::int64_t kind = coder.decodeInt64(kKeyKind);
  const std::int64_t count = coder.decodeInt64(kKeyCount);
  inv.replyId = coder.decodeUInt64(kKeyReplyId);
  if (coder.failed()) return failed(kErrorMalformed, coder.error().description());
  if (count < 0 || count > static_cast<std::int64_t>(Interface::kMaxArguments))
    return failed(kErrorArguments, "argument count " + std::to_string(count));

  const std::vector<ClassSet>* classes = nullptr;
  if (kind == static_cast<std::int64_t>(Invocation::Kind::Call)) {
    inv.kind = Invocation::Kind::Call;
    auto selector = coder.decodeString(kKeySelector);
    if (!selector || coder.failed()) return failed(kErrorMalformed, "call without selector");
    const MethodSignature* signature = exported.method(*selector);
    if (!signature) return failed(kErrorUnknownSelector, "unknown selector " + *selector);
    // A reply is waited for exactly when the method declares one.
    if (signature->hasReply != (inv.replyId != 0)) return failed(kErrorArguments, "reply mismatch for " + *selector);
    inv.selector = std::move(*selector);
    classes = &signature->arguments;
  } else if (kind == static_cast<std::int64_t>(Invocation::Kind::Reply)) {
    inv.kind = Invocation::Kind::Reply;
    classes = (inv.replyId != 0 && replyClasses) ? replyClasses(inv.replyId) : nullptr;
    if (!classes) return failed(kErrorUnexpectedReply, "reply to no pending call");
  } else {
    return failed(kErrorMalformed, "unknown invocation kind " + std::to_string(kind));
  }
  if (static_cast<std::size_t>(count) != classes->size())
    return failed(kErrorArguments, "argument count " + std::to_string(count) + " for " + inv.selector);

  inv.arguments.reserve(classes->size());
  for (std::size_t i = 0; i < classes->size(); ++i) {
    inv.arguments.push_back(coder.decodeObjectOfClasses(argumentKey(i), (*classes)[i]));
    if (coder.failed())
      return failed(kErrorArguments, "argument " + std::to_string(i) + " of " + inv.selector + ": " +
                                         coder.error().description());
  }
  return inv;
}

void FrameDecoder::append(std::span<const std::uint8_t> bytes) {
  if (failed_) return;
  // Drop what was consumed before growing, so the buffer stays near one frame.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Data> FrameDecoder::next() {
  if (failed_) return std::nullopt;
  const std::size_t available = buffer_.size() - start_;
  if (available < kFrameHeaderBytes) return std::nullopt;
  const std::uint8_t* p = buffer_.data() + start_;
  const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  if (length == 0 || length > maxFrameBytes_) {
    failed_ = true;
    error_ = ipcError(kErrorFrameTooLarge, "frame of " + std::to_string(length) + " bytes (cap " +
                                               std::to_string(maxFrameBytes_) + ")");
    buffer_.clear();
    start_ = 0;
    return std::nullopt;
  }
  if (available - kFrameHeaderBytes < length) return std::nullopt;
  Data body(p + kFrameHeaderBytes, p + kFrameHeaderBytes + length);
  start_ += kFrameHeaderBytes + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return body;
}

}  // namespace platform::ipc
