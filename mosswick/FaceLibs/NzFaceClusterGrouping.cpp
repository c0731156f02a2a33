// Similarity table, linking passes, leftover attachment, merging and numbering of one clustering run.
// All similarity arithmetic is single precision and summed in index order, so a run gives the same labels on every
// machine.

#include "mosswick/FaceLibs/NzFaceClusterGrouping_p.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace {

float fastInverseSqrt(float s) {
  uint32_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  bits = 0x5F375A86u - (bits >> 1);
  float y;
  std::memcpy(&y, &bits, sizeof y);
  float t = -0.5f * s;
  t = t * y;
  t = t * y;
  t = t + 1.5f;
  return t * y;
}

// Position of `face` in `list` counted from 1, or 2 * length + 10 when absent.
int32_t rankIn(const std::vector<std::pair<int32_t, float>>& list, int32_t face, bool* found = nullptr) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k].first == face) {
      if (found) *found = true;
      return static_cast<int32_t>(k + 1);
    }
  }
  if (found) *found = false;
  return static_cast<int32_t>(2 * list.size() + 10);
}

// Best share of members above `low` among groups [from, to); a group must beat the best strictly.
void bestShare(const NzSimilarityTable& sim, int32_t face, const std::vector<NzClusterGroup>& groups, std::size_t from,
               std::size_t to, float low, float& share, int32_t& group) {
  for (std::size_t g = from; g < to; ++g) {
    const auto& members = groups[g].members;
    if (members.empty()) continue;
    std::size_t above = 0;
    for (int32_t m : members)
      if (sim(face, m) > low) ++above;
    const float s = static_cast<float>(above) / static_cast<float>(members.size());
    if (s > share) {
      share = s;
      group = static_cast<int32_t>(g);
    }
  }
}

void join(std::vector<NzClusterFace>& faces, std::vector<NzClusterGroup>& groups, int32_t face, int32_t group) {
  faces[face].label = groups[group].id;
  groups[group].members.push_back(face);
}

float* allocateTable(std::size_t entries) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  std::size_t bytes = std::max<std::size_t>(entries, 1) * sizeof(float);
  void* p = nullptr;
  if (bytes >= kHugePage) {
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, bytes);
    if (p) ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without huge pages the table works the same
  } else {
    p = std::malloc(bytes);
  }
  if (!p) throw std::bad_alloc();
  return static_cast<float*>(p);
}

}  // namespace

NzSimilarityTable::NzSimilarityTable(std::size_t faces)
    : n_(faces), values_(allocateTable(faces * (faces + 1) / 2)) {}

void NzSimilarityTable::Release::operator()(float* values) const { std::free(values); }

// Eight faces' dot products with one face at a time, one lane per face: each lane still adds its 256 products in
// index order, so the result is bit for bit the plain loop's, only computed eight pairs at once.
using Lanes = float __attribute__((vector_size(32)));
constexpr std::size_t kLanes = 8;
// Rows computed together against one block of eight faces: eight independent sums per lane keep the adder busy and
// read each block once for eight rows.
constexpr std::size_t kRowsAtOnce = 8;
// Rows one thread takes at a time, and blocks of eight faces read per pass over those rows (a slice that stays in
// the core's cache while the rows' sums are made).
constexpr std::size_t kRowsPerTask = 64;
constexpr std::size_t kBlocksPerSlice = 64;

__attribute__((target_clones("avx2", "default")))
void dotBlock8(const float* const a[kRowsAtOnce], const Lanes* block, std::size_t dimension, Lanes out[kRowsAtOnce]) {
  Lanes acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {}, acc4 = {}, acc5 = {}, acc6 = {}, acc7 = {};
  for (std::size_t k = 0; k < dimension; ++k) {
    const Lanes b = block[k];
    acc0 = acc0 + a[0][k] * b;
    acc1 = acc1 + a[1][k] * b;
    acc2 = acc2 + a[2][k] * b;
    acc3 = acc3 + a[3][k] * b;
    acc4 = acc4 + a[4][k] * b;
    acc5 = acc5 + a[5][k] * b;
    acc6 = acc6 + a[6][k] * b;
    acc7 = acc7 + a[7][k] * b;
  }
  out[0] = acc0;
  out[1] = acc1;
  out[2] = acc2;
  out[3] = acc3;
  out[4] = acc4;
  out[5] = acc5;
  out[6] = acc6;
  out[7] = acc7;
}

