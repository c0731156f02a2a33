#pragma once
// The command-level client of the local SSDB server: one object holds one TCP connection and offers one operation
// per command of the key-value, hash, sorted-set and queue families. Each operation sends its request, waits for the
// reply (no time limit) and reads it into a status and, where the command returns data, into an output argument.
// Not safe for two threads at once: the owner runs one request at a time. A client never reconnects; after a
// "disconnected" status its owner deletes it and connects a new one.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ssdb {

// The outcome of one command: "ok", the server's other status words ("not_found", "error", "fail", "client_error",
// "noauth", ...), "disconnected" when the link failed or the reply was malformed, or "server_error" / "error" when
// a reply lacked the value that the command needs.
class ReplyStatus {
 public:
  ReplyStatus() = default;
  explicit ReplyStatus(std::string code) : code_(std::move(code)) {}
  // From a reply: "disconnected" for none, "error" for one without strings, else its first string.
  explicit ReplyStatus(const std::vector<std::string>* resp);

  bool ok() const { return code_ == "ok"; }
  bool not_found() const { return code_ == "not_found"; }
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

class Client {
 public:
  virtual ~Client() = default;

  // A connected client, or nullptr. The first call in the process sets SIGPIPE to be ignored, so that writing to a
  // closed connection fails with an error instead of ending the process. With a token, the client authenticates
  // with "auth" at once and gives nullptr when the server does not answer "ok" within a few seconds: a server
  // that does not know the token is not ours.
  static std::unique_ptr<Client> connect(const char* host, int port, const std::string& authToken = {});
  static std::unique_ptr<Client> connect(const std::string& host, int port, const std::string& authToken = {});

  // The strings of the reply, or nullptr when the link failed. Valid until the next request on this client.
  virtual const std::vector<std::string>* request(const std::vector<std::string>& req) = 0;
  virtual const std::vector<std::string>* request(const std::string& cmd) = 0;
  virtual const std::vector<std::string>* request(const std::string& cmd, const std::string& s2) = 0;
  virtual const std::vector<std::string>* request(const std::string& cmd, const std::string& s2,
                                                  const std::string& s3) = 0;
  virtual const std::vector<std::string>* request(const std::string& cmd, const std::string& s2,
                                                  const std::string& s3, const std::string& s4) = 0;
  virtual const std::vector<std::string>* request(const std::string& cmd, const std::string& s2,
                                                  const std::string& s3, const std::string& s4,
                                                  const std::string& s5) = 0;
  virtual const std::vector<std::string>* request(const std::string& cmd, const std::string& s2,
                                                  const std::string& s3, const std::string& s4,
                                                  const std::string& s5, const std::string& s6) = 0;
  virtual const std::vector<std::string>* request(const std::string& cmd, const std::vector<std::string>& s2) = 0;
  virtual const std::vector<std::string>* request(const std::string& cmd, const std::string& s2,
                                                  const std::vector<std::string>& s3) = 0;

  // Outputs are written only when the status is "ok" (and the reply holds the value); list outputs are appended
  // to, never cleared. Optional scores: a null pointer sends an empty (open) bound.
  virtual ReplyStatus dbsize(int64_t* ret) = 0;
  virtual ReplyStatus exists(const std::string& key, int64_t* ret) = 0;
  virtual ReplyStatus hexists(const std::string& name, const std::string& key, int64_t* ret) = 0;
  virtual ReplyStatus zexists(const std::string& name, const std::string& key, int64_t* ret) = 0;
  virtual ReplyStatus get_kv_range(std::string* start, std::string* end) = 0;
  virtual ReplyStatus set_kv_range(const std::string& start, const std::string& end) = 0;

