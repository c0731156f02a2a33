#include "Lumarch/Components/SSDB/Link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Lumarch/Components/SSDB/RedisLink.h"

namespace ssdb {

namespace {

constexpr int kLinkBufferBytes = 1024;

// Three dots, each after 1 to 3 digits, and only digits after the last one.
bool isDottedIPv4(const char* host) {
  int dots = 0, digits = 0;
  for (const char* p = host; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++digits;
    } else if (*p == '.') {
      if (digits < 1 || digits > 3) return false;
      ++dots;
      digits = 0;
    } else {
      return false;
    }
  }
  return dots == 3 && digits > 0;
}

std::string lookupIPv4(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0) return {};
  std::string ip;
  for (addrinfo* ai = result; ai != nullptr && ip.empty(); ai = ai->ai_next) {
    char text[INET_ADDRSTRLEN];
    const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr) ip = text;
  }
  freeaddrinfo(result);
  return ip;
}

void setOption(int fd, int level, int name, int value) {
  // A socket option that cannot be set leaves the link usable; nothing depends on it for correctness.
  (void)setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

Link::Link(bool isServer) {
  if (!isServer) {
    input_ = std::make_unique<Buffer>(kLinkBufferBytes);
    output_ = std::make_unique<Buffer>(kLinkBufferBytes);
  }
}

Link::~Link() { close(); }

std::unique_ptr<Link> Link::connect(const char* host, int port) {
  std::string ip = isDottedIPv4(host) ? std::string(host) : lookupIPv4(host);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A name that does not resolve fails here: the unset address would reach this machine instead.
  if (ip.empty() || inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) return nullptr;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r == -1 && errno == EINTR);
  if (r == -1) {
    ::close(fd);
    return nullptr;
  }
  auto link = std::make_unique<Link>(false);
  link->sock_ = fd;
  link->remoteIp_ = ip;
  link->remotePort_ = port;
  link->keepalive(true);
  return link;
}

std::unique_ptr<Link> Link::connect(const std::string& host, int port) { return connect(host.c_str(), port); }

std::unique_ptr<Link> Link::listen(const char* ip, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ip, &addr.sin_addr) != 1) return nullptr;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == -1 || ::listen(fd, 1024) == -1) {
    ::close(fd);
    return nullptr;
  }
  auto link = std::make_unique<Link>(true);
  link->sock_ = fd;
  link->remoteIp_ = ip;
  link->remotePort_ = port;
  return link;
}

std::unique_ptr<Link> Link::adopt(int fd) {
  auto link = std::make_unique<Link>(false);
  link->sock_ = fd;
  return link;
}

