/*
 * Turns each client operation into a list of strings, sends it over one link and reads the reply,
 * a list whose first string is the status. An operation picks the strings to send and how to read
 * the reply: as a number, a text, a list, an optional count or the bare status. The overloads of
 * request all end in the one that takes a whole vector, which fills resp_. The readers copy from
 * there into the caller's output before the next request replaces it. connect has to come first,
 * since request uses link_ without checking it.
 */
#include "Lumarch/Components/SSDB/ClientImpl.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <sys/time.h>

#include "Lumarch/Components/SSDB/Link.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"

namespace ssdb {

namespace {

// How long the auth exchange may take: a listener that never answers is not our server.
constexpr int kAuthTimeoutSeconds = 5;

// Signed numbers keep their minus sign on the wire: an increment of -3 goes out as "-3".
std::string dec(int64_t v) { return std::to_string(v); }
// Limits and offsets need the unsigned form: the largest uint64_t goes out as
// 18446744073709551615, where dec would send -1.
std::string udec(uint64_t v) { return std::to_string(v); }
// A missing score still yields a string, so it keeps its place in the request and the arguments
// after it do not shift.
std::string optScore(const int64_t* v) { return v ? dec(*v) : std::string(); }

// strtoll in base 10; errno 0 when the whole text was a number, else EINVAL unless the conversion set it.
int64_t str_to_int64(const std::string& s) {
  // strtoll sets errno on failure but leaves it alone on success, so a value left by an earlier
  // call has to be cleared first.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // Catches text without digits and text with a rest: "12x" returns 12 with EINVAL. A number out
  // of range keeps the ERANGE from strtoll and comes back as the nearest int64_t limit.
  if (errno == 0 && (end == s.c_str() || *end != '\0')) errno = EINVAL;
  return v;
}

// For commands whose reply must carry a number. The second string is required even when ret is
// null, so a bare "ok" becomes "server_error". Text that is not a number leaves the status "ok",
// and errno tells the difference.
ReplyStatus readInt(const std::vector<std::string>* resp, int64_t* ret) {
  ReplyStatus s(resp);
  if (!s.ok()) return s;
  if (resp->size() < 2) return ReplyStatus("server_error");
  if (ret) *ret = str_to_int64((*resp)[1]);
  return s;
}

// Takes the second string byte for byte, so a value may hold zero bytes or line feeds. An empty
// value is a success, a missing one is "server_error".
ReplyStatus readStr(const std::vector<std::string>* resp, std::string* ret) {
  ReplyStatus s(resp);
  if (!s.ok()) return s;
  if (resp->size() < 2) return ReplyStatus("server_error");
  if (ret) *ret = (*resp)[1];
  return s;
}

// Appends the strings after the status as they came, without pairing or counting them. A reply of
// only "ok" is an empty list, not an error.
ReplyStatus readList(const std::vector<std::string>* resp, std::vector<std::string>* ret) {
  ReplyStatus s(resp);
  // ok() implies a reply with at least one string, which makes begin() + 1 valid.
  if (s.ok() && ret) ret->insert(ret->end(), resp->begin() + 1, resp->end());
  return s;
}

// Unlike readInt, this asks for the number only when the caller wants it: with a null ret a bare
// "ok" stays "ok". With ret set, the same reply becomes "error".
ReplyStatus readCount(const std::vector<std::string>* resp, int64_t* ret) {
  ReplyStatus s(resp);
  if (!ret || !s.ok()) return s;
  if (resp->size() < 2) return ReplyStatus("error");
  *ret = str_to_int64((*resp)[1]);
  return s;
}

// Zero seconds means no limit for these socket options, which is how connect lifts the bound
// again.
void setTimeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  // Without them the exchange only loses its time bound; it still works with a server that answers.
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

// Null stands for a failed link and is tested first; the test for an empty list then guards
// front(). A reply {"not_found"} gives the code "not_found".
ReplyStatus::ReplyStatus(const std::vector<std::string>* resp) {
  if (resp == nullptr) {
    code_ = "disconnected";
  } else if (resp->empty()) {
    code_ = "error";
  } else {
    code_ = resp->front();
  }
}

std::unique_ptr<Client> Client::connect(const char* host, int port, const std::string& authToken) {
  // A std::string cannot be built from a null pointer, so a null host is replaced before the
  // conversion. The string argument also selects the overload below.
  return connect(std::string(host ? host : ""), port, authToken);
}

std::unique_ptr<Client> Client::connect(const std::string& host, int port, const std::string& authToken) {
  static std::once_flag sigpipeOnce;
  // The setting is process-wide. Making it once means that a handler the program installs later is
  // not overwritten by the next connect.
  std::call_once(sigpipeOnce, [] { std::signal(SIGPIPE, SIG_IGN); });

  auto client = std::make_unique<ClientImpl>();
  client->link_ = Link::connect(host, port);
  if (!client->link_) return nullptr;
  if (!authToken.empty()) {
    // Set before the auth request, so that both its sending and its reading fall under the bound.
    setTimeouts(client->link_->fd(), kAuthTimeoutSeconds);
    const ReplyStatus s(client->request("auth", authToken));
    // Covers a failed link ("disconnected") as well as a refusal by the server. The client is
    // destroyed on return.
    if (!s.ok()) return nullptr;
    // Back to waiting without limit: with the bound left on, a later command that takes the server
    // longer than 5 seconds could fail.
    setTimeouts(client->link_->fd(), 0);
  }
  return client;
}

ClientImpl::ClientImpl() = default;
ClientImpl::~ClientImpl() = default;

// Runs one exchange: size check, send, flush, wait, copy. Null means that the link failed, which
// ReplyStatus turns into "disconnected". A request that is too large gets an ordinary reply with
// its own status, so the owner need not reconnect. A non-null result points to resp_, so a pointer
// kept from an earlier call shows the newest strings.
const std::vector<std::string>* ClientImpl::request(const std::vector<std::string>& req) {
  // A request the server would refuse (by closing the connection) is refused here, keeping the connection.
  std::size_t bytes = 1;
  // The 22 leaves room for the 20 digits of the largest 64-bit size and two line feeds. For
  // {"get", "k"} the estimate is 1 + (3 + 22) + (1 + 22) = 49 bytes, more than such short strings
  // need.
  for (const std::string& s : req) bytes += s.size() + 22;  // length line, line feed
  if (bytes > static_cast<std::size_t>(kMaxMessageBytes)) {
    resp_ = {"client_error", "request too large"};
    return &resp_;
  }
  link_->send(req);
  // Returns before reading, since waiting for the answer to a request that did not go out could
  // block without end.
  if (link_->flush() == -1) return nullptr;
  const std::vector<Bytes>* packet = link_->response();
  if (packet == nullptr) return nullptr;
  // The packet holds views of bytes it does not own, so they are copied into strings here. The old
  // reply is dropped only once a new one has come.
  resp_.clear();
  resp_.reserve(packet->size());
  for (const Bytes& b : *packet) resp_.push_back(b.String());
  return &resp_;
}

const std::vector<std::string>* ClientImpl::request(const std::string& cmd) {
  // Naming the vector type selects the overload that does the sending; passing cmd itself would
  // call this overload again.
  return request(std::vector<std::string>{cmd});
}
const std::vector<std::string>* ClientImpl::request(const std::string& cmd, const std::string& s2) {
  return request(std::vector<std::string>{cmd, s2});
}
const std::vector<std::string>* ClientImpl::request(const std::string& cmd, const std::string& s2,
                                                    const std::string& s3) {
  return request(std::vector<std::string>{cmd, s2, s3});
}
const std::vector<std::string>* ClientImpl::request(const std::string& cmd, const std::string& s2,
                                                    const std::string& s3, const std::string& s4) {
  return request(std::vector<std::string>{cmd, s2, s3, s4});
}
const std::vector<std::string>* ClientImpl::request(const std::string& cmd, const std::string& s2,
                                                    const std::string& s3, const std::string& s4,
                                                    const std::string& s5) {
  return request(std::vector<std::string>{cmd, s2, s3, s4, s5});
}
const std::vector<std::string>* ClientImpl::request(const std::string& cmd, const std::string& s2,
                                                    const std::string& s3, const std::string& s4,
                                                    const std::string& s5, const std::string& s6) {
  return request(std::vector<std::string>{cmd, s2, s3, s4, s5, s6});
}
// Flattens the command and its arguments into one list. With an empty s2 the command goes out
// alone.
const std::vector<std::string>* ClientImpl::request(const std::string& cmd, const std::vector<std::string>& s2) {
  std::vector<std::string> req;
  req.reserve(1 + s2.size());
  req.push_back(cmd);
  req.insert(req.end(), s2.begin(), s2.end());
  return request(req);
}
// The form for commands on a named container: "multi_hdel", the name "h" and the keys "a" and "b"
// become four strings in that order.
const std::vector<std::string>* ClientImpl::request(const std::string& cmd, const std::string& s2,
                                                    const std::vector<std::string>& s3) {
  std::vector<std::string> req;
  req.reserve(2 + s3.size());
  req.push_back(cmd);
  req.push_back(s2);
  req.insert(req.end(), s3.begin(), s3.end());
  return request(req);
}

// ---- key-value ----

ReplyStatus ClientImpl::dbsize(int64_t* ret) { return readInt(request("dbsize"), ret); }

ReplyStatus ClientImpl::exists(const std::string& key, int64_t* ret) {
  return readInt(request("exists", key), ret);
}

ReplyStatus ClientImpl::hexists(const std::string& name, const std::string& key, int64_t* ret) {
  return readInt(request("hexists", name, key), ret);
}

ReplyStatus ClientImpl::zexists(const std::string& name, const std::string& key, int64_t* ret) {
  return readInt(request("zexists", name, key), ret);
}

// Reads the reply itself because it needs three strings. The size is checked before either output
// is written, so a short reply leaves both untouched.
ReplyStatus ClientImpl::get_kv_range(std::string* start, std::string* end) {
  const std::vector<std::string>* resp = request("get_kv_range");
  ReplyStatus s(resp);
  if (!s.ok()) return s;
  if (resp->size() < 3) return ReplyStatus("server_error");
  if (start) *start = (*resp)[1];
  if (end) *end = (*resp)[2];
  return s;
}

ReplyStatus ClientImpl::set_kv_range(const std::string& start, const std::string& end) {
  return ReplyStatus(request("set_kv_range", start, end));
}

ReplyStatus ClientImpl::get(const std::string& key, std::string* val) { return readStr(request("get", key), val); }

ReplyStatus ClientImpl::set(const std::string& key, const std::string& val) {
  return ReplyStatus(request("set", key, val));
}

ReplyStatus ClientImpl::setx(const std::string& key, const std::string& val, int ttl) {
  return ReplyStatus(request("setx", key, val, std::to_string(ttl)));
}

ReplyStatus ClientImpl::del(const std::string& key) { return ReplyStatus(request("del", key)); }

ReplyStatus ClientImpl::incr(const std::string& key, int64_t incrby, int64_t* ret) {
  return readInt(request("incr", key, dec(incrby)), ret);
}

ReplyStatus ClientImpl::keys(const std::string& key_start, const std::string& key_end, uint64_t limit,
                             std::vector<std::string>* ret) {
  return readList(request("keys", key_start, key_end, udec(limit)), ret);
}

// SSDB sends each hit as a key followed by its value, so two hits append four strings to ret,
// where keys appends two.
ReplyStatus ClientImpl::scan(const std::string& key_start, const std::string& key_end, uint64_t limit,
                             std::vector<std::string>* ret) {
  return readList(request("scan", key_start, key_end, udec(limit)), ret);
}

ReplyStatus ClientImpl::rscan(const std::string& key_start, const std::string& key_end, uint64_t limit,
                              std::vector<std::string>* ret) {
  return readList(request("rscan", key_start, key_end, udec(limit)), ret);
}

// ret takes what the server sent; nothing here lines the entries up with the positions in `keys`.
ReplyStatus ClientImpl::multi_get(const std::vector<std::string>& keys, std::vector<std::string>* ret) {
  return readList(request("multi_get", keys), ret);
}

// Interleaves keys and values in the order of the map: {"a": "1", "b": "2"} is sent as
// "multi_set", "a", "1", "b", "2". The map rules out duplicate keys within one request.
ReplyStatus ClientImpl::multi_set(const std::map<std::string, std::string>& kvs) {
  std::vector<std::string> req;
  req.reserve(2 * kvs.size());
  for (const auto& [k, v] : kvs) {
    req.push_back(k);
    req.push_back(v);
  }
  return ReplyStatus(request("multi_set", req));
}

ReplyStatus ClientImpl::multi_del(const std::vector<std::string>& keys) {
  return ReplyStatus(request("multi_del", keys));
}

// ---- hashes ----

ReplyStatus ClientImpl::hget(const std::string& name, const std::string& key, std::string* val) {
  return readStr(request("hget", name, key), val);
}

ReplyStatus ClientImpl::hset(const std::string& name, const std::string& key, const std::string& val) {
  return ReplyStatus(request("hset", name, key, val));
}

ReplyStatus ClientImpl::hdel(const std::string& name, const std::string& key) {
  return ReplyStatus(request("hdel", name, key));
}

ReplyStatus ClientImpl::hincr(const std::string& name, const std::string& key, int64_t incrby, int64_t* ret) {
  return readInt(request("hincr", name, key, dec(incrby)), ret);
}

ReplyStatus ClientImpl::hsize(const std::string& name, int64_t* ret) { return readInt(request("hsize", name), ret); }

// ret may be left out, yet readInt still expects the count in the reply. The same goes for zclear,
// qclear and the two qtrim commands.
ReplyStatus ClientImpl::hclear(const std::string& name, int64_t* ret) {
  return readInt(request("hclear", name), ret);
}

ReplyStatus ClientImpl::hkeys(const std::string& name, const std::string& key_start, const std::string& key_end,
                              uint64_t limit, std::vector<std::string>* ret) {
  return readList(request("hkeys", name, key_start, key_end, udec(limit)), ret);
}

// Takes no limit, so the reply grows with the hash. Its strings are held twice, in ret and in
// resp_, until the next request; hscan reads in portions.
ReplyStatus ClientImpl::hgetall(const std::string& name, std::vector<std::string>* ret) {
  return readList(request("hgetall", name), ret);
}

ReplyStatus ClientImpl::hscan(const std::string& name, const std::string& key_start, const std::string& key_end,
                              uint64_t limit, std::vector<std::string>* ret) {
  return readList(request("hscan", name, key_start, key_end, udec(limit)), ret);
}

ReplyStatus ClientImpl::hrscan(const std::string& name, const std::string& key_start, const std::string& key_end,
                               uint64_t limit, std::vector<std::string>* ret) {
  return readList(request("hrscan", name, key_start, key_end, udec(limit)), ret);
}

ReplyStatus ClientImpl::multi_hget(const std::string& name, const std::vector<std::string>& keys,
                                   std::vector<std::string>* ret) {
  return readList(request("multi_hget", name, keys), ret);
}

// Same interleaving as multi_set, with the name of the hash ahead of the pairs.
ReplyStatus ClientImpl::multi_hset(const std::string& name, const std::map<std::string, std::string>& kvs) {
  std::vector<std::string> req;
  req.reserve(2 * kvs.size());
  for (const auto& [k, v] : kvs) {
    req.push_back(k);
    req.push_back(v);
  }
  return ReplyStatus(request("multi_hset", name, req));
}

ReplyStatus ClientImpl::multi_hdel(const std::string& name, const std::vector<std::string>& keys) {
  return ReplyStatus(request("multi_hdel", name, keys));
}

// ---- sorted sets ----

ReplyStatus ClientImpl::zget(const std::string& name, const std::string& key, int64_t* score) {
  return readInt(request("zget", name, key), score);
}

ReplyStatus ClientImpl::zset(const std::string& name, const std::string& key, int64_t score) {
  return ReplyStatus(request("zset", name, key, dec(score)));
}

ReplyStatus ClientImpl::zdel(const std::string& name, const std::string& key) {
  return ReplyStatus(request("zdel", name, key));
}

ReplyStatus ClientImpl::zincr(const std::string& name, const std::string& key, int64_t incrby, int64_t* ret) {
  return readInt(request("zincr", name, key, dec(incrby)), ret);
}

ReplyStatus ClientImpl::zsize(const std::string& name, int64_t* ret) { return readInt(request("zsize", name), ret); }

ReplyStatus ClientImpl::zclear(const std::string& name, int64_t* ret) {
  return readInt(request("zclear", name), ret);
}

ReplyStatus ClientImpl::zrank(const std::string& name, const std::string& key, int64_t* ret) {
  return readInt(request("zrank", name, key), ret);
}

ReplyStatus ClientImpl::zrrank(const std::string& name, const std::string& key, int64_t* ret) {
  return readInt(request("zrrank", name, key), ret);
}

// The offset goes before the limit: 10 and 5 ask for up to five entries after skipping ten.
ReplyStatus ClientImpl::zrange(const std::string& name, uint64_t offset, uint64_t limit,
                               std::vector<std::string>* ret) {
  return readList(request("zrange", name, udec(offset), udec(limit)), ret);
}

ReplyStatus ClientImpl::zrrange(const std::string& name, uint64_t offset, uint64_t limit,
                                std::vector<std::string>* ret) {
  return readList(request("zrrange", name, udec(offset), udec(limit)), ret);
}

// The score pointers are inputs: they are read and never written. With score_start null and
// score_end pointing to 9, six strings still go out, the fourth of them empty and the fifth "9".
ReplyStatus ClientImpl::zkeys(const std::string& name, const std::string& key_start, int64_t* score_start,
                              int64_t* score_end, uint64_t limit, std::vector<std::string>* ret) {
  return readList(request("zkeys", name, key_start, optScore(score_start), optScore(score_end), udec(limit)), ret);
}

// Hits arrive as a key followed by its score. The scores stay decimal text in ret, so the caller
// converts them.
ReplyStatus ClientImpl::zscan(const std::string& name, const std::string& key_start, int64_t* score_start,
                              int64_t* score_end, uint64_t limit, std::vector<std::string>* ret) {
  return readList(request("zscan", name, key_start, optScore(score_start), optScore(score_end), udec(limit)), ret);
}

ReplyStatus ClientImpl::zrscan(const std::string& name, const std::string& key_start, int64_t* score_start,
                               int64_t* score_end, uint64_t limit, std::vector<std::string>* ret) {
  return readList(request("zrscan", name, key_start, optScore(score_start), optScore(score_end), udec(limit)), ret);
}

ReplyStatus ClientImpl::multi_zget(const std::string& name, const std::vector<std::string>& keys,
                                   std::vector<std::string>* ret) {
  return readList(request("multi_zget", name, keys), ret);
}

// Scores are turned into text while interleaving: {"a": 5, "b": -2} is sent as "a", "5", "b", "-2"
// after the name.
ReplyStatus ClientImpl::multi_zset(const std::string& name, const std::map<std::string, int64_t>& kss) {
  std::vector<std::string> req;
  req.reserve(2 * kss.size());
  for (const auto& [k, score] : kss) {
    req.push_back(k);
    req.push_back(dec(score));
  }
  return ReplyStatus(request("multi_zset", name, req));
}

ReplyStatus ClientImpl::multi_zdel(const std::string& name, const std::vector<std::string>& keys) {
  return ReplyStatus(request("multi_zdel", name, keys));
}

// ---- queues ----

ReplyStatus ClientImpl::qpush(const std::string& name, const std::string& item, int64_t* ret_size) {
  // readCount instead of readInt: a caller who does not ask for the new size gets the server's
  // status unchanged, even if the reply has no number.
  return readCount(request("qpush", name, item), ret_size);
}

// All items travel in one request, in the order of the vector. An empty vector still sends the
// command with the name.
ReplyStatus ClientImpl::qpush(const std::string& name, const std::vector<std::string>& items, int64_t* ret_size) {
  return readCount(request("qpush", name, items), ret_size);
}

ReplyStatus ClientImpl::qpush_front(const std::string& name, const std::string& item, int64_t* ret_size) {
  return readCount(request("qpush_front", name, item), ret_size);
}

ReplyStatus ClientImpl::qpush_front(const std::string& name, const std::vector<std::string>& items,
                                    int64_t* ret_size) {
  return readCount(request("qpush_front", name, items), ret_size);
}

// Sends no count and expects one text, so a bare "ok" becomes "server_error". The overload with a
// limit takes the same reply as an empty list.
ReplyStatus ClientImpl::qpop(const std::string& name, std::string* item) {
  return readStr(request("qpop", name), item);
}

ReplyStatus ClientImpl::qpop(const std::string& name, int64_t limit, std::vector<std::string>* ret) {
  return readList(request("qpop", name, dec(limit)), ret);
}

ReplyStatus ClientImpl::qpop_back(const std::string& name, std::string* item) {
  return readStr(request("qpop_back", name), item);
}

ReplyStatus ClientImpl::qpop_back(const std::string& name, int64_t limit, std::vector<std::string>* ret) {
  return readList(request("qpop_back", name, dec(limit)), ret);
}

// The same shape as qrange, but the last number is a position here and a count there: 2 and 5 mean
// positions 2 to 5 for qslice, and up to five items from position 2 for qrange.
ReplyStatus ClientImpl::qslice(const std::string& name, int64_t begin, int64_t end, std::vector<std::string>* ret) {
  return readList(request("qslice", name, dec(begin), dec(end)), ret);
}

ReplyStatus ClientImpl::qrange(const std::string& name, int64_t begin, int64_t limit,
                               std::vector<std::string>* ret) {
  return readList(request("qrange", name, dec(begin), dec(limit)), ret);
}

ReplyStatus ClientImpl::qclear(const std::string& name, int64_t* ret) {
  return readInt(request("qclear", name), ret);
}

ReplyStatus ClientImpl::qsize(const std::string& name, int64_t* ret) { return readInt(request("qsize", name), ret); }

// size is the number of items to remove, not the number to keep.
ReplyStatus ClientImpl::qtrim_front(const std::string& name, int64_t size, int64_t* ret) {
  return readInt(request("qtrim_front", name, dec(size)), ret);
}

ReplyStatus ClientImpl::qtrim_back(const std::string& name, int64_t size, int64_t* ret) {
  return readInt(request("qtrim_back", name, dec(size)), ret);
}

ReplyStatus ClientImpl::qfront(const std::string& name, std::string* item) {
  return readStr(request("qfront", name), item);
}

ReplyStatus ClientImpl::qback(const std::string& name, std::string* item) {
  return readStr(request("qback", name), item);
}

// The index is signed, so -1 goes out as "-1", which SSDB takes as the last item; qget works the
// same way.
ReplyStatus ClientImpl::qset(const std::string& name, int64_t index, const std::string& val) {
  return ReplyStatus(request("qset", name, dec(index), val));
}

ReplyStatus ClientImpl::qget(const std::string& name, int64_t index, std::string* item) {
  return readStr(request("qget", name, dec(index)), item);
}

}  // namespace ssdb