  virtual ReplyStatus get(const std::string& key, std::string* val) = 0;
  virtual ReplyStatus set(const std::string& key, const std::string& val) = 0;
  virtual ReplyStatus setx(const std::string& key, const std::string& val, int ttl) = 0;
  virtual ReplyStatus del(const std::string& key) = 0;
  virtual ReplyStatus incr(const std::string& key, int64_t incrby, int64_t* ret) = 0;
  virtual ReplyStatus keys(const std::string& key_start, const std::string& key_end, uint64_t limit,
                           std::vector<std::string>* ret) = 0;
  virtual ReplyStatus scan(const std::string& key_start, const std::string& key_end, uint64_t limit,
                           std::vector<std::string>* ret) = 0;
  virtual ReplyStatus rscan(const std::string& key_start, const std::string& key_end, uint64_t limit,
                            std::vector<std::string>* ret) = 0;
  virtual ReplyStatus multi_get(const std::vector<std::string>& keys, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus multi_set(const std::map<std::string, std::string>& kvs) = 0;
  virtual ReplyStatus multi_del(const std::vector<std::string>& keys) = 0;

  virtual ReplyStatus hget(const std::string& name, const std::string& key, std::string* val) = 0;
  virtual ReplyStatus hset(const std::string& name, const std::string& key, const std::string& val) = 0;
  virtual ReplyStatus hdel(const std::string& name, const std::string& key) = 0;
  virtual ReplyStatus hincr(const std::string& name, const std::string& key, int64_t incrby, int64_t* ret) = 0;
  virtual ReplyStatus hsize(const std::string& name, int64_t* ret) = 0;
  virtual ReplyStatus hclear(const std::string& name, int64_t* ret = nullptr) = 0;
  virtual ReplyStatus hkeys(const std::string& name, const std::string& key_start, const std::string& key_end,
                            uint64_t limit, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus hgetall(const std::string& name, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus hscan(const std::string& name, const std::string& key_start, const std::string& key_end,
                            uint64_t limit, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus hrscan(const std::string& name, const std::string& key_start, const std::string& key_end,
                             uint64_t limit, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus multi_hget(const std::string& name, const std::vector<std::string>& keys,
                                 std::vector<std::string>* ret) = 0;
  virtual ReplyStatus multi_hset(const std::string& name, const std::map<std::string, std::string>& kvs) = 0;
  virtual ReplyStatus multi_hdel(const std::string& name, const std::vector<std::string>& keys) = 0;

  virtual ReplyStatus zget(const std::string& name, const std::string& key, int64_t* score) = 0;
  virtual ReplyStatus zset(const std::string& name, const std::string& key, int64_t score) = 0;
  virtual ReplyStatus zdel(const std::string& name, const std::string& key) = 0;
  virtual ReplyStatus zincr(const std::string& name, const std::string& key, int64_t incrby, int64_t* ret) = 0;
  virtual ReplyStatus zsize(const std::string& name, int64_t* ret) = 0;
  virtual ReplyStatus zclear(const std::string& name, int64_t* ret = nullptr) = 0;
  virtual ReplyStatus zrank(const std::string& name, const std::string& key, int64_t* ret) = 0;
  virtual ReplyStatus zrrank(const std::string& name, const std::string& key, int64_t* ret) = 0;
  virtual ReplyStatus zrange(const std::string& name, uint64_t offset, uint64_t limit,
                             std::vector<std::string>* ret) = 0;
  virtual ReplyStatus zrrange(const std::string& name, uint64_t offset, uint64_t limit,
                              std::vector<std::string>* ret) = 0;
  virtual ReplyStatus zkeys(const std::string& name, const std::string& key_start, int64_t* score_start,
                            int64_t* score_end, uint64_t limit, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus zscan(const std::string& name, const std::string& key_start, int64_t* score_start,
                            int64_t* score_end, uint64_t limit, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus zrscan(const std::string& name, const std::string& key_start, int64_t* score_start,
                             int64_t* score_end, uint64_t limit, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus multi_zget(const std::string& name, const std::vector<std::string>& keys,
                                 std::vector<std::string>* ret) = 0;
  virtual ReplyStatus multi_zset(const std::string& name, const std::map<std::string, int64_t>& kss) = 0;
  virtual ReplyStatus multi_zdel(const std::string& name, const std::vector<std::string>& keys) = 0;

  virtual ReplyStatus qpush(const std::string& name, const std::string& item, int64_t* ret_size = nullptr) = 0;
  virtual ReplyStatus qpush(const std::string& name, const std::vector<std::string>& items,
                            int64_t* ret_size = nullptr) = 0;
  virtual ReplyStatus qpush_front(const std::string& name, const std::string& item,
                                  int64_t* ret_size = nullptr) = 0;
  virtual ReplyStatus qpush_front(const std::string& name, const std::vector<std::string>& items,
                                  int64_t* ret_size = nullptr) = 0;
  virtual ReplyStatus qpop(const std::string& name, std::string* item) = 0;
  virtual ReplyStatus qpop(const std::string& name, int64_t limit, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus qpop_back(const std::string& name, std::string* item) = 0;
  virtual ReplyStatus qpop_back(const std::string& name, int64_t limit, std::vector<std::string>* ret) = 0;
  virtual ReplyStatus qslice(const std::string& name, int64_t begin, int64_t end,
                             std::vector<std::string>* ret) = 0;
  virtual ReplyStatus qrange(const std::string& name, int64_t begin, int64_t limit,
                             std::vector<std::string>* ret) = 0;
  virtual ReplyStatus qclear(const std::string& name, int64_t* ret = nullptr) = 0;
  virtual ReplyStatus qsize(const std::string& name, int64_t* ret) = 0;
  virtual ReplyStatus qtrim_front(const std::string& name, int64_t size, int64_t* ret = nullptr) = 0;
  virtual ReplyStatus qtrim_back(const std::string& name, int64_t size, int64_t* ret = nullptr) = 0;
  virtual ReplyStatus qfront(const std::string& name, std::string* item) = 0;
  virtual ReplyStatus qback(const std::string& name, std::string* item) = 0;
  virtual ReplyStatus qset(const std::string& name, int64_t index, const std::string& val) = 0;
  virtual ReplyStatus qget(const std::string& name, int64_t index, std::string* item) = 0;
};

}  // namespace ssdb
