// Sorted sets: member -> score in the "zset" family under encName(name) + member; the order of scores in the
// "zscore" family under encName(name) + encI64(score) + member; the member count under meta 'z' + name.
#include <algorithm>
#include <climits>
#include <map>
#include <rocksdb/db.h>
#include <rocksdb/write_batch.h>
#include <unordered_set>

#include "tools/ssdb-server/Database.h"
#include "tools/ssdb-server/Database_p.h"

namespace ssdbserver {

using namespace detail;

namespace {

// Keeps every member twice: once by member, to look up its score, and once by score, to walk the
// set in order. Both entries and the member count have to change in one batch, or rankings and
// lookups would disagree. Since the score is part of the ordered key, a handler must read the old
// score before it can remove or move a member. Lookups go through readScore; ranks, ranges and
// scans walk the "zscore" family, and the commands that remove by rank or score share
// zremoveWhere. As with hashes, the reply is set before write(), which overwrites it on failure.
std::string_view view(const rocksdb::Slice& s) { return std::string_view(s.data(), s.size()); }
// The letter separates this count from that of a hash with the same name in the meta family.
std::string sizeKey(std::string_view name) { return std::string(1, 'z').append(name); }
std::string memberKey(std::string_view name, std::string_view member) { return encName(name).append(member); }
// The score has a fixed width of 8 bytes, so keys sort by score first and by the member's bytes
// among equal scores: (5, "b"), (5, "c"), (10, "a").
std::string scoreKey(std::string_view name, int64_t score, std::string_view member) {
  return encName(name).append(encI64(score)).append(member);
}

void putCount(rocksdb::WriteBatch* batch, rocksdb::ColumnFamilyHandle* meta, const std::string& key, int64_t n) {
  if (n > 0) {
    batch->Put(meta, key, encI64(n));
  } else {
    batch->Delete(meta, key);
  }
}

// The member's score: 1 found, 0 absent, -1 read error (`reply` filled).
int readScore(rocksdb::DB* db, rocksdb::ColumnFamilyHandle* zset, std::string_view name, std::string_view member,
              int64_t* score, Reply* reply) {
  std::string value;
  const rocksdb::Status s = db->Get(rocksdb::ReadOptions(), zset, memberKey(name, member), &value);
  if (s.IsNotFound()) return 0;
  // Scores are stored in encI64's 8 bytes; a record of another length cannot be decoded and is
  // reported instead of being read as some number.
  if (!s.ok() || value.size() != 8) {
    *reply = error(s.ok() ? "damaged score record" : "read failed: " + s.ToString());
    return -1;
  }
  *score = decI64(value);
  return 1;
}

}  // namespace

Reply Database::zget(const Args& a) {
  Reply reply;
  int64_t score = 0;
  const int r = readScore(db_, zset_, a[0], a[1], &score, &reply);
  if (r < 0) return reply;
  return r == 0 ? notFound() : ok(std::to_string(score));
}

Reply Database::zexists(const Args& a) {
  Reply reply;
  int64_t score = 0;
  const int r = readScore(db_, zset_, a[0], a[1], &score, &reply);
  if (r < 0) return reply;
  return ok(r == 1 ? "1" : "0");
}

Reply Database::zset(const Args& a) {
  if (a[1].empty()) return clientError("empty key");
  int64_t score = 0;
  if (!parseI64(a[2], &score)) return clientError("invalid score");
  Reply reply;
  int64_t old = 0;
  const int r = readScore(db_, zset_, a[0], a[1], &old, &reply);
  if (r < 0) return reply;
  // Nothing would change, so no batch is written. The answer 0 means that no member was added,
  // which also holds when a score is replaced.
  if (r == 1 && old == score) return ok("0");
  rocksdb::WriteBatch batch;
  // Moving from score 3 to 7 creates a new key in the ordered family. If the entry for 3 stayed,
  // the member would show up twice in ranges and ranks.
  if (r == 1) batch.Delete(zscore_, scoreKey(a[0], old, a[1]));
  batch.Put(zset_, memberKey(a[0], a[1]), encI64(score));
  // The key carries both score and member, so the value stays empty.
  batch.Put(zscore_, scoreKey(a[0], score, a[1]), "");
  if (r == 0) {
    const int64_t n = metaCount(sizeKey(a[0]), &reply);
    // The puts above are only in the batch, so returning here leaves the set as it was.
    if (n < 0) return reply;
    putCount(&batch, meta_, sizeKey(a[0]), n + 1);
  }
  reply = ok(r == 0 ? "1" : "0");
  write(batch, &reply);
  return reply;
}

Reply Database::zdel(const Args& a) {
  Reply reply;
  int64_t old = 0;
  const int r = readScore(db_, zset_, a[0], a[1], &old, &reply);
  if (r < 0) return reply;
  if (r == 0) return ok("0");
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  rocksdb::WriteBatch batch;
  batch.Delete(zset_, memberKey(a[0], a[1]));
  // The ordered entry can be addressed only with the old score, which is why it was read first.
  batch.Delete(zscore_, scoreKey(a[0], old, a[1]));
  putCount(&batch, meta_, sizeKey(a[0]), n - 1);
  reply = ok("1");
  write(batch, &reply);
  return reply;
}

Reply Database::zincr(const Args& a) {
  if (a[1].empty()) return clientError("empty key");
  int64_t step = 1;
  if (a.size() > 2 && !parseI64(a[2], &step)) return clientError("invalid increment");
  Reply reply;
  int64_t old = 0, next = 0;
  // An absent member leaves `old` at 0, so the first increment stores the step itself as the
  // score.
  const int r = readScore(db_, zset_, a[0], a[1], &old, &reply);
  if (r < 0) return reply;
  // Checked before the batch is built, so an overflowing sum leaves the score unchanged.
  if (__builtin_add_overflow(old, step, &next)) return error("score out of range");
  rocksdb::WriteBatch batch;
  // The deletion has to come before the Put below. With step 0 both name the same key, and the
  // later operation in a batch wins, so the entry survives.
  if (r == 1) batch.Delete(zscore_, scoreKey(a[0], old, a[1]));
  batch.Put(zset_, memberKey(a[0], a[1]), encI64(next));
  batch.Put(zscore_, scoreKey(a[0], next, a[1]), "");
  if (r == 0) {
    const int64_t n = metaCount(sizeKey(a[0]), &reply);
    if (n < 0) return reply;
    putCount(&batch, meta_, sizeKey(a[0]), n + 1);
  }
  reply = ok(std::to_string(next));
  write(batch, &reply);
  return reply;
}

Reply Database::zsize(const Args& a) {
  Reply reply;
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  return n < 0 ? reply : ok(std::to_string(n));
}

Reply Database::zclear(const Args& a) {
  Reply reply;
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  // `true` asks for the score entries to be cleared along with the members.
  return clearPrefix(zset_, encName(a[0]), sizeKey(a[0]), true, n);
}

Reply Database::zrank(const Args& a) {
  Reply reply;
  int64_t score = 0;
  const int r = readScore(db_, zset_, a[0], a[1], &score, &reply);
  if (r < 0) return reply;
  if (r == 0) return notFound();
  const std::string prefix = encName(a[0]);
  const std::string target = scoreKey(a[0], score, a[1]);
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), zscore_));
  int64_t rank = 0;
  // Counts the entries that sort before the member's own, so the cost grows with the rank. The
  // target lies under this set's prefix, so the comparison ends the walk before another set's
  // keys. Among equal scores, the member with the lower bytes has the lower rank.
  for (it->Seek(prefix); it->Valid() && view(it->key()) < target; it->Next()) ++rank;
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  return ok(std::to_string(rank));
}

