// Hashes: entries in the "hash" family under encName(name) + field; the field count under meta 'h' + name.
#include <rocksdb/db.h>
#include <rocksdb/write_batch.h>
#include <unordered_set>

#include "tools/ssdb-server/Database.h"
#include "tools/ssdb-server/Database_p.h"

namespace ssdbserver {

using namespace detail;

namespace {

// Keeps each field as a RocksDB record of its own and the number of fields in a separate meta
// record, so hsize answers without walking the entries. A writing handler first reads the field to
// learn whether the count changes, then puts the entry and the new count into one batch, which
// RocksDB applies as a whole, so the two stay in step. The success reply is prepared before
// write() is called, because write() replaces it with an error when the batch fails. The listing
// commands share hscanImpl, which walks the keys under one name's prefix.
rocksdb::Slice slice(std::string_view s) { return rocksdb::Slice(s.data(), s.size()); }
std::string_view view(const rocksdb::Slice& s) { return std::string_view(s.data(), s.size()); }
// The leading letter keeps a hash's count apart from the record of a sorted set or queue of the
// same name in the shared meta family.
std::string sizeKey(std::string_view name) { return std::string(1, 'h').append(name); }
// Name "ab" and field "x" give the bytes 0 0 0 2 'a' 'b' 'x'.
std::string entryKey(std::string_view name, std::string_view field) { return encName(name).append(field); }

// Puts the new count, or removes the record when the hash is empty.
void putCount(rocksdb::WriteBatch* batch, rocksdb::ColumnFamilyHandle* meta, const std::string& key, int64_t n) {
  if (n > 0) {
    batch->Put(meta, key, encI64(n));
  } else {
    batch->Delete(meta, key);
  }
}

}  // namespace

Reply Database::hget(const Args& a) {
  std::string value;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), hash_, entryKey(a[0], a[1]), &value);
  // NotFound also fails ok(), so it is tested first; otherwise a missing field would be answered
  // as a read error.
  if (s.IsNotFound()) return notFound();
  if (!s.ok()) return error("read failed: " + s.ToString());
  return ok(std::move(value));
}

Reply Database::hexists(const Args& a) {
  std::string value;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), hash_, entryKey(a[0], a[1]), &value);
  if (!s.ok() && !s.IsNotFound()) return error("read failed: " + s.ToString());
  return ok(s.ok() ? "1" : "0");
}

Reply Database::hset(const Args& a) {
  // An empty field's key would be the bare name prefix, and hscanImpl takes an empty start as no
  // start at all.
  if (a[1].empty()) return clientError("empty key");
  const std::string key = entryKey(a[0], a[1]);
  std::string old;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), hash_, key, &old);
  if (!s.ok() && !s.IsNotFound()) return error("read failed: " + s.ToString());
  rocksdb::WriteBatch batch;
  batch.Put(hash_, key, slice(a[2]));
  Reply reply;
  // Overwriting a field leaves the count alone. A negative count means the read failed and `reply`
  // holds the error; returning here drops the batch unwritten.
  if (s.IsNotFound()) {
    const int64_t n = metaCount(sizeKey(a[0]), &reply);
    if (n < 0) return reply;
    putCount(&batch, meta_, sizeKey(a[0]), n + 1);
  }
  reply = ok(s.IsNotFound() ? "1" : "0");
  write(batch, &reply);
  return reply;
}

Reply Database::hdel(const Args& a) {
  const std::string key = entryKey(a[0], a[1]);
  std::string old;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), hash_, key, &old);
  if (s.IsNotFound()) return ok("0");
  if (!s.ok()) return error("read failed: " + s.ToString());
  Reply reply;
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  rocksdb::WriteBatch batch;
  batch.Delete(hash_, key);
  // Removing the last field passes 0, which deletes the count record in the same batch.
  putCount(&batch, meta_, sizeKey(a[0]), n - 1);
  reply = ok("1");
  write(batch, &reply);
  return reply;
}

Reply Database::hincr(const Args& a) {
  if (a[1].empty()) return clientError("empty key");
  int64_t step = 1;
  if (a.size() > 2 && !parseI64(a[2], &step)) return clientError("invalid increment");
  const std::string key = entryKey(a[0], a[1]);
  std::string old;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), hash_, key, &old);
  if (!s.ok() && !s.IsNotFound()) return error("read failed: " + s.ToString());
  int64_t current = 0, next = 0;
  // Counters are stored as decimal text, not in encI64 form, so hget shows them as they are. An
  // absent field starts from 0: step -3 stores "-3".
  if (s.ok() && !parseI64(old, &current)) return error("value is not an integer or out of range");
  // Signed overflow is undefined in C++, so the sum is checked. 9223372036854775807 plus 1 is
  // refused and the stored value stays.
  if (__builtin_add_overflow(current, step, &next)) return error("value is not an integer or out of range");
  rocksdb::WriteBatch batch;
  batch.Put(hash_, key, std::to_string(next));
  Reply reply;
  if (s.IsNotFound()) {
    const int64_t n = metaCount(sizeKey(a[0]), &reply);
    if (n < 0) return reply;
    putCount(&batch, meta_, sizeKey(a[0]), n + 1);
  }
  reply = ok(std::to_string(next));
  write(batch, &reply);
  return reply;
}

Reply Database::hsize(const Args& a) {
  Reply reply;
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  return n < 0 ? reply : ok(std::to_string(n));
}

Reply Database::hclear(const Args& a) {
  Reply reply;
  const int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  return clearPrefix(hash_, encName(a[0]), sizeKey(a[0]), false, n);
}

