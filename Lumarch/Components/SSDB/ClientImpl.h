/*
 * Declares the concrete SSDB client. A command goes out as a list of string blocks, command word
 * first, and the reply comes back as a status block followed by data blocks. The typed commands
 * give that status as a ReplyStatus and put the data into the caller's output pointers, while the
 * request() overloads expose the raw block list. Calls on one object share its single connection
 * and its single reply buffer, so they have to run one after another.
 */
#pragma once
// The implementation of ssdb::Client over one Link. Made by Client::connect(); see Client.h for the contract.
#include <memory>

#include "Lumarch/Components/SSDB/Client.h"

namespace ssdb {

// A forward declaration is enough for the unique_ptr member below, but destroying a Link needs the
// full type. The constructor and destructor must therefore be defined in a source file that
// includes Link.h, never inline here.
class Link;

// No lock is held here, and link_ and resp_ belong to the object, so give each thread its own
// client, as the ManyClientsAtOnce test does.
class ClientImpl : public Client {
 public:
  ClientImpl();
  ~ClientImpl() override;

  // Element 0 is the command word and the rest are its arguments, for example {"get", "k"}. The
  // result is a plain pointer into storage the caller does not own, so copy what you need before
  // the next call on this client.
  const std::vector<std::string>* request(const std::vector<std::string>& req) override;
  const std::vector<std::string>* request(const std::string& cmd) override;
  const std::vector<std::string>* request(const std::string& cmd, const std::string& s2) override;
  const std::vector<std::string>* request(const std::string& cmd, const std::string& s2,
                                          const std::string& s3) override;
  const std::vector<std::string>* request(const std::string& cmd, const std::string& s2, const std::string& s3,
                                          const std::string& s4) override;
  const std::vector<std::string>* request(const std::string& cmd, const std::string& s2, const std::string& s3,
                                          const std::string& s4, const std::string& s5) override;
  const std::vector<std::string>* request(const std::string& cmd, const std::string& s2, const std::string& s3,
                                          const std::string& s4, const std::string& s5,
                                          const std::string& s6) override;
  const std::vector<std::string>* request(const std::string& cmd, const std::vector<std::string>& s2) override;
  const std::vector<std::string>* request(const std::string& cmd, const std::string& s2,
                                          const std::vector<std::string>& s3) override;

  // For the integer commands an ok status without a number becomes server_error. On that or a
  // failed status *ret keeps its old value.
  ReplyStatus dbsize(int64_t* ret) override;
  // Absence is an answer here, not a failure: a missing key gives ok with *ret = 0, whereas get()
  // gives not_found.
  ReplyStatus exists(const std::string& key, int64_t* ret) override;
  ReplyStatus hexists(const std::string& name, const std::string& key, int64_t* ret) override;
  ReplyStatus zexists(const std::string& name, const std::string& key, int64_t* ret) override;
  // Writes both bounds or neither: an ok reply with one string instead of two gives server_error
  // and leaves *start and *end as they were.
  ReplyStatus get_kv_range(std::string* start, std::string* end) override;
  ReplyStatus set_kv_range(const std::string& start, const std::string& end) override;

  // An empty stored value gives ok and "", a missing key gives not_found and leaves *val alone, so
  // check the status and not the string.
  ReplyStatus get(const std::string& key, std::string* val) override;
  ReplyStatus set(const std::string& key, const std::string& val) override;
  // ttl is in seconds. A negative one is still sent, and it is the server's client_error that
  // reports it.
  ReplyStatus setx(const std::string& key, const std::string& val, int ttl) override;
  ReplyStatus del(const std::string& key) override;
  // A missing key counts from zero, so incrby -3 yields -3. A stored value that is not a number
  // gives error.
  ReplyStatus incr(const std::string& key, int64_t incrby, int64_t* ret) override;
  // The range excludes key_start and includes key_end, so the last key of one page can start the
  // next. Results are appended to *ret, so clear it between pages.
  ReplyStatus keys(const std::string& key_start, const std::string& key_end, uint64_t limit,
                   std::vector<std::string>* ret) override;
  ReplyStatus scan(const std::string& key_start, const std::string& key_end, uint64_t limit,
                   std::vector<std::string>* ret) override;
  // Walks downwards, so key_start is the upper bound, again excluded, and key_end the lower one,
  // included.
  ReplyStatus rscan(const std::string& key_start, const std::string& key_end, uint64_t limit,
                    std::vector<std::string>* ret) override;
  // *ret receives key, value, key, value and so on. Missing keys are left out, so match by key and
  // not by position.
  ReplyStatus multi_get(const std::vector<std::string>& keys, std::vector<std::string>* ret) override;
  // The map fixes the order on the wire: {b:2, a:1} is sent as a, 1, b, 2.
  ReplyStatus multi_set(const std::map<std::string, std::string>& kvs) override;
  ReplyStatus multi_del(const std::vector<std::string>& keys) override;

