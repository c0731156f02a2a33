// Queues: items in the "queue" family under encName(name) + encI64(sequence); meta 'q' + name holds the sequence
// of the first item and the one after the last (encI64 each). An empty queue has no meta record.
#include <algorithm>
#include <rocksdb/db.h>
#include <rocksdb/write_batch.h>

#include "tools/ssdb-server/Database.h"
#include "tools/ssdb-server/Database_p.h"

namespace ssdbserver {

using namespace detail;

// Holds each queue as a run of consecutive sequence numbers from head up to, but not including,
// tail. Pushing extends the run at either end, while popping and trimming shorten it, so the items
// that remain are not rewritten. Each handler loads the bounds first, turns positions into
// sequences by adding head, and commits changed items and changed bounds in one batch. Pushing at
// the front makes sequences negative, which the key encoding sorts correctly before 0.
struct Database::QueueBounds {
  int64_t head = 0;  // sequence of the first item
  int64_t tail = 0;  // sequence after the last item
  int64_t size() const { return tail - head; }
};

namespace {

rocksdb::Slice slice(std::string_view s) { return rocksdb::Slice(s.data(), s.size()); }
std::string_view view(const rocksdb::Slice& s) { return std::string_view(s.data(), s.size()); }
std::string boundsKey(std::string_view name) { return std::string(1, 'q').append(name); }
// encI64 has a fixed width and sorts numerically, so the key order within one name is the queue
// order, with -1 before 0.
std::string itemKey(std::string_view name, int64_t seq) { return encName(name).append(encI64(seq)); }

// A position counted from the front (0 on) or, when negative, from the back (-1 is the last item).
int64_t normalise(int64_t index, int64_t size) { return index < 0 ? index + size : index; }

}  // namespace

bool Database::queueBounds(std::string_view name, QueueBounds* q, Reply* reply) {
  std::string value;
  if (!readMeta(boundsKey(name), &value, reply)) return false;
  // An empty value stands for a queue without a record. Its bounds are 0 and 0, so numbering
  // starts afresh once a queue has been emptied.
  if (value.empty()) {
    *q = QueueBounds{};
    return true;
  }
  // Two encI64 numbers of 8 bytes each, head first, as putBounds writes them.
  if (value.size() != 16) {
    *reply = error("damaged queue record");
    return false;
  }
  q->head = decI64(std::string_view(value).substr(0, 8));
  q->tail = decI64(std::string_view(value).substr(8, 8));
  return true;
}

// Belongs in the same batch as the item changes; otherwise the bounds could name items that do not
// exist. Equal bounds mean an empty queue, whose record is deleted.
static void putBounds(rocksdb::WriteBatch* batch, rocksdb::ColumnFamilyHandle* meta, std::string_view name,
                      int64_t head, int64_t tail) {
  if (tail > head) {
    batch->Put(meta, boundsKey(name), encI64(head) + encI64(tail));
  } else {
    batch->Delete(meta, boundsKey(name));
  }
}

Reply Database::qpushImpl(const Args& a, bool front) {
  if (a.size() < 2) return clientError("wrong number of arguments");
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  rocksdb::WriteBatch batch;
  for (std::size_t i = 1; i < a.size(); ++i) {
    // Head names an item, so it steps down before use; tail is one past the last, so it is used
    // and then advanced. Pushing a, b to the front of an empty queue stores a at -1 and b at -2,
    // leaving head -2, tail 0 and b first.
    const int64_t seq = front ? --q.head : q.tail++;
    batch.Put(queue_, itemKey(a[0], seq), slice(a[i]));
  }
  putBounds(&batch, meta_, a[0], q.head, q.tail);
  reply = ok(std::to_string(q.size()));
  write(batch, &reply);
  return reply;
}

Reply Database::qpush(const Args& a) { return qpushImpl(a, false); }
Reply Database::qpush_front(const Args& a) { return qpushImpl(a, true); }

// qpop / qpop_back: "name" answers one item (not_found when empty); "name limit" a list of up to limit items,
// fewer when more would not fit in one reply.
Reply Database::qpopImpl(const Args& a, bool back) {
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  const bool single = a.size() < 2;
  int64_t limit = 1;
  if (!single && !parseI64(a[1], &limit)) return clientError("invalid limit");
  if (single && q.size() == 0) return notFound();
  // With 3 items, a limit of 10 becomes 3 and a negative one 0. In list form an empty queue
  // therefore answers ok without values.
  limit = std::clamp<int64_t>(limit, 0, q.size());

  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), queue_));
  const std::string prefix = encName(a[0]);
  ListReply list;
  int64_t taken = 0;
  if (limit > 0) {
    // From the back the walk starts at tail - 1, because tail itself is not an item.
    for (back ? it->SeekForPrev(itemKey(a[0], q.tail - 1)) : it->Seek(itemKey(a[0], q.head));
         it->Valid() && it->key().starts_with(prefix) && taken < limit; back ? it->Prev() : it->Next()) {
      // An item that does not fit is not counted in `taken`, so it stays in the queue for the next
      // pop.
      if (!list.add(view(it->value()))) break;
      ++taken;
    }
    if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  }
  if (single && taken == 0) return error("damaged queue: item missing");
  rocksdb::WriteBatch batch;
  if (taken > 0) {
    // The range is half-open, as DeleteRange leaves out its end key. With head 0, tail 5 and 2
    // taken, the front loses 0 to 2 and the back 3 to 5.
    const int64_t from = back ? q.tail - taken : q.head, to = back ? q.tail : q.head + taken;
    batch.DeleteRange(queue_, itemKey(a[0], from), itemKey(a[0], to));
    putBounds(&batch, meta_, a[0], back ? q.head : to, back ? from : q.tail);
  }
  // take() would turn a full list into an error; here the items that fitted are the answer.
  reply = list.takeSoFar();
  // If the write fails, its error replaces the popped values, so the caller does not receive items
  // whose removal failed.
  if (taken > 0) write(batch, &reply);
  return reply;
}