namespace {

// Fills rows [first, last) of the table: every entry (i, j) with j <= i, each computed whole by this call.
void fillRows(const std::vector<NzFaceVector>& faces, const Lanes* packed, const std::vector<float>& inverseNorm,
              std::size_t d, std::size_t first, std::size_t last, NzSimilarityTable& table) {
  const std::size_t n = faces.size();
  const std::size_t blocksNeeded = (last - 1) / kLanes + 1;  // blocks holding faces 0 .. last-1
  for (std::size_t slice = 0; slice < blocksNeeded; slice += kBlocksPerSlice) {
    const std::size_t sliceEnd = std::min(slice + kBlocksPerSlice, blocksNeeded);
    for (std::size_t i0 = first; i0 < last; i0 += kRowsAtOnce) {
      // A short last group repeats its last row; the repeats are computed and dropped.
      const float* rows[kRowsAtOnce];
      for (std::size_t r = 0; r < kRowsAtOnce; ++r) rows[r] = faces[std::min(i0 + r, last - 1)].data();
      const std::size_t top = std::min(i0 + kRowsAtOnce, last) - 1;  // the group's last row
      for (std::size_t blk = slice; blk < sliceEnd && blk * kLanes <= top; ++blk) {
        Lanes dots[kRowsAtOnce];
        dotBlock8(rows, &packed[blk * d], d, dots);
        for (std::size_t r = 0; r < kRowsAtOnce && i0 + r <= top; ++r) {
          const std::size_t i = i0 + r;
          for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const std::size_t j = blk * kLanes + lane;
            if (j > i || j >= n) break;
            table.set(i, j, dots[r][lane] * (inverseNorm[i] * inverseNorm[j]));
          }
        }
      }
    }
  }
}

}  // namespace