Reply Database::zrrank(const Args& a) {
  Reply rank = zrank(a);
  // not_found has a single element and errors have another status word; both are passed on as they
  // are.
  if (rank.size() < 2 || rank[0] != "ok") return rank;
  Reply reply;
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  int64_t r = 0;
  parseI64(rank[1], &r);
  // Among 5 members, rank 1 from the bottom is rank 3 from the top.
  return ok(std::to_string(n - 1 - r));
}

// Offset and limit are unsigned, so negative numbers are refused here; redisZrangeImpl resolves
// negative ranks before calling. Skipped entries are still walked, so a large offset costs time.
Reply Database::zrange(const Args& a) {
  uint64_t offset = 0, limit = 0;
  if (!parseU64(a[1], &offset) || !parseU64(a[2], &limit)) return clientError("invalid offset or limit");
  const std::string prefix = encName(a[0]);
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), zscore_));
  ListReply list;
  uint64_t i = 0, taken = 0;
  for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix) && taken < limit; it->Next()) {
    if (i++ < offset) continue;
    const std::string_view k = view(it->key()).substr(prefix.size());
    // After the prefix come 8 bytes of score, then the member. The reply gives the member first
    // and its score as decimal text.
    if (k.size() < 8 || !list.add(k.substr(8)) || !list.add(std::to_string(decI64(k.substr(0, 8))))) break;
    ++taken;
  }
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  return list.take();
}