Reply Database::qpop(const Args& a) { return qpopImpl(a, false); }
Reply Database::qpop_back(const Args& a) { return qpopImpl(a, true); }

Reply Database::qget(const Args& a) {
  int64_t index = 0;
  if (!parseI64(a[1], &index)) return clientError("invalid index");
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  // With 3 items, -1 becomes 2, while -4 becomes -1 and is rejected by the range check below.
  index = normalise(index, q.size());
  if (index < 0 || index >= q.size()) return notFound();
  std::string value;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), queue_, itemKey(a[0], q.head + index), &value);
  if (s.IsNotFound()) return notFound();
  if (!s.ok()) return error("read failed: " + s.ToString());
  return ok(std::move(value));
}

Reply Database::qfront(const Args& a) {
  const std::string_view args[] = {a[0], "0"};
  return qget(Args(std::begin(args), std::end(args)));
}

Reply Database::qback(const Args& a) {
  // On an empty queue -1 stays -1, so qget answers not_found.
  const std::string_view args[] = {a[0], "-1"};
  return qget(Args(std::begin(args), std::end(args)));
}

Reply Database::qset(const Args& a) {
  int64_t index = 0;
  if (!parseI64(a[1], &index)) return clientError("invalid index");
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  index = normalise(index, q.size());
  if (index < 0 || index >= q.size()) return error("index out of range");
  rocksdb::WriteBatch batch;
  // Only the value under an existing sequence changes, so the bounds need no update.
  batch.Put(queue_, itemKey(a[0], q.head + index), slice(a[2]));
  reply = ok();
  write(batch, &reply);
  return reply;
}

// Items first..last (positions, inclusive) of the queue, clamped to what it holds.
static Reply readItems(rocksdb::DB* db, rocksdb::ColumnFamilyHandle* queue, std::string_view name, int64_t head,
                       int64_t first, int64_t last) {
  ListReply list;
  if (first > last) return list.take();
  std::unique_ptr<rocksdb::Iterator> it(db->NewIterator(rocksdb::ReadOptions(), queue));
  const std::string prefix = encName(name);
  // Keys of one queue have equal length, so comparing bytes compares sequences, and the item at
  // `last` is still included.
  const std::string end = itemKey(name, head + last);
  for (it->Seek(itemKey(name, head + first)); it->Valid() && it->key().starts_with(prefix); it->Next()) {
    if (view(it->key()) > end || !list.add(view(it->value()))) break;
  }
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  return list.take();
}

Reply Database::qslice(const Args& a) {
  int64_t begin = 0, end = 0;
  if (!parseI64(a[1], &begin) || !parseI64(a[2], &end)) return clientError("invalid range");
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  // With 5 items, -3 to -1 becomes 2 to 4. For an empty queue the end becomes -1, below begin, and
  // readItems answers an empty list.
  begin = std::max<int64_t>(normalise(begin, q.size()), 0);
  end = std::min<int64_t>(normalise(end, q.size()), q.size() - 1);
  return readItems(db_, queue_, a[0], q.head, begin, end);
}

Reply Database::qrange(const Args& a) {
  int64_t offset = 0, limit = 0;
  if (!parseI64(a[1], &offset) || !parseI64(a[2], &limit)) return clientError("invalid range");
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  offset = std::max<int64_t>(normalise(offset, q.size()), 0);
  if (limit <= 0 || offset >= q.size()) return ok();
  // Comparing the limit with what remains avoids overflow in offset + limit. With 10 items and
  // offset 7, limit 5 ends at 9 and limit 2 at 8.
  const int64_t last = limit > q.size() - offset ? q.size() - 1 : offset + limit - 1;
  return readItems(db_, queue_, a[0], q.head, offset, last);
}

Reply Database::qclear(const Args& a) {
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  return clearPrefix(queue_, encName(a[0]), boundsKey(a[0]), false, q.size());
}

Reply Database::qsize(const Args& a) {
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  return ok(std::to_string(q.size()));
}

Reply Database::qtrimImpl(const Args& a, bool back) {
  int64_t n = 0;
  if (!parseI64(a[1], &n)) return clientError("invalid size");
  Reply reply;
  QueueBounds q;
  if (!queueBounds(a[0], &q, &reply)) return reply;
  // A negative count becomes 0 and removes nothing; one above the size empties the queue.
  n = std::clamp<int64_t>(n, 0, q.size());
  if (n == 0) return ok("0");
  const int64_t from = back ? q.tail - n : q.head, to = back ? q.tail : q.head + n;
  rocksdb::WriteBatch batch;
  // The items are dropped as one range of keys, without reading them first.
  batch.DeleteRange(queue_, itemKey(a[0], from), itemKey(a[0], to));
  putBounds(&batch, meta_, a[0], back ? q.head : to, back ? from : q.tail);
  reply = ok(std::to_string(n));
  write(batch, &reply);
  return reply;
}

Reply Database::qtrim_front(const Args& a) { return qtrimImpl(a, false); }
Reply Database::qtrim_back(const Args& a) { return qtrimImpl(a, true); }

}  // namespace ssdbserver
