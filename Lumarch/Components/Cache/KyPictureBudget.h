#pragma once
// Decoded pictures that views keep ready, held against one byte budget: past it, the pictures shown least recently
// are dropped first. Each entry says, when asked, how firmly it is held right now:
//   - Free: only kept ready (a preloaded neighbour, the full decode of a picture no longer on screen): dropped
//     first, least recently shown first;
//   - Behind: on screen in a window behind the front one: dropped (its owner falls back to a smaller picture) only
//     when the free entries are not enough;
//   - Held: on screen in the front window, or in use elsewhere: never dropped (dropping it would free nothing);
//   - Gone: its owner freed it: the entry is forgotten without being dropped.
// The most recent entry (the one added or shown last) stays even when it alone is past the budget.
// Entries are full decodes or screen-sized pictures (previews kept ready, the pictures windows show), which are
// small beside a full decode and make paging instant: full decodes that may go are dropped before any screen-sized
// picture, and a full decode that must stay (Held: the front window shows a large photo in full; or the most recent)
// does not push screen-sized pictures out: they count against the budget without it. Memory thus stays within the
// budget plus those full decodes.
//
// The budget only counts and chooses; owners free their pictures in their drop callbacks, which run after the
// entries left the list (a callback may add or remove entries). Main thread only (one thread: not guarded).
#include <cstdint>
#include <functional>
#include <list>

class KyPictureBudget {
 public:
  enum class Hold { Free, Behind, Held, Gone };
  enum class Kind { Full, ScreenSized };
  using Key = const void*;
  using HoldFn = std::function<Hold()>;
  using DropFn = std::function<void()>;

  explicit KyPictureBudget(std::uint64_t budgetBytes) : budget_(budgetBytes) {}
  KyPictureBudget(const KyPictureBudget&) = delete;
  KyPictureBudget& operator=(const KyPictureBudget&) = delete;

  std::uint64_t budget() const { return budget_; }
  void setBudget(std::uint64_t bytes) { budget_ = bytes; }
  // Bytes of the entries listed (Gone entries are forgotten first).
  std::uint64_t total();
  std::size_t count() const { return entries_.size(); }
  bool contains(Key key) const;

  // Lists the picture of `key` (replacing its earlier entry) as the most recent, then trims.
  void add(Key key, std::uint64_t bytes, HoldFn hold, DropFn drop, Kind kind = Kind::Full);
  // The picture of `key` was shown (or left the screen) now: it becomes the most recent.
  void touch(Key key);
  // Forgets the entry without dropping it (its owner freed the picture itself).
  void remove(Key key);

  // Drops entries until the total is within the budget: full decodes, then screen-sized pictures, each Free ones
  // least recent first, then Behind ones; never Held ones or the most recent entry; screen-sized ones only while the
  // total without the full decodes that stay is past the budget. Answers true when the total stays past the budget
  // while some entry that is held now (a Held one that is not the most recent) could free it later.
  bool trim();
  // Drops every Free and Behind entry, the most recent one included (the system is short of memory).
  void trimAll();

 private:
  struct Entry {
    Key key;
    std::uint64_t bytes;
    HoldFn hold;
    DropFn drop;
    Kind kind;
  };
  void forgetGone();
  std::list<Entry>::iterator find(Key key);

  std::list<Entry> entries_;  // least recent first
  std::uint64_t total_ = 0;
  std::uint64_t budget_;
};