// Arguments are name, start, end, limit. Start is exclusive and end inclusive, in byte order along
// the walk: over fields a, b, c, start "a" and end "c" give b, c, while in reverse start "c" and
// end "a" give b, a. The limit counts fields, so limit 2 with values adds four strings.
Reply Database::hscanImpl(const Args& a, bool reverse, bool withValues) {
  const std::string prefix = encName(a[0]);
  const std::string_view start = a[1], end = a[2];
  uint64_t limit = 0;
  if (!parseU64(a[3], &limit)) return clientError("invalid limit");
  ListReply list;
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), hash_));
  const std::string first = std::string(prefix).append(start);
  if (!reverse) {
    it->Seek(first);
    // Seek stops at the first key not below `first`. If the start field has been deleted since the
    // previous page, that is already the next field and nothing must be skipped.
    if (!start.empty() && it->Valid() && view(it->key()) == first) it->Next();
  } else if (start.empty()) {
    // The successor sorts after all fields of this hash, so the last key at or before it is the
    // hash's last field, if it has one.
    it->SeekForPrev(prefixSuccessor(prefix));
  } else {
    it->SeekForPrev(first);
    if (it->Valid() && view(it->key()) == first) it->Prev();
  }
  for (uint64_t n = 0; it->Valid() && n < limit; reverse ? it->Prev() : it->Next(), ++n) {
    // The iterator runs over the whole family, so without this test the walk would go on into a
    // neighbouring hash.
    if (!it->key().starts_with(prefix)) break;
    const std::string_view field = view(it->key()).substr(prefix.size());
    if (!end.empty() && (reverse ? field < end : field > end)) break;
    // A refused add marks the list full, and take() then answers an error instead of a silently
    // shortened list.
    if (!list.add(field) || (withValues && !list.add(view(it->value())))) break;
  }
  // An iterator turns invalid both at the end of the data and on a read error; its status tells
  // the two apart.
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  return list.take();
}

Reply Database::hkeys(const Args& a) { return hscanImpl(a, false, false); }
Reply Database::hscan(const Args& a) { return hscanImpl(a, false, true); }
Reply Database::hrscan(const Args& a) { return hscanImpl(a, true, true); }

Reply Database::hgetall(const Args& a) {
  // Both bounds open, and the largest 64-bit unsigned number as the limit.
  const std::string_view all[] = {a[0], "", "", "18446744073709551615"};
  return hscanImpl(Args(std::begin(all), std::end(all)), false, true);
}

Reply Database::hvals(const Args& a) {
  Reply pairs = hscanImpl(a, false, true);
  if (pairs.empty() || pairs[0] != "ok") return pairs;
  Reply values{"ok"};
  values.reserve(pairs.size() / 2 + 1);
  // The pairs arrive as ok, field, value, field, value, so the values sit at indexes 2, 4 and so
  // on.
  for (std::size_t i = 2; i < pairs.size(); i += 2) values.push_back(std::move(pairs[i]));
  return values;
}

Reply Database::multi_hget(const Args& a) {
  ListReply list;
  for (std::size_t i = 1; i < a.size(); ++i) {
    std::string value;
    const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), hash_, entryKey(a[0], a[i]), &value);
    // Absent fields are left out, so the caller has to match values by the field names in the
    // reply, not by position.
    if (s.IsNotFound()) continue;
    if (!s.ok()) return error("read failed: " + s.ToString());
    if (!list.add(a[i]) || !list.add(value)) break;
  }
  return list.take();
}

Reply Database::multi_hset(const Args& a) {
  if (a.size() % 2 != 1) return clientError("wrong number of arguments");
  Reply reply;
  int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  rocksdb::WriteBatch batch;
  std::unordered_set<std::string_view> seen;
  int64_t added = 0;
  for (std::size_t i = 1; i < a.size(); i += 2) {
    if (a[i].empty()) return clientError("empty key");
    const std::string key = entryKey(a[0], a[i]);
    // Get does not see what waits in the batch, so a new field given twice would be counted twice.
    // With x 1 x 2 the count rises by one, and the later Put wins, leaving 2.
    if (seen.insert(a[i]).second) {
      std::string old;
      const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), hash_, key, &old);
      if (!s.ok() && !s.IsNotFound()) return error("read failed: " + s.ToString());
      if (s.IsNotFound()) ++added;
    }
    batch.Put(hash_, key, slice(a[i + 1]));
  }
  putCount(&batch, meta_, sizeKey(a[0]), n + added);
  reply = ok(std::to_string(added));
  write(batch, &reply);
  return reply;
}

Reply Database::multi_hdel(const Args& a) {
  Reply reply;
  int64_t n = metaCount(sizeKey(a[0]), &reply);
  if (n < 0) return reply;
  rocksdb::WriteBatch batch;
  std::unordered_set<std::string_view> seen;
  int64_t removed = 0;
  for (std::size_t i = 1; i < a.size(); ++i) {
    // A repeated field would still be found by Get, as its deletion is only in the batch, and
    // would lower the count twice.
    if (!seen.insert(a[i]).second) continue;
    const std::string key = entryKey(a[0], a[i]);
    std::string old;
    const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), hash_, key, &old);
    if (s.IsNotFound()) continue;
    if (!s.ok()) return error("read failed: " + s.ToString());
    batch.Delete(hash_, key);
    ++removed;
  }
  if (removed == 0) return ok("0");
  putCount(&batch, meta_, sizeKey(a[0]), n - removed);
  reply = ok(std::to_string(removed));
  write(batch, &reply);
  return reply;
}

}  // namespace ssdbserver