NzSimilarityTable NzFaceClusterBuildSimilarity(int dimension, const std::vector<NzFaceVector>& faces,
                                               unsigned threads) {
  const std::size_t n = faces.size();
  const std::size_t d = static_cast<std::size_t>(std::max(dimension, 0));
  NzSimilarityTable table(n);
  if (n == 0) return table;
  std::vector<float> inverseNorm(n);
  for (std::size_t i = 0; i < n; ++i) {
    float s = 0.0f;
    for (std::size_t k = 0; k < d; ++k) s += faces[i][k] * faces[i][k];
    inverseNorm[i] = fastInverseSqrt(s);
  }
  // Faces packed by blocks of eight, value k of the block's faces side by side.
  const std::size_t blocks = (n + kLanes - 1) / kLanes;
  // new[] honours the vector type's 32-byte alignment (a std::vector of it does not keep the attribute).
  std::unique_ptr<Lanes[]> packed(new Lanes[blocks * d]());
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < d; ++k) packed[(j / kLanes) * d + k][j % kLanes] = faces[j][k];

  // Threads take tasks of rows, the longest (last) rows first; each entry is made by one thread with the same
  // arithmetic whatever the thread count, and each thread writes only its own rows.
  const std::size_t tasks = (n + kRowsPerTask - 1) / kRowsPerTask;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(threads, tasks);
  std::atomic<std::size_t> taken{0};
  auto work = [&] {
    for (std::size_t t = taken.fetch_add(1); t < tasks; t = taken.fetch_add(1)) {
      const std::size_t task = tasks - 1 - t;
      fillRows(faces, packed.get(), inverseNorm, d, task * kRowsPerTask, std::min(n, (task + 1) * kRowsPerTask),
               table);
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(workers > 0 ? workers - 1 : 0);
  try {
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share the rows.
  }
  work();
  for (auto& h : helpers) h.join();
  return table;
}

void NzFaceClusterCollectCandidates(std::vector<NzClusterFace>& faces, const NzSimilarityTable& sim,
                                    std::vector<NzClusterGroup>& groups) {
  const std::size_t n = sim.size();
  const bool given = !faces.empty();
  if (!given) {
    faces.assign(n, NzClusterFace{});
  } else {
    groups.clear();
    std::vector<std::pair<int32_t, int32_t>> groupOfLabel;  // (given label, group index), in opening order
    for (std::size_t f = 0; f < n; ++f) {
      const int32_t label = faces[f].label;
      if (label < 0) continue;
      auto it = std::find_if(groupOfLabel.begin(), groupOfLabel.end(), [&](auto& p) { return p.first == label; });
      int32_t g;
      if (it == groupOfLabel.end()) {
        g = static_cast<int32_t>(groups.size());
        groupOfLabel.emplace_back(label, g);
        groups.emplace_back();
      } else {
        g = it->second;
      }
      groups[g].members.push_back(static_cast<int32_t>(f));
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
      groups[g].id = static_cast<int32_t>(g);
      for (int32_t m : groups[g].members) faces[m].label = static_cast<int32_t>(g);
    }
    std::fprintf(stderr, "#prev.cluster = %d\n", static_cast<int>(groups.size()));
  }
  // Pairs row by row through the table (contiguous reads); every face still receives its candidates in ascending
  // face order, before the sort by similarity.
  for (std::size_t r = 1; r < n; ++r) {
    if (given && faces[r].label >= 0) continue;
    const float* row = sim.row(r);
    for (std::size_t j = 0; j < r; ++j) {
      if (given && faces[j].label >= 0) continue;
      const float s = row[j];
      if (s > kNzLinkLoose && s <= kNzLinkStrict) {
        faces[j].candidates.emplace_back(static_cast<int32_t>(r), s);
        faces[r].candidates.emplace_back(static_cast<int32_t>(j), s);
      }
    }
  }
  for (auto& face : faces)
    std::stable_sort(face.candidates.begin(), face.candidates.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
}

bool NzFaceClusterRankOrderTest(const std::vector<NzClusterFace>& faces, int32_t i, int32_t j, int rankLimit) {
  const auto& listI = faces[i].candidates;
  const auto& listJ = faces[j].candidates;
  bool found = false;
  const int32_t ri = rankIn(listJ, i, &found);
  if (!found) return false;
  const int32_t rj = rankIn(listI, j);
  int32_t d1 = 0;
  for (int32_t k = 0; k < ri - 1; ++k) d1 += rankIn(listI, listJ[k].first);
  int32_t d2 = 0;
  for (int32_t k = 0; k < rj - 1 && k < static_cast<int32_t>(listI.size()); ++k) d2 += rankIn(listJ, listI[k].first);
  const float distance = static_cast<float>(d1 + d2) / static_cast<float>(std::min(ri, rj));
  return static_cast<float>(rankLimit) > distance;
}

void NzFaceClusterSpreadLabel(std::vector<NzClusterFace>& faces, int32_t start, int32_t label) {
  std::vector<int32_t> queue{start};
  for (std::size_t head = 0; head < queue.size(); ++head) {
    NzClusterFace& face = faces[queue[head]];
    face.label = label;
    for (int32_t linked : face.links)
      if (faces[linked].label < 0) queue.push_back(linked);
  }
}

void NzFaceClusterLinkPass(const NzSimilarityTable& sim, std::vector<NzClusterFace>& faces,
                           std::vector<NzClusterGroup>& groups, int rankLimit, float threshold) {
  const std::size_t n = faces.size();
  // Row by row through the table; each face's links still come in ascending face order.
  for (std::size_t r = 1; r < n; ++r) {
    if (faces[r].label != -1) continue;
    const float* row = sim.row(r);
    for (std::size_t j = 0; j < r; ++j) {
      if (faces[j].label != -1 || !(row[j] > threshold)) continue;
      const auto a = static_cast<int32_t>(j), b = static_cast<int32_t>(r);
      if (rankLimit > 0 && !NzFaceClusterRankOrderTest(faces, a, b, rankLimit)) continue;
      faces[a].links.push_back(b);
      faces[b].links.push_back(a);
    }
  }
  int32_t next = static_cast<int32_t>(groups.size()) - 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (faces[i].label >= 0 || faces[i].links.empty()) continue;
    ++next;
    NzFaceClusterSpreadLabel(faces, static_cast<int32_t>(i), next);
  }
  groups.assign(static_cast<std::size_t>(next + 1), NzClusterGroup{});
  for (std::size_t i = 0; i < n; ++i)
    if (faces[i].label >= 0) groups[faces[i].label].members.push_back(static_cast<int32_t>(i));
  for (std::size_t g = 0; g < groups.size(); ++g) groups[g].id = static_cast<int32_t>(g);
}

void NzFaceClusterAttachLeftovers(const NzSimilarityTable& sim, std::vector<NzClusterFace>& faces,
                                  std::vector<NzClusterGroup>& groups, std::size_t priorGroups, float low, float high) {
  priorGroups = std::min(priorGroups, groups.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (faces[f].label != -1) continue;
    const auto face = static_cast<int32_t>(f);
    float bestMember = -1.0f;
    int32_t bestMemberGroup = -1;
    float share = 0.0f;
    int32_t shareGroup = -1;
    for (std::size_t g = 0; g < priorGroups; ++g) {
      for (int32_t m : groups[g].members) {
        const float t = sim(face, m);
        if (t > high && t > bestMember) {
          bestMember = t;
          bestMemberGroup = static_cast<int32_t>(g);
        }
      }
    }
    bestShare(sim, face, groups, 0, priorGroups, low, share, shareGroup);
    if (bestMemberGroup >= 0) {
      join(faces, groups, face, bestMemberGroup);
      continue;
    }
    if (share > 0.5f) {
      join(faces, groups, face, shareGroup);
      continue;
    }
    float laterShare = 0.0f;
    int32_t laterGroup = -1;
    bestShare(sim, face, groups, priorGroups, groups.size(), low, laterShare, laterGroup);
    if (laterShare > 0.5f) join(faces, groups, face, laterGroup);
  }
}

namespace {

// Linked member pairs (similarity at or above `mergeSimilarity`) of every group pair, indexed by PairIndex, counted
// in one pass over the table's rows (each face pair once).
struct PairIndex {
  std::size_t count;
  std::size_t operator()(int32_t a, int32_t b) const {  // a < b
    return static_cast<std::size_t>(a) * (2 * count - static_cast<std::size_t>(a) - 1) / 2 +
           static_cast<std::size_t>(b - a - 1);
  }
};

std::vector<uint64_t> linkedMemberPairs(float mergeSimilarity, const NzSimilarityTable& sim,
                                        const std::vector<NzClusterGroup>& groups) {
  const auto count = static_cast<int32_t>(groups.size());
  const PairIndex pairIndex{groups.size()};
  std::vector<int32_t> groupOf(sim.size(), -1);
  for (int32_t g = 0; g < count; ++g)
    for (int32_t m : groups[g].members) groupOf[m] = g;
  std::vector<uint64_t> linked(static_cast<std::size_t>(count) * (count > 0 ? count - 1 : 0) / 2, 0);
  for (std::size_t i = 0; i < sim.size(); ++i) {
    const int32_t gi = groupOf[i];
    if (gi < 0) continue;
    const float* row = sim.row(i);
    for (std::size_t j = 0; j < i; ++j) {
      const int32_t gj = groupOf[j];
      if (gj < 0 || gj == gi || !(row[j] >= mergeSimilarity)) continue;
      ++linked[gi < gj ? pairIndex(gi, gj) : pairIndex(gj, gi)];
    }
  }
  return linked;
}

// Group `from`'s members join group `into`, after its own.
void fold(std::vector<NzClusterGroup>& groups, int32_t into, int32_t from) {
  auto& a = groups[into].members;
  auto& b = groups[from].members;
  a.insert(a.end(), b.begin(), b.end());
  b.clear();
}

}  // namespace

void NzFaceClusterMergeGroupsInListOrder(float mergeSimilarity, float mergeRatio, const NzSimilarityTable& sim,
                                         std::vector<NzClusterGroup>& groups) {
  const auto count = static_cast<int32_t>(groups.size());
  const PairIndex pairIndex{groups.size()};
  const std::vector<uint64_t> linked = linkedMemberPairs(mergeSimilarity, sim, groups);
  std::vector<NzClusterPair> list;
  list.reserve(linked.size());
  for (int32_t a = 0; a < count; ++a)
    for (int32_t b = a + 1; b < count; ++b)
      list.push_back({a, b, linked[pairIndex(a, b)],
                      static_cast<uint64_t>(groups[a].members.size()) * groups[b].members.size()});
  std::vector<int32_t> recordWithB(static_cast<std::size_t>(count), -1);
  while (!list.empty()) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < list.size(); ++k) {
      const NzClusterPair& r = list[k];
      const NzClusterPair& b = list[best];
      const uint64_t lhs = r.linked * b.pairs, rhs = b.linked * r.pairs;
      if (lhs > rhs || (lhs == rhs && r.pairs < b.pairs)) best = k;
    }
    std::swap(list[0], list[best]);
    const NzClusterPair front = list[0];
    if (static_cast<float>(front.linked) < static_cast<float>(front.pairs) * mergeRatio) break;
    fold(groups, front.a, front.b);
    list.erase(list.begin());
    // Fold the counts of every (b, o) record into the matching (a, o) record, then drop the b records.
    std::fill(recordWithB.begin(), recordWithB.end(), -1);
    for (std::size_t k = 0; k < list.size(); ++k) {
      const NzClusterPair& r = list[k];
      if (r.a == front.b) recordWithB[r.b] = static_cast<int32_t>(k);
      else if (r.b == front.b) recordWithB[r.a] = static_cast<int32_t>(k);
    }
    for (auto& r : list) {
      int32_t other;
      if (r.a == front.a && r.b != front.b) other = r.b;
      else if (r.b == front.a && r.a != front.b) other = r.a;
      else continue;
      const int32_t k = recordWithB[other];
      if (k < 0) continue;
      r.linked += list[k].linked;
      r.pairs += list[k].pairs;
    }
    std::erase_if(list, [&](const NzClusterPair& r) { return r.a == front.b || r.b == front.b; });
  }
}