  ReplyStatus hget(const std::string& name, const std::string& key, std::string* val) override;
  ReplyStatus hset(const std::string& name, const std::string& key, const std::string& val) override;
  ReplyStatus hdel(const std::string& name, const std::string& key) override;
  ReplyStatus hincr(const std::string& name, const std::string& key, int64_t incrby, int64_t* ret) override;
  ReplyStatus hsize(const std::string& name, int64_t* ret) override;
  ReplyStatus hclear(const std::string& name, int64_t* ret = nullptr) override;
  ReplyStatus hkeys(const std::string& name, const std::string& key_start, const std::string& key_end,
                    uint64_t limit, std::vector<std::string>* ret) override;
  ReplyStatus hgetall(const std::string& name, std::vector<std::string>* ret) override;
  ReplyStatus hscan(const std::string& name, const std::string& key_start, const std::string& key_end,
                    uint64_t limit, std::vector<std::string>* ret) override;
  ReplyStatus hrscan(const std::string& name, const std::string& key_start, const std::string& key_end,
                     uint64_t limit, std::vector<std::string>* ret) override;
  ReplyStatus multi_hget(const std::string& name, const std::vector<std::string>& keys,
                         std::vector<std::string>* ret) override;
  ReplyStatus multi_hset(const std::string& name, const std::map<std::string, std::string>& kvs) override;
  ReplyStatus multi_hdel(const std::string& name, const std::vector<std::string>& keys) override;

  ReplyStatus zget(const std::string& name, const std::string& key, int64_t* score) override;
  ReplyStatus zset(const std::string& name, const std::string& key, int64_t score) override;
  ReplyStatus zdel(const std::string& name, const std::string& key) override;
  ReplyStatus zincr(const std::string& name, const std::string& key, int64_t incrby, int64_t* ret) override;
  ReplyStatus zsize(const std::string& name, int64_t* ret) override;
  ReplyStatus zclear(const std::string& name, int64_t* ret = nullptr) override;
  ReplyStatus zrank(const std::string& name, const std::string& key, int64_t* ret) override;
  ReplyStatus zrrank(const std::string& name, const std::string& key, int64_t* ret) override;
  ReplyStatus zrange(const std::string& name, uint64_t offset, uint64_t limit,
                     std::vector<std::string>* ret) override;
  ReplyStatus zrrange(const std::string& name, uint64_t offset, uint64_t limit,
                      std::vector<std::string>* ret) override;
  // Scores are pointers so that "no bound" differs from the score 0: null is sent as an empty
  // block.
  ReplyStatus zkeys(const std::string& name, const std::string& key_start, int64_t* score_start, int64_t* score_end,
                    uint64_t limit, std::vector<std::string>* ret) override;
  // With both a start score and a key, the scan resumes after that pair: (20, "b") skips b but
  // still finds c at 20. An empty key_start keeps b.
  ReplyStatus zscan(const std::string& name, const std::string& key_start, int64_t* score_start, int64_t* score_end,
                    uint64_t limit, std::vector<std::string>* ret) override;
  // Descending, so score_start is the highest score wanted and score_end the lowest.
  ReplyStatus zrscan(const std::string& name, const std::string& key_start, int64_t* score_start,
                     int64_t* score_end, uint64_t limit, std::vector<std::string>* ret) override;
  ReplyStatus multi_zget(const std::string& name, const std::vector<std::string>& keys,
                         std::vector<std::string>* ret) override;
  ReplyStatus multi_zset(const std::string& name, const std::map<std::string, int64_t>& kss) override;
  ReplyStatus multi_zdel(const std::string& name, const std::vector<std::string>& keys) override;

  // A null ret_size means the size is not looked at. With a pointer given, an ok reply lacking the
  // size turns into error.
  ReplyStatus qpush(const std::string& name, const std::string& item, int64_t* ret_size = nullptr) override;
  // Name the vector type at the call: a bare list of two literals could also build a std::string
  // from a pair of iterators.
  ReplyStatus qpush(const std::string& name, const std::vector<std::string>& items,
                    int64_t* ret_size = nullptr) override;
  ReplyStatus qpush_front(const std::string& name, const std::string& item, int64_t* ret_size = nullptr) override;
  ReplyStatus qpush_front(const std::string& name, const std::vector<std::string>& items,
                          int64_t* ret_size = nullptr) override;
  ReplyStatus qpop(const std::string& name, std::string* item) override;
  // Popping a list from an empty queue is ok and appends nothing, while the single-item form gives
  // not_found.
  ReplyStatus qpop(const std::string& name, int64_t limit, std::vector<std::string>* ret) override;
  ReplyStatus qpop_back(const std::string& name, std::string* item) override;
  ReplyStatus qpop_back(const std::string& name, int64_t limit, std::vector<std::string>* ret) override;
  // end is an index and is included; negative indexes count from the back. qrange() takes a count
  // in its place.
  ReplyStatus qslice(const std::string& name, int64_t begin, int64_t end, std::vector<std::string>* ret) override;
  ReplyStatus qrange(const std::string& name, int64_t begin, int64_t limit, std::vector<std::string>* ret) override;
  ReplyStatus qclear(const std::string& name, int64_t* ret = nullptr) override;
  ReplyStatus qsize(const std::string& name, int64_t* ret) override;
  ReplyStatus qtrim_front(const std::string& name, int64_t size, int64_t* ret = nullptr) override;
  ReplyStatus qtrim_back(const std::string& name, int64_t size, int64_t* ret = nullptr) override;
  ReplyStatus qfront(const std::string& name, std::string* item) override;
  ReplyStatus qback(const std::string& name, std::string* item) override;
  ReplyStatus qset(const std::string& name, int64_t index, const std::string& val) override;
  ReplyStatus qget(const std::string& name, int64_t index, std::string* item) override;

 private:
  // The static Client::connect() needs this to reach link_, since the constructor takes no
  // arguments.
  friend class Client;

  std::unique_ptr<Link> link_;
  std::vector<std::string> resp_;  // strings of the last reply
};

}  // namespace ssdb
