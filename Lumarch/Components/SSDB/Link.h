#pragma once
// One TCP connection speaking the SSDB wire format (README.md): length-prefixed blocks, a message ends with an empty
// line. The command client owns one connecting link per connection; the server side (listen, accept, non-blocking
// reads) serves the stand-in server. Requests in Redis form are converted on the fly (RedisLink).
// A link, its buffers and its converter are used by one thread at a time; the owner serialises access.
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/SSDB/Buffer.h"

namespace ssdb {

class RedisLink;

class Link {
 public:
  // Most blocks that one message may hold: bounds the views kept per message whatever the byte limit.
  static constexpr int kMaxBlocksPerMessage = 1 << 22;

  // A link without socket. A server-side listening link (true) has no buffers; others get two 1024-byte buffers.
  explicit Link(bool isServer = false);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link();

  // A blocking client link with SO_KEEPALIVE on, or nullptr when the address cannot be resolved or connected.
  // A dotted IPv4 host is used as it stands; anything else is looked up (IPv4); a name that does not resolve
  // gives nullptr.
  static std::unique_ptr<Link> connect(const char* host, int port);
  static std::unique_ptr<Link> connect(const std::string& host, int port);
  // A listening link (SO_REUSEADDR, backlog 1024) bound to `ip` and `port`, or nullptr.
  static std::unique_ptr<Link> listen(const char* ip, int port);
  // Takes a descriptor that the caller hands over (a connected socket); the link closes it.
  static std::unique_ptr<Link> adopt(int fd);

  // One connection of a listening link, or nullptr (also when a non-blocking listener has none waiting).
  std::unique_ptr<Link> accept();

  int fd() const { return sock_; }
  bool isNonBlocking() const { return noblock_; }
  const std::string& remoteIp() const { return remoteIp_; }
  int remotePort() const { return remotePort_; }
  Buffer* input() const { return input_.get(); }
  Buffer* output() const { return output_.get(); }

  // Largest message that recv() accepts (kDefaultMaxMessageBytes unless set); a block or message over it, or more
  // than kMaxBlocksPerMessage blocks, is malformed.
  int maxMessageBytes() const { return maxMessageBytes_; }
  void setMaxMessageBytes(int bytes) { maxMessageBytes_ = bytes; }

  void nodelay(bool enable = true);
  void keepalive(bool enable = true);
  void noblock(bool enable = true);
  void close();

  // Socket to input buffer: the count read, -1 on an error. Bytes that arrived before the peer ended its side count
  // as read (and stay to be served); 0 only when nothing came and the stream has ended, or, non-blocking, when
  // nothing is waiting. atEnd() tells the end of the stream from "nothing yet".
  int read();
  bool atEnd() const { return atEnd_; }
  // Output buffer to socket: the count written, or -1 on an error. flush() writes until empty or an error.
  int write();
  int flush();

  // One message off the input buffer. Its blocks, an empty list while the message is incomplete, or nullptr when
  // the data is malformed (or over the limits) or the buffer cannot grow; the bad bytes then stay, so the link
  // takes no further messages and its owner closes it. The list and its views stay valid until the next call.
  const std::vector<Bytes>* recv();
  // After recv() gave nullptr: true when the message was well-formed so far but over the limits (a block or the
  // whole message longer than maxMessageBytes(), or too many blocks), so that a server can say so before closing.
  bool overLimit() const { return overLimit_; }

  // Queue one message in the output buffer (written by write()/flush()). A packet of strings goes out as a Redis
  // reply when the peer spoke Redis; an empty packet adds nothing. Always 0.
  int send(const std::vector<std::string>& packet);
  int send(const std::vector<Bytes>& packet);
  int send(const Bytes& s1);
  int send(const Bytes& s1, const Bytes& s2);
  int send(const Bytes& s1, const Bytes& s2, const Bytes& s3);
  int send(const Bytes& s1, const Bytes& s2, const Bytes& s3, const Bytes& s4);
  int send(const Bytes& s1, const Bytes& s2, const Bytes& s3, const Bytes& s4, const Bytes& s5);

  // Reads until one message is complete: its blocks, or nullptr when it is malformed or the link fails.
  const std::vector<Bytes>* response();
  // send(), flush(), response(): the reply's blocks, or nullptr.
  const std::vector<Bytes>* request(const Bytes& s1);
  const std::vector<Bytes>* request(const Bytes& s1, const Bytes& s2);
  const std::vector<Bytes>* request(const Bytes& s1, const Bytes& s2, const Bytes& s3);
  const std::vector<Bytes>* request(const Bytes& s1, const Bytes& s2, const Bytes& s3, const Bytes& s4);
  const std::vector<Bytes>* request(const Bytes& s1, const Bytes& s2, const Bytes& s3, const Bytes& s4,
                                    const Bytes& s5);

 private:
  const std::vector<Bytes>* incomplete();  // makes room for more input and gives the empty list (nullptr: no room)

  int sock_ = -1;
  bool noblock_ = false;
  bool atEnd_ = false;  // the peer has shut down its side; no more bytes will come
  bool overLimit_ = false;  // why the last recv() refused (see overLimit())
  std::vector<Bytes> recv_data_;
  std::unique_ptr<RedisLink> redis_;
  std::string remoteIp_;  // dotted IPv4
  int remotePort_ = -1;
  std::unique_ptr<Buffer> input_;
  std::unique_ptr<Buffer> output_;
  int maxMessageBytes_ = kDefaultMaxMessageBytes;
};

}  // namespace ssdb