std::unique_ptr<Link> Link::accept() {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int fd;
  do {
    fd = ::accept4(sock_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return nullptr;
  linger lg{1, 0};
  // Close at once, without lingering over unsent bytes of a peer that is gone.
  (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  auto link = std::make_unique<Link>(false);
  link->sock_ = fd;
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  link->remoteIp_ = text;
  link->remotePort_ = ntohs(addr.sin_port);
  return link;
}

void Link::nodelay(bool enable) { setOption(sock_, IPPROTO_TCP, TCP_NODELAY, enable ? 1 : 0); }

void Link::keepalive(bool enable) { setOption(sock_, SOL_SOCKET, SO_KEEPALIVE, enable ? 1 : 0); }

void Link::noblock(bool enable) {
  noblock_ = enable;
  (void)fcntl(sock_, F_SETFL, enable ? (O_NONBLOCK | O_RDWR) : O_RDWR);  // only fails for a bad descriptor
}

void Link::close() {
  if (sock_ >= 0) ::close(sock_);
  sock_ = -1;
}

int Link::read() {
  input_->nice();
  if (input_->empty() && input_->total() > Buffer::kShrinkTotal) input_->shrink(Buffer::kShrinkTotal);
  int total = 0;
  while (input_->space() > 0) {
    const ssize_t n = ::read(sock_, input_->slot(), static_cast<std::size_t>(input_->space()));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return -1;
    }
    if (n == 0) {
      // The peer sent all it will: what arrived before the end is still a request to serve.
      atEnd_ = true;
      break;
    }
    input_->incr(static_cast<int>(n));
    total += static_cast<int>(n);
    if (!noblock_) break;
  }
  return total;
}

int Link::write() {
  int total = 0;
  while (output_->size() > 0) {
    const ssize_t n = ::send(sock_, output_->data(), static_cast<std::size_t>(output_->size()), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return -1;
    }
    if (n == 0) break;
    output_->decr(static_cast<int>(n));
    total += static_cast<int>(n);
    if (!noblock_) break;
  }
  output_->nice();
  if (output_->empty() && output_->total() > Buffer::kShrinkTotal) output_->shrink(Buffer::kShrinkTotal);
  return total;
}

int Link::flush() {
  int total = 0;
  while (output_->size() > 0) {
    const int n = write();
    if (n == -1) return -1;
    // A blocking socket only makes no progress when its send timeout ran out: give up rather than spin.
    if (n == 0 && !noblock_) return -1;
    total += n;
  }
  return total;
}

const std::vector<Bytes>* Link::incomplete() {
  recv_data_.clear();
  if (input_->space() == 0) {
    input_->nice();
    if (input_->space() == 0 && input_->grow() == -1) return nullptr;
  }
  return &recv_data_;
}

const std::vector<Bytes>* Link::recv() {
  recv_data_.clear();
  overLimit_ = false;
  // Blank lines between messages carry nothing: drop them so that a stream of them cannot fill the buffer.
  while (input_->size() > 0 && (input_->data()[0] == '\n' || input_->data()[0] == '\r')) input_->decr(1);
  if (input_->empty()) return &recv_data_;

  if (input_->data()[0] == '*') {
    if (!redis_) redis_ = std::make_unique<RedisLink>();
    const std::vector<Bytes>* req = redis_->recv_req(input_.get(), maxMessageBytes_, kMaxBlocksPerMessage);
    if (req == nullptr) {
      overLimit_ = redis_->overLimit();
      return nullptr;
    }
    recv_data_ = *req;
    return &recv_data_;
  }

  const char* p = input_->data();
  const long long avail = input_->size();
  long long parsed = 0;
  for (;;) {
    if (parsed >= avail) return incomplete();
    if (p[parsed] == '\n') {
      input_->decr(static_cast<int>(parsed + 1));
      return &recv_data_;
    }
    if (p[parsed] == '\r') {
      if (parsed + 1 >= avail) return incomplete();
      if (p[parsed + 1] != '\n') return nullptr;
      input_->decr(static_cast<int>(parsed + 2));
      return &recv_data_;
    }
    long long length = 0;
    int lineSize = 0;
    const int r = parse_length_line(p + parsed, static_cast<int>(avail - parsed), maxMessageBytes_, &length,
                                    &lineSize);
    if (r < 0) {
      overLimit_ = is_length_line(p + parsed, static_cast<int>(avail - parsed));
      return nullptr;
    }
    if (r == 0) return incomplete();
    // Refuse an oversize message as soon as its length line says so, before waiting for (and buffering) its bytes.
    if (parsed + lineSize + length > maxMessageBytes_ || static_cast<int>(recv_data_.size()) >= kMaxBlocksPerMessage) {
      overLimit_ = true;
      return nullptr;
    }
    if (avail - parsed - lineSize < length + 1) return incomplete();
    recv_data_.emplace_back(p + parsed + lineSize, static_cast<int>(length));
    parsed += lineSize + length;
    if (p[parsed] == '\n') {
      parsed += 1;
    } else if (avail - parsed < 2) {
      return incomplete();  // judged once the next byte is in
    } else if (p[parsed] == '\r' && p[parsed + 1] == '\n') {
      parsed += 2;
    } else {
      return nullptr;
    }
  }
}

int Link::send(const std::vector<std::string>& packet) {
  if (packet.empty()) return 0;
  if (redis_) return redis_->send_resp(output_.get(), packet);
  for (const std::string& s : packet) output_->append_record(s);
  output_->append('\n');
  return 0;
}

int Link::send(const std::vector<Bytes>& packet) {
  for (const Bytes& s : packet) output_->append_record(s);
  output_->append('\n');
  return 0;
}

int Link::send(const Bytes& s1) { return send(std::vector<Bytes>{s1}); }
int Link::send(const Bytes& s1, const Bytes& s2) { return send(std::vector<Bytes>{s1, s2}); }
int Link::send(const Bytes& s1, const Bytes& s2, const Bytes& s3) { return send(std::vector<Bytes>{s1, s2, s3}); }
int Link::send(const Bytes& s1, const Bytes& s2, const Bytes& s3, const Bytes& s4) {
  return send(std::vector<Bytes>{s1, s2, s3, s4});
}
int Link::send(const Bytes& s1, const Bytes& s2, const Bytes& s3, const Bytes& s4, const Bytes& s5) {
  return send(std::vector<Bytes>{s1, s2, s3, s4, s5});
}

const std::vector<Bytes>* Link::response() {
  for (;;) {
    const std::vector<Bytes>* r = recv();
    if (r == nullptr) return nullptr;
    if (!r->empty()) return r;
    if (read() <= 0) return nullptr;
  }
}

const std::vector<Bytes>* Link::request(const Bytes& s1) {
  send(s1);
  return flush() == -1 ? nullptr : response();
}
const std::vector<Bytes>* Link::request(const Bytes& s1, const Bytes& s2) {
  send(s1, s2);
  return flush() == -1 ? nullptr : response();
}
const std::vector<Bytes>* Link::request(const Bytes& s1, const Bytes& s2, const Bytes& s3) {
  send(s1, s2, s3);
  return flush() == -1 ? nullptr : response();
}
const std::vector<Bytes>* Link::request(const Bytes& s1, const Bytes& s2, const Bytes& s3, const Bytes& s4) {
  send(s1, s2, s3, s4);
  return flush() == -1 ? nullptr : response();
}
const std::vector<Bytes>* Link::request(const Bytes& s1, const Bytes& s2, const Bytes& s3, const Bytes& s4,
                                        const Bytes& s5) {
  send(s1, s2, s3, s4, s5);
  return flush() == -1 ? nullptr : response();
}

}  // namespace ssdb
