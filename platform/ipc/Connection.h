#pragma once
// A connection to a named service (client side) or from one peer (made by a Listener, service side): calls of
// an exported protocol carried both ways as invocations (Wire.h), one-way or with one reply block.
//
// Client side: nothing is connected until the first message. Then the connection connects to the service's
// socket and, when nothing listens, starts the service executable (one start at a time across processes, a
// bounded wait for it to listen), as the platform starts a service on its first message. When the service goes
// away the interruption handler runs and pending replies are dropped; the next message connects (and starts the
// service) again; a message that reached a service in the middle of going down is lost with it (its
// interruption is reported like any other). Service side: when the peer goes away the connection is invalidated.
//
// States:  Created --resume()--> Resumed [client: Idle <-> Connected; service: Connected]
//          any --invalidate() or (service side) peer gone--> Invalidated (final; the invalidation handler runs once)
// Messages sent before resume() wait for it; messages sent after invalidation are dropped.
//
// Threads: safe from any thread. Incoming calls, reply blocks and the two handlers run on the connection's own
// serial delivery queue, never inside the call that caused them. A resumed service-side connection keeps itself
// alive until it is invalidated (its peer leaving invalidates it); a client connection belongs to its owner. Sending never blocks the caller: frames are
// written, and the service started, on a private serial send queue. A reader thread per connected socket reads
// and decodes frames. A malformed frame or archive closes this connection only.
//
// Limits against a hostile or busy peer: at most `maxQueuedFrames` frames (or `maxQueuedBytes` of them; one frame
// always fits) wait for delivery; while that is full the reader stops reading, so the peer's writes block instead
// of our memory growing. A frame once started must arrive whole within `readTimeout`, and on the service side the
// first frame too; otherwise the socket closes. A client given `firstAnswerTimeout` treats a service that sends
// nothing in that time after connecting as gone (interrupted; a service it started is killed). A service also
// stops reading a peer while `maxQueuedOutgoingFrames` frames wait to be written to it (a peer that calls but
// does not read its answers); a peer that reads nothing for 30 s is treated as gone. A reader thread that cannot
// be started closes the socket as a broken peer would (service side: invalidated; client side: interrupted).
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/ipc/Interface.h"
#include "platform/ipc/Wire.h"

namespace platform::ipc {

// One received call. `reply` is set for methods with a reply block: calling it sends the reply (the first call
// only); dropping it unanswered sends nothing.
struct IncomingCall {
  std::string selector;
  std::vector<Value> arguments;
  std::function<void(std::vector<Value>)> reply;
};

// The object a connection serves: receives the calls of the exported interface on the delivery queue.
class ExportedObject {
 public:
  virtual ~ExportedObject() = default;
  virtual void handleCall(IncomingCall& call) = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Handler = std::function<void()>;
  using ReplyHandler = std::function<void(const std::vector<Value>&)>;

  struct ServiceOptions {
    std::filesystem::path executable;       // empty: defaultServiceExecutable(name)
    double launchTimeoutSeconds = 10;        // how long a started service may take to listen
    std::size_t maxFrameBytes = kDefaultMaxFrameBytes;
    std::size_t maxQueuedFrames = kDefaultMaxQueuedFrames;  // received, not yet delivered
    std::size_t maxQueuedBytes = kDefaultMaxQueuedBytes;
    std::size_t maxQueuedOutgoingFrames = kDefaultMaxQueuedOutgoingFrames;  // service side: sent, not yet written
    std::chrono::milliseconds readTimeout = kDefaultReadTimeout;  // 0: none
    // Client side: a service that sends nothing within this time of our connecting with a first message (hung,
    // or stuck in its set-up) is treated as gone: the connection is interrupted, and the service is killed when
    // this connection started it and it is still our child. 0: no bound (a service that answers only some calls).
    std::chrono::milliseconds firstAnswerTimeout{0};
  };

  // What waits for delivery (for logs and tests).
  struct Backlog {
    std::size_t frames = 0;
    std::size_t bytes = 0;
    std::size_t peakFrames = 0;  // the most that ever waited at once
    std::size_t peakBytes = 0;
    bool readingPaused = false;  // the reader waits for the backlog to drain
    std::size_t outgoingFrames = 0;  // sent, not yet written (or dropped)
    std::size_t peakOutgoingFrames = 0;
  };