Reply Database::zrrange(const Args& a) {
  uint64_t offset = 0, limit = 0;
  if (!parseU64(a[1], &offset) || !parseU64(a[2], &limit)) return clientError("invalid offset or limit");
  const std::string prefix = encName(a[0]);
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), zscore_));
  ListReply list;
  uint64_t i = 0, taken = 0;
  // The prefix's successor sorts after the whole set, so the walk starts at the highest score and,
  // among equals, at the highest member.
  for (it->SeekForPrev(prefixSuccessor(prefix)); it->Valid() && it->key().starts_with(prefix) && taken < limit;
       it->Prev()) {
    if (i++ < offset) continue;
    const std::string_view k = view(it->key()).substr(prefix.size());
    if (k.size() < 8 || !list.add(k.substr(8)) || !list.add(std::to_string(decI64(k.substr(0, 8))))) break;
    ++taken;
  }
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  return list.take();
}

// Ranks as Redis gives them (negative from the end, both inclusive) as an offset and a count over `size` members.
static bool rankWindow(int64_t start, int64_t stop, int64_t size, uint64_t* offset, uint64_t* count) {
  // A start before the front is raised to 0, but a stop before the front stays negative, so that
  // window comes out empty. With 5 members, -3 to -1 gives ranks 2 to 4, that is offset 2 and
  // count 3.
  if (start < 0) start = std::max<int64_t>(0, start + size);
  if (stop < 0) stop += size;
  // For an empty set this makes stop -1, below any start, so the answer is false and the outputs
  // are not set.
  stop = std::min(stop, size - 1);
  if (start > stop) return false;
  *offset = static_cast<uint64_t>(start);
  *count = static_cast<uint64_t>(stop - start + 1);
  return true;
}

// redis_zrange / redis_zrrange: name, start, stop (ranks, negative from the end, inclusive), an optional word that
// is ignored (scores always come; the converter drops them when the Redis request did not ask for them).
Reply Database::redisZrangeImpl(const Args& a, bool reverse) {
  int64_t start = 0, stop = 0;
  if (!parseI64(a[1], &start) || !parseI64(a[2], &stop)) return clientError("invalid start or stop");
  Reply reply;
  const int64_t size = metaCount(sizeKey(a[0]), &reply);
  if (size < 0) return reply;
  uint64_t offset = 0, count = 0;
  if (!rankWindow(start, stop, size, &offset, &count)) return ok();
  // Args holds views, so the texts need named strings that live until the call below returns.
  const std::string offsetText = std::to_string(offset), countText = std::to_string(count);
  const Args window{a[0], offsetText, countText};
  return reverse ? zrrange(window) : zrange(window);
}

Reply Database::redis_zrange(const Args& a) { return redisZrangeImpl(a, false); }
Reply Database::redis_zrrange(const Args& a) { return redisZrangeImpl(a, true); }

// Scores from `a[from]` to `a[from + 1]`, both inclusive; an empty one is open.
static bool scoreRange(const Args& a, std::size_t from, int64_t* lo, int64_t* hi) {
  *lo = INT64_MIN;
  *hi = INT64_MAX;
  // An empty bound skips parsing and keeps the extreme value set above; false means that one of
  // the two was not a number.
  return (a[from].empty() || parseI64(a[from], lo)) && (a[from + 1].empty() || parseI64(a[from + 1], hi));
}

Reply Database::zcount(const Args& a) {
  int64_t lo = 0, hi = 0;
  if (!scoreRange(a, 1, &lo, &hi)) return clientError("invalid score");
  const std::string prefix = encName(a[0]);
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), zscore_));
  int64_t n = 0;
  // Seeks straight to the lowest possible key with score `lo`, so lower scores are not visited.
  for (it->Seek(prefix + encI64(lo)); it->Valid() && it->key().starts_with(prefix); it->Next()) {
    const std::string_view k = view(it->key()).substr(prefix.size());
    // Scores rise along the walk, so the first one above `hi` ends it. With `lo` above `hi` that
    // is the first entry seen, and the count is 0.
    if (k.size() < 8 || decI64(k.substr(0, 8)) > hi) break;
    ++n;
  }
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  return ok(std::to_string(n));
}

