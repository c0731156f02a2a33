#pragma once
// Converts requests in Redis form into SSDB requests and SSDB replies back into Redis replies, for a link whose
// peer spoke Redis (its first message began with '*'). Owned by that Link and used only through it.
#include <string>
#include <vector>

#include "Lumarch/Components/SSDB/Buffer.h"

namespace ssdb {

class RedisLink {
 public:
  enum class Conversion { Plain, Keys, HKeys, SetEx, ZRange, ZRangeByScore, ZAdd, ZIncrBy, ZRemRange };
  enum class ReplyKind { Status, Bulk, MultiBulk, Integer };
  struct Row {
    const char* redis;
    const char* ssdb;
    Conversion conversion;
    ReplyKind reply;
  };

  // The converted request of one Redis request taken off `input`; an empty list while incomplete; nullptr when it
  // is malformed, over `maxMessageBytes` or `maxParts`, or the buffer cannot grow. Valid until the next call.
  const std::vector<Bytes>* recv_req(Buffer* input, int maxMessageBytes, int maxParts);
  // After recv_req() gave nullptr: true when the request was over the limits rather than malformed.
  bool overLimit() const { return overLimit_; }
  // Writes the SSDB reply `resp` (status word, values) as a Redis reply to the last converted request. 0.
  int send_resp(Buffer* output, const std::vector<std::string>& resp);

  static const std::vector<Row>& table();

 private:
  int parse_req(Buffer* input, int maxMessageBytes, int maxParts);  // 1 parsed, 0 incomplete, -1 malformed
  void convert_req();

  std::string cmd_;              // lower-cased command word of the last request
  const Row* req_desc_ = nullptr;  // its row, or null for an unknown word
  std::vector<Bytes> recv_bytes_;
  std::vector<std::string> recv_string_;
  // Of the last converted request, for its reply: the pattern of "keys"; the offset and the "withscores" word of
  // zrangebyscore and zrevrangebyscore (the server's scans have no offset: the first entries are dropped here).
  std::string pattern_;
  unsigned long long offset_ = 0;
  bool withScores_ = false;
  bool overLimit_ = false;  // why the last recv_req() refused
};

}  // namespace ssdb
