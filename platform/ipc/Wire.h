#pragma once
// What travels over a service connection: length-prefixed frames, each holding one invocation as a secure keyed
// archive of the data layer. FORMAT.md beside this file gives the layout and the limits.
//
// Everything read here comes from another process and is hostile until checked: a frame longer than the cap, an
// archive that does not decode, a selector the interface does not declare, a wrong argument count or an argument
// of a class its method does not allow all fail the decode (the connection then closes; nothing is delivered).
// Stateless functions and a small per-connection decoder; the decoder is confined to its reader thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/ipc/Interface.h"

namespace platform::ipc {

// Error domain of the channel's failures.
inline constexpr const char* kIpcErrorDomain = "platform.ipc";
enum IpcErrorCode : int {
  kErrorFrameTooLarge = 1,     // a frame's length is above the cap (or 0)
  kErrorMalformed = 2,         // the archive or its fields do not decode
  kErrorUnknownSelector = 3,   // the interface declares no such method
  kErrorArguments = 4,         // wrong argument count, or an argument of a class its method does not allow
  kErrorUnexpectedReply = 5,   // a reply to no pending call
  kErrorEncoding = 6,          // an argument cannot be archived securely
  kErrorSocket = 7,            // the socket folder or the socket could not be set up
  kErrorPeerRefused = 8,       // the peer is another user or another program
  kErrorLaunch = 9,            // the service could not be started or did not come up in time
  kErrorInvalid = 10,          // the connection is invalidated
  kErrorTimedOut = 11,         // a frame did not arrive whole in time
  kErrorResources = 12,        // the process is out of threads or descriptors
};

// Frames larger than this are refused unless a connection sets another cap.
inline constexpr std::size_t kDefaultMaxFrameBytes = 64u << 20;
// Received frames that may wait for delivery on one connection before its reader stops reading.
inline constexpr std::size_t kDefaultMaxQueuedFrames = 256;
inline constexpr std::size_t kDefaultMaxQueuedBytes = 8u << 20;
// Frames waiting to be written to a peer before a service stops reading that peer.
inline constexpr std::size_t kDefaultMaxQueuedOutgoingFrames = 4096;
// How long a started frame (and a service's first frame) may take to arrive whole.
inline constexpr std::chrono::milliseconds kDefaultReadTimeout{30000};
inline constexpr std::size_t kFrameHeaderBytes = 4;
inline constexpr std::int64_t kWireVersion = 1;

struct Invocation {
  enum class Kind : std::int64_t { Call = 1, Reply = 2 };
  Kind kind = Kind::Call;
  std::string selector;         // calls only
  std::uint64_t replyId = 0;    // a call: non-zero when the caller waits for a reply; a reply: the call answered
  std::vector<Value> arguments;
};

// The frame (header and archive) of an invocation; nothing (and `error`) when an argument cannot be archived
// securely or the archive would exceed `maxFrameBytes`.
[[nodiscard]] std::optional<Data> encodeFrame(const Invocation& invocation, std::size_t maxFrameBytes,
                                              Error* error = nullptr);

// Classes of the arguments of the reply to call `replyId`; null when no such call is pending.
using ReplyClassesLookup = std::function<const std::vector<ClassSet>*(std::uint64_t replyId)>;

// Decodes one frame body (the archive, without its header). Calls are checked against `exported` (the
// protocol this end serves), replies against `replyClasses`. Nothing (and `error`) on any failure.
[[nodiscard]] std::optional<Invocation> decodeInvocation(std::span<const std::uint8_t> body, const Interface& exported,
                                                         const ReplyClassesLookup& replyClasses,
                                                         Error* error = nullptr);

// Splits a byte stream into frame bodies. Feed what the socket gave; take each complete body with next().
class FrameDecoder {
 public:
  explicit FrameDecoder(std::size_t maxFrameBytes = kDefaultMaxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

  void append(std::span<const std::uint8_t> bytes);
  // The next complete body; nothing when more bytes are needed or the stream failed (see failed()). A header
  // announcing 0 bytes or more than the cap fails the stream for good, before anything is allocated for it.
  std::optional<Data> next();
  bool failed() const { return failed_; }
  // True while part of a frame (a header, or a body not yet whole) is buffered.
  bool hasPartialFrame() const { return buffer_.size() > start_; }
  const Error& error() const { return error_; }

 private:
  const std::size_t maxFrameBytes_;
  Data buffer_;
  std::size_t start_ = 0;  // first unread byte of buffer_
  bool failed_ = false;
  Error error_;
};

}  // namespace platform::ipc