// Rank counts from where the walk starts, so it is the member's rank in the set only when
// `fromScore` is INT64_MIN. `size` must be the stored member count, since the new count is derived
// from it.
Reply Database::zremoveWhere(std::string_view name, int64_t fromScore, int64_t size, const ZPick& pick) {
  const std::string prefix = encName(name);
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), zscore_));
  rocksdb::WriteBatch batch;
  int64_t rank = 0, removed = 0;
  bool stop = false;
  for (it->Seek(prefix + encI64(fromScore)); it->Valid() && it->key().starts_with(prefix) && !stop;
       it->Next(), ++rank) {
    const std::string_view k = view(it->key()).substr(prefix.size());
    if (k.size() < 8) break;
    // An entry for which `pick` sets `stop` is still removed if it answers true; the loop ends
    // afterwards.
    if (!pick(rank, decI64(k.substr(0, 8)), &stop)) continue;
    // The deletions wait in the batch, so the iterator keeps walking unchanged data. The batch
    // copies the key, which the iterator would otherwise invalidate when it moves.
    batch.Delete(zscore_, it->key());
    batch.Delete(zset_, memberKey(name, k.substr(8)));
    ++removed;
  }
  // Checked before writing, so a walk cut short by a read error removes nothing.
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  if (removed == 0) return ok("0");
  putCount(&batch, meta_, sizeKey(name), size - removed);
  Reply reply = ok(std::to_string(removed));
  write(batch, &reply);
  return reply;
}

Reply Database::zremrangebyrank(const Args& a) {
  int64_t start = 0, stop = 0;
  if (!parseI64(a[1], &start) || !parseI64(a[2], &stop)) return clientError("invalid start or stop");
  Reply reply;
  const int64_t size = metaCount(sizeKey(a[0]), &reply);
  if (size < 0) return reply;
  uint64_t offset = 0, count = 0;
  if (!rankWindow(start, stop, size, &offset, &count)) return ok("0");
  const auto first = static_cast<int64_t>(offset), last = static_cast<int64_t>(offset + count - 1);
  // Starting at the lowest score makes the walk's ranks those of the set. For ranks 1 to 3, rank 0
  // is passed over, 1 and 2 are removed, and 3 is removed and ends the walk.
  return zremoveWhere(a[0], INT64_MIN, size, [&](int64_t rank, int64_t, bool* done) {
    *done = rank >= last;
    return rank >= first;
  });
}

Reply Database::zremrangebyscore(const Args& a) {
  int64_t lo = 0, hi = 0;
  if (!scoreRange(a, 1, &lo, &hi)) return clientError("invalid score");
  Reply reply;
  const int64_t size = metaCount(sizeKey(a[0]), &reply);
  if (size < 0) return reply;
  // The walk begins at `lo`, so only the upper bound needs a test. The first score above `hi` ends
  // it and is itself kept.
  return zremoveWhere(a[0], lo, size, [&](int64_t, int64_t score, bool* done) {
    *done = score > hi;
    return !*done;
  });
}

// zkeys, zscan (forward) and zrscan (reverse): name, key_start, score_start, score_end, limit. Forward, the entries
// after (score_start, key_start) up to score_end; with an empty key_start, every entry from score_start on.
// Reverse mirrors it. An empty score is an open bound; key_start counts only with a score_start.
Reply Database::zscanImpl(const Args& a, bool reverse, bool withScores) {
  const std::string prefix = encName(a[0]);
  const std::string_view keyStart = a[1];
  // Open bounds follow the direction: a reverse walk runs from the highest score down to the
  // lowest.
  int64_t from = reverse ? INT64_MAX : INT64_MIN, to = reverse ? INT64_MIN : INT64_MAX;
  uint64_t limit = 0;
  if ((!a[2].empty() && !parseI64(a[2], &from)) || (!a[3].empty() && !parseI64(a[3], &to))) {
    return clientError("invalid score");
  }
  if (!parseU64(a[4], &limit)) return clientError("invalid limit");
  const bool afterKey = !keyStart.empty() && !a[2].empty();

  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), zscore_));
  const std::string first = prefix + encI64(from) + std::string(keyStart);
  if (!reverse) {
    it->Seek(first);
    // The start entry was the last one of the previous page, so it is skipped if it still exists.
    // If it is gone, Seek has already reached the one after it.
    if (afterKey && it->Valid() && view(it->key()) == first) it->Next();
  } else if (afterKey) {
    it->SeekForPrev(first);
    if (it->Valid() && view(it->key()) == first) it->Prev();
  } else {
    // A key ending in the next score sorts before every member with that score, so going back from
    // it finds the last member at `from`: for 10, the seek uses 11 without a member. INT64_MAX has
    // no next score and adding 1 would overflow, so the end of the set is used.
    it->SeekForPrev(from == INT64_MAX ? prefixSuccessor(prefix) : prefix + encI64(from + 1));
  }
  ListReply list;
  for (uint64_t n = 0; it->Valid() && n < limit; reverse ? it->Prev() : it->Next(), ++n) {
    // Stops at the edge of the set; the neighbouring entries in this family belong to other names.
    if (!it->key().starts_with(prefix)) break;
    const std::string_view k = view(it->key()).substr(prefix.size());
    if (k.size() < 8) break;
    const int64_t score = decI64(k.substr(0, 8));
    // The end score is inclusive in both directions: forward stops above it, reverse below it.
    if (reverse ? score < to : score > to) break;
    // The limit counts members, whether or not each one brings its score. A full list ends in an
    // error from take(), not in a partial answer.
    if (!list.add(k.substr(8)) || (withScores && !list.add(std::to_string(score)))) break;
  }
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  return list.take();
}