  // A client connection to `serviceName` (not yet resumed). Null for an invalid name.
  static std::shared_ptr<Connection> createWithServiceName(const std::string& serviceName, ServiceOptions options);
  static std::shared_ptr<Connection> createWithServiceName(const std::string& serviceName) {
    return createWithServiceName(serviceName, ServiceOptions{});
  }
  // The service side of an accepted socket (takes the descriptor). For the Listener.
  // `limits`: the frame, backlog and read-time limits (its executable and launch time are not used).
  static std::shared_ptr<Connection> createForAcceptedSocket(int fd, const std::string& serviceName,
                                                             ServiceOptions limits);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // --- Set-up, before resume() ---
  void setExportedInterface(Interface interface);
  void setExportedObject(std::shared_ptr<ExportedObject> object);
  void setRemoteObjectInterface(Interface interface);
  // Run on the delivery queue. Interruption: the service went away (client side). Invalidation: once, at the end.
  void setInterruptionHandler(Handler handler);
  void setInvalidationHandler(Handler handler);
  // Runs once, on the thread that ends the connection (invalidation, or its destruction unresumed). For the
  // Listener's count of live connections.
  void setEndObserver(Handler observer);

  // --- Life ---
  void resume();
  // Closes the socket and ends the connection; the invalidation handler runs once. Pending replies are dropped.
  void invalidate();
  bool isInvalidated() const;

  // --- Messages ---
  // Sends a call of the remote interface. `reply` must be given exactly when the method has a reply block; it
  // runs once on the delivery queue when the reply arrives, or never (connection interrupted or invalidated).
  // False only for a call the remote interface does not declare (a programmer error: nothing is sent). Arguments
  // that cannot be archived securely are dropped with the message (logged).
  bool send(const std::string& selector, std::vector<Value> arguments, ReplyHandler reply = nullptr);

  // --- Queries ---
  const std::string& serviceName() const { return serviceName_; }
  // The peer's process id while connected, else 0.
  pid_t processIdentifier() const;
  // The delivery queue.
  const DispatchQueue& queue() const { return queue_; }
  // The last failure to connect, start the service or decode a frame (for logs and tests).
  Error lastError() const;
  Backlog backlog() const;

  // Tests: the next `count` reader threads fail to start, as under a process or thread limit.
  static void failNextReaderStartsForTesting(int count);

 private:
  struct Socket;
  struct StartedService;
  enum class Side { Client, Service };

  Connection(Side side, std::string serviceName, ServiceOptions options);

  struct Outgoing;
  void post(Outgoing outgoing);
  void sendOnSendQueue(Outgoing& outgoing);
  // `started`: the service process this call started, when it did.
  int connectOrLaunch(Error* error, std::shared_ptr<StartedService>* started);
  std::shared_ptr<Socket> attachSocketLocked(int fd);
  void startReader(const std::shared_ptr<Socket>& socket);
  static void readerLoop(std::weak_ptr<Connection> weak, std::shared_ptr<Socket> socket, Interface exported,
                         ServiceOptions limits, bool firstFrameTimed);
  // Waits until the backlog has room for one more frame; false when the socket or the connection closed first.
  bool waitForRoom(const Socket& socket);
  void frameDelivered(std::size_t bytes);
  void outgoingQueued();
  void outgoingDone();
  // Shuts the socket down and wakes a reader that waits for room.
  void closeSocket(const std::shared_ptr<Socket>& socket);
  void deliver(Invocation invocation, std::uint64_t generation);
  void socketClosed(std::uint64_t generation, const Error& why);
  void sendReply(std::uint64_t replyId, std::uint64_t generation, std::vector<Value> arguments);
  void setLastError(const Error& e);

  const Side side_;
  const std::string serviceName_;
  const ServiceOptions options_;
  const DispatchQueue queue_;      // delivery: calls, replies, handlers
  const DispatchQueue sendQueue_;  // writes, connecting and starting the service

  mutable std::mutex mu_;  // guards every member below
  Interface exported_;
  Interface remote_;
  std::shared_ptr<ExportedObject> exportedObject_;
  Handler interruptionHandler_;
  Handler invalidationHandler_;
  Handler endObserver_;
  bool resumed_ = false;
  bool invalidated_ = false;
  struct Outgoing {
    Invocation invocation;
    std::vector<ClassSet> replyClasses;
    ReplyHandler reply;
  };
  std::vector<Outgoing> beforeResume_;     // messages sent before resume()
  std::shared_ptr<Socket> socket_;         // the connected socket, or null
  std::shared_ptr<Connection> keepAlive_;  // service side: itself, from resume() until invalidated
  std::uint64_t generation_ = 0;           // bumped per socket; a closed socket's report names its own
  std::uint64_t nextReplyId_ = 1;
  struct Pending {
    std::uint64_t generation;
    std::vector<ClassSet> classes;
    ReplyHandler handler;
  };
  std::map<std::uint64_t, Pending> pending_;  // calls waiting for their reply
  Error lastError_;
  Backlog backlog_;
  std::condition_variable roomCv_;  // the backlog shrank, or the socket or connection closed
};

}  // namespace platform::ipc
