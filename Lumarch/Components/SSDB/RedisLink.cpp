/*
 * Translates between the Redis wire protocol and SSDB commands, in both directions, for one link.
 * A request runs through parse_req(), which splits the buffered bytes into parts, then through
 * convert_req(), which looks the command word up in table() and rewrites the parts into an SSDB
 * command. send_resp() turns the SSDB reply into Redis form, guided by the row, the command word
 * and the options that convert_req() left in the members. Those members describe one request only,
 * so its reply has to be written before the next request is converted.
 */
#include "Lumarch/Components/SSDB/RedisLink.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fnmatch.h>
#include <map>
#include <string_view>

namespace ssdb {

namespace {

using C = RedisLink::Conversion;

// The limit of a listing that wants everything (the server caps a reply by its size anyway).
constexpr unsigned long long kAll = 2000000000;
using R = RedisLink::ReplyKind;

// Changes only the ASCII capitals, by 32 ('A' 65 becomes 'a' 97), whatever the locale; the bytes
// of other text pass unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// A header line "<prefix><digits>\r\n" (or "\n") at `p`: 1 with its number and size, 0 incomplete, -1 malformed.
int parseHeader(const char* p, int avail, char prefix, long long maxValue, long long* value, int* lineSize) {
  if (avail < 1) return 0;
  if (p[0] != prefix) return -1;
  long long length = 0;
  int size = 0;
  // maxValue bounds the announced number itself, so a huge length is refused from its header
  // alone, before the data arrives.
  const int r = parse_length_line(p + 1, avail - 1, maxValue, &length, &size);
  // The outputs are written on success only. The line size counts the prefix as well: "$3\r\n"
  // gives 4.
  if (r <= 0) return r;
  *value = length;
  *lineSize = size + 1;
  return 1;
}

// The length counts bytes, so a value may itself hold line breaks or NULs. The line has room for
// the longest 64-bit size: "$", 20 digits, the line end and the final NUL make 24 bytes.
void appendBulk(Buffer* out, std::string_view value) {
  char line[32];
  std::snprintf(line, sizeof line, "$%zu\r\n", value.size());
  out->append(line);
  out->append(value.data(), static_cast<int>(value.size()));
  out->append("\r\n");
}

// Opens a reply of n elements. The caller must then append exactly n of them, or the peer would
// take the next reply for a part of this one.
void appendCount(Buffer* out, std::size_t n) {
  char line[32];
  std::snprintf(line, sizeof line, "*%zu\r\n", n);
  out->append(line);
}

// An exclusive score bound "(5" becomes 6 as a lower bound and 4 as an upper one, saturating at the ends of the
// 64-bit range; "-inf" and "+inf" leave the bound open (an empty part). Text that is not a whole number passes on
// without its parenthesis, for the server to refuse.
std::string scoreBound(std::string_view s, bool lowerBound) {
  if (s == "-inf" || s == "+inf") return {};
  if (s.empty() || s.front() != '(') return std::string(s);
  const std::string number(s.substr(1));
  char* end = nullptr;
  // strtoll reports overflow through errno but never clears it, so an old ERANGE would make a good
  // number look out of range.
  errno = 0;
  long long n = std::strtoll(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || errno == ERANGE) return number;
  if (lowerBound && n < LLONG_MAX) ++n;
  if (!lowerBound && n > LLONG_MIN) --n;
  return std::to_string(n);
}

}  // namespace

// Each row gives a Redis word, its SSDB word, how convert_req() rearranges the arguments and which
// shape send_resp() gives the reply. SSDB words may repeat (llen and lsize both use qsize); the
// Redis word is the lookup key and must not. Some words, such as mget, keys and zrange, are also
// tested by name in send_resp(), so a new row with a similar reply needs a branch there.
const std::vector<RedisLink::Row>& RedisLink::table() {
  // Built once and never changed, because convert_req() keeps pointers to the rows in its index
  // and in req_desc_.
  static const std::vector<Row> rows = {
      {"auth", "auth", C::Plain, R::Status},
      {"ping", "ping", C::Plain, R::Status},
      {"get", "get", C::Plain, R::Bulk},
      {"getset", "getset", C::Plain, R::Bulk},
      {"set", "set", C::Plain, R::Status},
      {"setnx", "setnx", C::Plain, R::Integer},
      {"exists", "exists", C::Plain, R::Integer},
      {"incr", "incr", C::Plain, R::Integer},
      {"decr", "decr", C::Plain, R::Integer},
      {"ttl", "ttl", C::Plain, R::Integer},
      {"expire", "expire", C::Plain, R::Integer},
      {"getbit", "getbit", C::Plain, R::Integer},
      {"setbit", "setbit", C::Plain, R::Integer},
      {"strlen", "strlen", C::Plain, R::Integer},
      {"bitcount", "bitcount", C::Plain, R::Integer},
      {"substr", "getrange", C::Plain, R::Bulk},
      {"getrange", "getrange", C::Plain, R::Bulk},
      {"keys", "keys", C::Keys, R::MultiBulk},
      {"del", "multi_del", C::Plain, R::Integer},
      {"mset", "multi_set", C::Plain, R::Status},
      {"incrby", "incr", C::Plain, R::Integer},
      {"decrby", "decr", C::Plain, R::Integer},
      {"mget", "multi_get", C::Plain, R::MultiBulk},
      {"setex", "setx", C::SetEx, R::Status},
      {"hset", "hset", C::Plain, R::Integer},
      {"hget", "hget", C::Plain, R::Bulk},
      {"hexists", "hexists", C::Plain, R::Integer},
      {"hmset", "multi_hset", C::Plain, R::Status},
      {"hdel", "multi_hdel", C::Plain, R::Integer},
      {"hmdel", "multi_hdel", C::Plain, R::Integer},
      {"hlen", "hsize", C::Plain, R::Integer},
      {"hincrby", "hincr", C::Plain, R::Integer},
      {"hmget", "multi_hget", C::Plain, R::MultiBulk},
      {"hgetall", "hgetall", C::Plain, R::MultiBulk},
      {"hkeys", "hkeys", C::HKeys, R::MultiBulk},
      {"hvals", "hvals", C::HKeys, R::MultiBulk},
      {"zcard", "zsize", C::Plain, R::Integer},
      {"zscore", "zget", C::Plain, R::Bulk},
      {"zrem", "multi_zdel", C::Plain, R::Integer},
      {"zrank", "zrank", C::Plain, R::Integer},
      {"zrevrank", "zrrank", C::Plain, R::Integer},
      {"zcount", "zcount", C::Plain, R::Integer},
      {"zremrangebyrank", "zremrangebyrank", C::ZRemRange, R::Integer},
      {"zremrangebyscore", "zremrangebyscore", C::ZRemRange, R::Integer},
      {"zrange", "zrange", C::ZRange, R::MultiBulk},
      {"zrevrange", "zrrange", C::ZRange, R::MultiBulk},
      {"zadd", "multi_zset", C::ZAdd, R::Integer},
      {"zincrby", "zincr", C::ZIncrBy, R::Bulk},
      {"zrangebyscore", "zscan", C::ZRangeByScore, R::MultiBulk},
      {"zrevrangebyscore", "zrscan", C::ZRangeByScore, R::MultiBulk},
      {"lpush", "qpush_front", C::Plain, R::Integer},
      {"rpush", "qpush_back", C::Plain, R::Integer},
      {"lpop", "qpop_front", C::Plain, R::Bulk},
      {"rpop", "qpop_back", C::Plain, R::Bulk},
      {"llen", "qsize", C::Plain, R::Integer},
      {"lsize", "qsize", C::Plain, R::Integer},
      {"lindex", "qget", C::Plain, R::Bulk},
      {"lset", "qset", C::Plain, R::Status},
      {"lrange", "qslice", C::Plain, R::MultiBulk},
  };
  return rows;
}

// Walks over "*<count>" and then, count times, "$<length>", the bytes and a line end. The position
// is a long long, so adding a length to it cannot overflow an int. The request is taken off the
// input only after its last part, so an incomplete one is parsed again from its start when more
// bytes have come.
int RedisLink::parse_req(Buffer* input, int maxMessageBytes, int maxParts) {
  recv_bytes_.clear();
  overLimit_ = false;
  // Blank lines between requests carry nothing: drop them so that a stream of them cannot fill the buffer.
  while (input->size() > 0 && (input->data()[0] == '\n' || input->data()[0] == '\r')) input->decr(1);
  const char* p = input->data();
  const int avail = input->size();
  if (avail == 0) return 0;
  if (p[0] != '*') return -1;

  long long count = 0;
  int lineSize = 0;
  int r = parseHeader(p, avail, '*', maxParts, &count, &lineSize);
  if (r < 0) overLimit_ = is_length_line(p + 1, avail - 1);  // more parts than a request may have
  if (r <= 0) return r;
  // There must be at least a command word: recv_req() reads part 0 without a check of its own.
  if (count <= 0) return -1;
  long long parsed = lineSize;
  for (long long i = 0; i < count; ++i) {
    long long length = 0;
    r = parseHeader(p + parsed, static_cast<int>(avail - parsed), '$', maxMessageBytes, &length, &lineSize);
    if (r < 0) {
      // Reading p[parsed] is within bounds here, as parseHeader() gives -1 only after it has found
      // at least one byte.
      overLimit_ = p[parsed] == '$' && is_length_line(p + parsed + 1, static_cast<int>(avail - parsed - 1));
      return -1;
    }
    if (r == 0) {
      // The next attempt begins again at the first part, so the parts found so far are dropped.
      recv_bytes_.clear();
      return 0;
    }
    parsed += lineSize;
    // The limit holds for the whole request with its headers, not just for a single part;
    // otherwise many parts under the limit could add up to far more.
    if (parsed + length > maxMessageBytes) {
      overLimit_ = true;
      return -1;
    }
    // One byte past the part has to be there as well, since the line end is looked at next: with
    // "$3" and only "get" buffered, 3 < 4 means wait.
    if (avail - parsed < length + 1) {
      recv_bytes_.clear();
      return 0;
    }
    recv_bytes_.emplace_back(p + parsed, static_cast<int>(length));
    parsed += length;
    if (p[parsed] == '\r') {
      // A carriage return at the very end of the input may still get its line feed, so this is
      // incomplete and not malformed.
      if (avail - parsed < 2) {
        recv_bytes_.clear();
        return 0;
      }
      if (p[parsed + 1] != '\n') return -1;
      parsed += 2;
    } else if (p[parsed] == '\n') {
      parsed += 1;
    } else {
      return -1;
    }
  }
  input->decr(static_cast<int>(parsed));
  return 1;
}

const std::vector<Bytes>* RedisLink::recv_req(Buffer* input, int maxMessageBytes, int maxParts) {
  const int r = parse_req(input, maxMessageBytes, maxParts);
  if (r < 0) return nullptr;
  if (r == 0) {
    // With a full buffer the rest of the request could never be read. nice() is tried first, and
    // the buffer grows only if that gained no space.
    if (input->space() == 0) {
      input->nice();
      if (input->space() == 0 && input->grow() == -1) return nullptr;
    }
    recv_bytes_.clear();
    return &recv_bytes_;
  }
  // The parts still view the input buffer: copy them into the converted strings before anything moves it.
  cmd_ = lower(recv_bytes_[0].view());
  convert_req();
  recv_bytes_.clear();
  // From here on the list refers to recv_string_, which stays as it is until the next request, and
  // no longer to the input buffer.
  for (const std::string& s : recv_string_) recv_bytes_.emplace_back(s);
  return &recv_bytes_;
}

void RedisLink::convert_req() {
  // Made on the first request and then shared; its keys and values point into the static table.
  static const std::map<std::string_view, const Row*> index = [] {
    std::map<std::string_view, const Row*> m;
    for (const Row& row : table()) m.emplace(row.redis, &row);
    return m;
  }();
  const auto it = index.find(cmd_);
  req_desc_ = it == index.end() ? nullptr : it->second;

  const std::vector<Bytes>& in = recv_bytes_;
  const std::size_t n = in.size();
  auto arg = [&](std::size_t i) { return in[i].String(); };
  recv_string_.clear();
  if (req_desc_ == nullptr) {
    // Only the command word is lower-cased; the arguments keep their case.
    recv_string_.push_back(cmd_);
    for (std::size_t i = 1; i < n; ++i) recv_string_.push_back(arg(i));
    return;
  }
  const std::string word = req_desc_->ssdb;
  switch (req_desc_->conversion) {
    case C::Plain:
      recv_string_.push_back(word);
      for (std::size_t i = 1; i < n; ++i) recv_string_.push_back(arg(i));
      return;
    case C::Keys:
      // The server lists keys by range; the Redis pattern is applied to the reply.
      recv_string_.push_back(word);
      // Any other number of arguments sends the bare word. The pattern is set even then, so that
      // one from an earlier request cannot filter this reply.
      pattern_ = n == 2 ? arg(1) : "*";
      if (n != 2) return;
      // The limit counts keys before the pattern is applied, so a smaller one could lose matches.
      recv_string_.insert(recv_string_.end(), {"", "", std::to_string(kAll)});
      return;
    case C::HKeys:
      recv_string_.push_back(word);
      if (n != 2) return;
      // Used for hvals too: the hash name, an open key range and the same limit as kAll, none of
      // which but the name has a place in the Redis form.
      recv_string_.insert(recv_string_.end(), {arg(1), "", "", "2000000000"});
      return;
    case C::SetEx:
      recv_string_.push_back(word);
      if (n != 4) return;
      // Redis puts the lifetime before the value and SSDB after it: "setex k 60 v" becomes "setx k
      // v 60".
      recv_string_.insert(recv_string_.end(), {arg(1), arg(3), arg(2)});
      return;
    case C::ZRange:
      // zrevrange thus becomes redis_zrrange. The option word ends up at index 4 in lower case,
      // which is where and how send_resp() looks for "withscores".
      recv_string_.push_back("redis_" + word);
      for (std::size_t i = 1; i < n && i < 4; ++i) recv_string_.push_back(arg(i));
      if (n > 4) recv_string_.push_back(lower(in[4].view()));
      return;
    case C::ZRangeByScore: {
      // The server's scan takes no offset: ask for offset + count entries and drop the first ones in the reply.
      recv_string_.push_back(word);
      // Reset before the argument count is tested, or a request that stops there would be answered
      // with the options of the one before.
      offset_ = 0;
      withScores_ = false;
      if (n < 4) return;
      const bool reverse = cmd_ == "zrevrangebyscore";
      unsigned long long count = kAll;
      for (std::size_t i = 4; i < n; ++i) {
        const std::string w = lower(in[i].view());
        if (w == "withscores") {
          withScores_ = true;
        } else if (w == "limit" && i + 2 < n) {
          // LIMIT owns the two words after it, so the loop skips them. A negative offset counts as
          // 0 and a negative count as no limit. With both capped at kAll their sum is at most
          // 4000000000 and cannot overflow. "LIMIT 2 3" asks the server for 5 entries.
          const long long off = std::strtoll(arg(i + 1).c_str(), nullptr, 10);
          const long long cnt = std::strtoll(arg(i + 2).c_str(), nullptr, 10);
          offset_ = off > 0 ? static_cast<unsigned long long>(std::min<long long>(off, kAll)) : 0;
          count = cnt >= 0 ? static_cast<unsigned long long>(std::min<long long>(cnt, kAll)) : kAll;
          i += 2;
        }
      }
      // zrangebyscore gives the lower bound first, zrevrangebyscore the upper one.
      recv_string_.insert(recv_string_.end(), {arg(1), "", scoreBound(in[2].view(), !reverse),
                                               scoreBound(in[3].view(), reverse), std::to_string(offset_ + count)});
      return;
    }
    case C::ZAdd:
      recv_string_.push_back(word);
      if (n < 2) return;
      recv_string_.push_back(arg(1));
      // Redis gives score then member, SSDB member then score, so each pair is swapped. Scores are
      // sent as whole numbers: "2.5 b" becomes "b 2".
      for (std::size_t i = 2; i + 1 < n; i += 2) {
        recv_string_.push_back(arg(i + 1));
        recv_string_.push_back(std::to_string(std::strtoll(arg(i).c_str(), nullptr, 10)));
      }
      return;
    case C::ZIncrBy:
      recv_string_.push_back(word);
      if (n != 4) return;
      // "zincrby z 3 m" becomes "zincr z m 3".
      recv_string_.insert(recv_string_.end(), {arg(1), arg(3), arg(2)});
      return;
    case C::ZRemRange:
      recv_string_.push_back(word);
      if (n < 4) return;
      recv_string_.insert(recv_string_.end(), {arg(1), arg(2), arg(3)});
      return;
  }
}

int RedisLink::send_resp(Buffer* output, const std::vector<std::string>& resp) {
  if (resp.empty()) return 0;
  const std::string& status = resp[0];
  if (status == "ok") {
    // Without a row the reply kind is unknown; a list can carry any number of values, even none.
    if (req_desc_ == nullptr) {
      appendCount(output, resp.size() - 1);
      for (std::size_t i = 1; i < resp.size(); ++i) appendBulk(output, resp[i]);
      return 0;
    }
    // ping has the Status kind like set, but Redis answers it with PONG, so it is handled before
    // the switch.
    if (cmd_ == "ping") {
      output->append("+PONG\r\n");
      return 0;
    }
    switch (req_desc_->reply) {
      case R::Status:
        output->append("+OK\r\n");
        return 0;
      case R::Integer:
        // Leaves the switch for the empty bulk written after it; the Bulk case does the same.
        if (resp.size() < 2) break;
        output->append(":");
        output->append(resp[1].data(), static_cast<int>(resp[1].size()));
        output->append("\r\n");
        return 0;
      case R::Bulk:
        if (resp.size() < 2) break;
        appendBulk(output, resp[1]);
        return 0;
      case R::MultiBulk: {
        const std::vector<std::string>& req = recv_string_;
        if (cmd_ == "mget" || cmd_ == "hmget") {
          // The keys asked for follow the command word in mget, and the hash name as well in
          // hmget.
          const std::size_t firstKey = cmd_ == "mget" ? 1 : 2;
          // The values are key and value pairs; an odd number of them cannot be paired and gives
          // an empty list.
          if ((resp.size() - 1) % 2 != 0) {
            output->append("*0\r\n");
            return 0;
          }
          const std::size_t asked = req.size() > firstKey ? req.size() - firstKey : 0;
          appendCount(output, asked);
          std::size_t next = 1;  // next key of the reply
          // SSDB leaves missing keys out, while Redis wants one element for each key asked. Both
          // lists are walked together, which relies on the reply keeping the order of the request.
          // For keys a, b, c and the reply a 1 c 3, b does not equal c and becomes a nil, then c
          // matches and gives 3.
          for (std::size_t i = firstKey; i < req.size(); ++i) {
            if (next + 1 < resp.size() && resp[next] == req[i]) {
              appendBulk(output, resp[next + 1]);
              next += 2;
            } else {
              output->append("$-1\r\n");
            }
          }
          return 0;
        }
        if (cmd_ == "keys") {
          // The count is written before the elements, so the matches are collected first; pointers
          // will do, as resp outlives them.
          std::vector<const std::string*> matched;
          for (std::size_t i = 1; i < resp.size(); ++i) {
            // A key with a NUL byte cannot be matched as text; only "*" takes it.
            if (pattern_ == "*" || (resp[i].find('\0') == std::string::npos &&
                                    fnmatch(pattern_.c_str(), resp[i].c_str(), 0) == 0))
              matched.push_back(&resp[i]);
          }
          appendCount(output, matched.size());
          for (const std::string* k : matched) appendBulk(output, *k);
          return 0;
        }
        // hgetall, hkeys, hvals and lrange match none of the names tested next, so all their
        // values are passed on.
        bool membersOnly = false;
        std::size_t first = 1;  // first value of the reply to pass on
        if (cmd_ == "zrange" || cmd_ == "zrevrange") {
          membersOnly = req.size() < 5 || req[4] != "withscores";
        } else if (cmd_ == "zrangebyscore" || cmd_ == "zrevrangebyscore") {
          membersOnly = !withScores_;
          // After the status come pairs, so size / 2 is their number. With offset 1 and three
          // pairs, 1 < 3 gives first = 3, the second member. An offset past the last pair gives
          // the size itself, hence an empty list.
          first = offset_ < resp.size() / 2 ? 1 + 2 * offset_ : resp.size();
        }
        if (membersOnly) {
          // The + 1 makes the division right for the even remainder and harmless for an empty one:
          // 7 strings from index 3 give (7 - 3 + 1) / 2 = 2 members, at 3 and 5.
          appendCount(output, (resp.size() - first + 1) / 2);
          for (std::size_t i = first; i < resp.size(); i += 2) appendBulk(output, resp[i]);
        } else {
          appendCount(output, resp.size() - first);
          for (std::size_t i = first; i < resp.size(); ++i) appendBulk(output, resp[i]);
        }
        return 0;
      }
    }
    // A status or integer reply without the value it needs.
    output->append("$0\r\n\r\n");
    return 0;
  }
  if (status == "not_found") {
    output->append("$-1\r\n");
    return 0;
  }
  if (status == "error" || status == "fail" || status == "client_error" || status == "noauth") {
    // Redis clients tell errors apart by the first word after the minus sign, so a missing login
    // gets its own.
    output->append(status == "noauth" ? "-NOAUTH " : "-ERR ");
    if (resp.size() > 1) {
      // A line break inside the message would end the Redis reply early.
      std::string message = resp[1];
      std::replace_if(message.begin(), message.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
      output->append(message.data(), static_cast<int>(message.size()));
    }
    output->append("\r\n");
    return 0;
  }
  output->append("-ERR server error\r\n");
  return 0;
}

}  // namespace ssdb