// The same merges as the list-order form, found without rescanning every pair at each step. The list-order form
// picks the best record (highest linked share, then fewer pairs, then earliest in the list), swaps it with the
// list's first record, removes it, adds the absorbed group's counts to the surviving group's records and drops the
// absorbed group's records. Here each record keeps its list position as a number: the first record takes over the
// chosen record's number, which keeps "earliest in the list" exact. Only records with linked pairs can be chosen
// while one exists; when none does, the list-order form stops at its ratio test, which a positive ratio with
// non-empty groups always fails for a record without links.
void NzFaceClusterMergeGroups(float mergeSimilarity, float mergeRatio, const NzSimilarityTable& sim,
                              std::vector<NzClusterGroup>& groups) {
  const auto count = static_cast<int32_t>(groups.size());
  const bool anyEmpty = std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.members.empty(); });
  if (!(mergeRatio > 0.0f) || anyEmpty) {
    NzFaceClusterMergeGroupsInListOrder(mergeSimilarity, mergeRatio, sim, groups);
    return;
  }
  const PairIndex pairIndex{groups.size()};
  auto id = [&](int32_t x, int32_t y) { return x < y ? pairIndex(x, y) : pairIndex(y, x); };
  std::vector<uint64_t> linked = linkedMemberPairs(mergeSimilarity, sim, groups);
  const std::size_t records = linked.size();
  std::vector<uint64_t> pairs(records);
  std::vector<int32_t> firstGroup(records), secondGroup(records);
  std::vector<std::size_t> place(records);    // the record's place in the list order
  std::vector<int64_t> recordAt(records);     // the record at a place; -1 once removed
  for (int32_t a = 0; a < count; ++a)
    for (int32_t b = a + 1; b < count; ++b) {
      const std::size_t r = pairIndex(a, b);
      pairs[r] = static_cast<uint64_t>(groups[a].members.size()) * groups[b].members.size();
      firstGroup[r] = a;
      secondGroup[r] = b;
      place[r] = r;  // the list starts in pair order
      recordAt[r] = static_cast<int64_t>(r);
    }
  auto better = [&](std::size_t x, std::size_t y) {
    const uint64_t lhs = linked[x] * pairs[y], rhs = linked[y] * pairs[x];
    if (lhs != rhs) return lhs > rhs;
    if (pairs[x] != pairs[y]) return pairs[x] < pairs[y];
    return place[x] < place[y];
  };
  // Records with linked pairs, best first. A record leaves the set before any field the order reads changes.
  std::set<std::size_t, decltype(better)> candidates(better);
  for (std::size_t r = 0; r < records; ++r)
    if (linked[r] > 0) candidates.insert(r);
  std::vector<int32_t> alive(static_cast<std::size_t>(count));
  for (int32_t g = 0; g < count; ++g) alive[g] = g;
  std::size_t firstPlace = 0;
  while (!candidates.empty()) {
    const std::size_t best = *candidates.begin();
    if (static_cast<float>(linked[best]) < static_cast<float>(pairs[best]) * mergeRatio) break;
    const int32_t a = firstGroup[best], b = secondGroup[best];
    while (recordAt[firstPlace] < 0) ++firstPlace;
    const auto head = static_cast<std::size_t>(recordAt[firstPlace]);
    candidates.erase(candidates.begin());
    recordAt[place[best]] = -1;
    if (head != best) {  // the list's first record moves to the chosen record's place
      const bool listed = linked[head] > 0;
      if (listed) candidates.erase(head);
      recordAt[place[head]] = -1;
      place[head] = place[best];
      recordAt[place[head]] = static_cast<int64_t>(head);
      if (listed) candidates.insert(head);
    }
    fold(groups, a, b);
    alive.erase(std::find(alive.begin(), alive.end(), b));
    for (int32_t o : alive) {
      if (o == a) continue;
      const std::size_t kept = id(a, o), gone = id(b, o);
      if (linked[kept] > 0) candidates.erase(kept);
      linked[kept] += linked[gone];
      pairs[kept] += pairs[gone];
      if (linked[kept] > 0) candidates.insert(kept);
      if (linked[gone] > 0) candidates.erase(gone);
      recordAt[place[gone]] = -1;
    }
  }
}