Reply Database::zkeys(const Args& a) { return zscanImpl(a, false, false); }
Reply Database::zscan(const Args& a) { return zscanImpl(a, false, true); }
Reply Database::zrscan(const Args& a) { return zscanImpl(a, true, true); }

Reply Database::multi_zget(const Args& a) {
  ListReply list;
  for (std::size_t i = 1; i < a.size(); ++i) {
    Reply reply;
    int64_t score = 0;
    const int r = readScore(db_, zset_, a[0], a[i], &score, &reply);
    if (r < 0) return reply;
    // Absent members are left out, so the reply can hold fewer pairs than were asked for.
    if (r == 0) continue;
    if (!list.add(a[i]) || !list.add(std::to_string(score))) break;
  }
  return list.take();
}

Reply Database::multi_zset(const Args& a) {
  if (a.size() % 2 != 1) return clientError("wrong number of arguments");
  std::map<std::string_view, int64_t> wanted;  // the last score given for a member counts
  for (std::size_t i = 1; i < a.size(); i += 2) {
    int64_t score = 0;
    if (a[i].empty()) return clientError("empty key");
    if (!parseI64(a[i + 1], &score)) return clientError("invalid score");
    // All arguments are checked before anything is read. As the map holds each member once, a
    // repeated new member cannot be counted twice: a 1 a 2 stores 2 and adds one.
    wanted[a[i]] = score;
  }
  Reply reply;
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  rocksdb::WriteBatch batch;
  int64_t added = 0;
  for (const auto& [member, score] : wanted) {
    int64_t old = 0;
    const int r = readScore(db_, zset_, a[0], member, &old, &reply);
    if (r < 0) return reply;
    if (r == 1 && old == score) continue;
    if (r == 1) batch.Delete(zscore_, scoreKey(a[0], old, member));
    batch.Put(zset_, memberKey(a[0], member), encI64(score));
    batch.Put(zscore_, scoreKey(a[0], score, member), "");
    if (r == 0) ++added;
  }
  // Members that only changed score leave the count as it is.
  if (added > 0) putCount(&batch, meta_, sizeKey(a[0]), n + added);
  reply = ok(std::to_string(added));
  write(batch, &reply);
  return reply;
}

Reply Database::multi_zdel(const Args& a) {
  Reply reply;
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  rocksdb::WriteBatch batch;
  std::unordered_set<std::string_view> seen;
  int64_t removed = 0;
  for (std::size_t i = 1; i < a.size(); ++i) {
    // readScore does not see deletions waiting in the batch, so a repeated member would be found
    // again and lower the count twice.
    if (!seen.insert(a[i]).second) continue;
    int64_t old = 0;
    const int r = readScore(db_, zset_, a[0], a[i], &old, &reply);
    if (r < 0) return reply;
    if (r == 0) continue;
    batch.Delete(zset_, memberKey(a[0], a[i]));
    batch.Delete(zscore_, scoreKey(a[0], old, a[i]));
    ++removed;
  }
  // None of the members existed, so there is nothing to write.
  if (removed == 0) return ok("0");
  putCount(&batch, meta_, sizeKey(a[0]), n - removed);
  reply = ok(std::to_string(removed));
  write(batch, &reply);
  return reply;
}

}  // namespace ssdbserver