void NzFaceClusterGroupFaces(const NzSimilarityTable& sim, std::vector<NzClusterFace>& faces) {
  std::vector<NzClusterGroup> groups;
  NzFaceClusterCollectCandidates(faces, sim, groups);
  const std::size_t prior = groups.size();
  NzFaceClusterLinkPass(sim, faces, groups, 0, kNzLinkStrict);
  NzFaceClusterLinkPass(sim, faces, groups, kNzRankLimit, kNzLinkLoose);
  NzFaceClusterAttachLeftovers(sim, faces, groups, prior, kNzLinkLoose, kNzLinkStrict);
  NzFaceClusterMergeGroups(kNzLinkLoose, kNzMergeRatio, sim, groups);
  int32_t number = 0;
  for (const auto& group : groups) {
    if (group.members.empty()) continue;
    for (int32_t m : group.members) faces[m].label = number;
    ++number;
  }
}

void NzFaceClusterOrderGroups(const std::vector<std::vector<float>>& square, std::vector<NzClusterFace>& faces,
                              std::vector<NzClusterGroup>& groups) {
  const std::size_t count = groups.size();
  if (count == 0) return;
  for (auto& g : groups) g.members.clear();
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const int32_t label = faces[f].label;
    if (label >= 0 && static_cast<std::size_t>(label) < count) groups[label].members.push_back(static_cast<int32_t>(f));
  }
  std::vector<float> groupSim(count * count, 1.0f);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      float best = 0.0f;
      for (int32_t x : groups[i].members)
        for (int32_t y : groups[j].members) best = std::max(best, square[x][y]);
      groupSim[i * count + j] = groupSim[j * count + i] = best;
    }
  }
  std::vector<std::size_t> order;
  std::vector<bool> placed(count, false);
  std::size_t first = 0;
  for (std::size_t g = 1; g < count; ++g)
    if (groups[g].members.size() > groups[first].members.size()) first = g;
  order.push_back(first);
  placed[first] = true;
  for (std::size_t p = 1; p < count; ++p) {
    float best = 0.0f;
    std::size_t chosen = 0;
    bool any = false;
    for (std::size_t g = 0; g < count; ++g) {
      if (placed[g]) continue;
      for (std::size_t q = (p >= 3 ? p - 3 : 0); q < p; ++q) {
        const float s = groupSim[g * count + order[q]];
        if (s > best) {
          best = s;
          chosen = g;
          any = true;
        }
      }
    }
    if (!any) chosen = 0;
    order.push_back(chosen);
    placed[chosen] = true;
  }
  // The first place whose group carries an id gives that id its new number.
  std::vector<std::pair<int32_t, int32_t>> renumber;  // (old id, place)
  for (std::size_t p = 0; p < order.size(); ++p) {
    const int32_t id = groups[order[p]].id;
    if (std::none_of(renumber.begin(), renumber.end(), [&](auto& r) { return r.first == id; }))
      renumber.emplace_back(id, static_cast<int32_t>(p));
  }
  auto lookup = [&](int32_t id, int32_t& out) {
    for (auto& r : renumber)
      if (r.first == id) {
        out = r.second;
        return true;
      }
    return false;
  };
  for (auto& face : faces) lookup(face.label, face.label);
  for (auto& group : groups) lookup(group.id, group.id);
}
