// Whole-set entry points for offline evaluation: a run in one go, a run in batches of 1000 fitted to the persons
// found so far, and a split test. Label file: text, one "<name> <label>\n" line per face in face order, replaced on
// every run; when it cannot be opened nothing is written.

#include <cstdio>
#include <map>

#include "mosswick/FaceLibs/NZFaceCluster.h"

namespace {

// Also the limit up to which the whole set is clustered in a single run.
constexpr std::size_t kBatchSize = 1000;
constexpr int kRepresentatives = 10;

// The figures come from free functions, not from an sdk object, so call this right after the run
// it should report.
void printTimings() {
  std::fprintf(stderr, "Build Sim: %f ms.\n", NzFaceClusterSimilarityTime());
  std::fprintf(stderr, "Cluster:   %f ms.\n", NzFaceClusterClusteringTime());
}

// Names and labels are paired by index and writing stops at the shorter list, so a face without a
// name gets no line.
void writeLabelFile(const std::string& prefix, const std::vector<std::string>& names,
                    const std::vector<int32_t>& labels) {
  std::FILE* file = std::fopen((prefix + ".label").c_str(), "wb");
  if (!file) return;
  for (std::size_t f = 0; f < labels.size() && f < names.size(); ++f)
    std::fprintf(file, "%s %d\n", names[f].c_str(), labels[f]);
  std::fflush(file);
  std::fclose(file);
}

std::vector<NzFaceVector> copyOf(const std::vector<const NzFaceVector*>& faces) {
  std::vector<NzFaceVector> out;
  out.reserve(faces.size());
  for (const NzFaceVector* f : faces) out.push_back(*f);
  return out;
}

// Faces of each label value, ascending by value, in face order.
std::map<int32_t, std::vector<std::size_t>> personsOf(const std::vector<int32_t>& labels, std::size_t from = 0) {
  std::map<int32_t, std::vector<std::size_t>> persons;
  for (std::size_t f = from; f < labels.size(); ++f) persons[labels[f]].push_back(f);
  return persons;
}

// Representatives of one person: the evenly spaced sample of its faces.
std::vector<std::size_t> representatives(NzFaceClusterSdk& sdk, const std::vector<std::size_t>& faces) {
  std::vector<int32_t> mask;
  sdk.NzFaceClusterPickEvenly(faces.size(), mask, kRepresentatives);
  std::vector<std::size_t> picked;
  for (std::size_t k = 0; k < faces.size(); ++k)
    if (mask[k]) picked.push_back(faces[k]);
  return picked;
}

// First relabelling of each person value b to a, over work entries [from, to) whose labels changed.
std::map<int32_t, int32_t> relabelling(const std::vector<int32_t>& before, const std::vector<int32_t>& after,
                                       std::size_t from, std::size_t to) {
  // With before {4, 4, 7} and after {1, 2, 7} the result is {4 -> 1}: emplace keeps the first move
  // of a value, and the unchanged 7 gets no entry. Negative labels name no person, so a face
  // gaining or losing one adds no move.
  std::map<int32_t, int32_t> moves;
  for (std::size_t k = from; k < to; ++k) {
    const int32_t b = before[k], a = after[k];
    if (a != b && a >= 0 && b >= 0) moves.emplace(b, a);
  }
  return moves;
}

}  // namespace

void NzFaceClusterClusterAndSave(const std::vector<NzFaceVector>& features, const std::string& outputPrefix) {
  NzFaceClusterSdk sdk;
  std::vector<int32_t> labels;
  sdk.NzFaceClusterCore(features, labels);
  printTimings();
  writeLabelFile(outputPrefix, {}, {});
}

// `accumulated` and `accumulatedLabels` run in parallel and both grow by the batch. Only pointers
// are kept, so the faces must stay in place for as long as `accumulated` is used.
void NzFaceClusterAddBatch(std::vector<const NzFaceVector*>& accumulated, std::vector<int32_t>& accumulatedLabels,
                           const std::vector<const NzFaceVector*>& batch) {
  NzFaceClusterSdk sdk;
  // A snapshot taken before any label changes. `unclustered` points into it, and the relabelling
  // at the end relies on its old values.
  const auto persons = personsOf(accumulatedLabels);
  // The work list has three parts in fixed order: the batch, the representatives, then the
  // unclustered faces. Results are read back by position, so the order must not change.
  std::vector<const NzFaceVector*> work(batch.begin(), batch.end());
  std::vector<int32_t> workLabels(batch.size(), -9);
  const std::vector<std::size_t>* unclustered = nullptr;
  for (const auto& [value, faces] : persons) {
    // Faces labelled -2 stay out of the work list and keep that label.
    if (value == -2) continue;
    // These faces share no person, so a sample could not speak for the rest; all of them go in
    // again below and may still join a person.
    if (value == -1) {
      unclustered = &faces;
      continue;
    }
    const auto picked = representatives(sdk, faces);
    for (std::size_t f : picked) {
      work.push_back(accumulated[f]);
      workLabels.push_back(value);
    }
    if (picked.size() != static_cast<std::size_t>(kRepresentatives) && faces.size() >= kRepresentatives)
      std::fprintf(stderr, "%d => represent: %d\n", value, static_cast<int>(picked.size()));
  }
  const std::size_t unclusteredStart = work.size();
  if (unclustered)
    for (std::size_t f : *unclustered) {
      work.push_back(accumulated[f]);
      workLabels.push_back(-1);
    }
  std::fprintf(stderr, "todo = %d\n", static_cast<int>(work.size()));

  // The run overwrites its labels, so it gets a copy; `workLabels` stays as the "before" side of
  // the comparison.
  std::vector<int32_t> result = workLabels;
  sdk.NzFaceClusterCore(copyOf(work), result);  // on failure the work labels stay as built

  if (unclustered)
    for (std::size_t k = 0; k < unclustered->size(); ++k)
      accumulatedLabels[(*unclustered)[k]] = result[unclusteredStart + k];
  for (std::size_t k = 0; k < batch.size(); ++k) {
    accumulated.push_back(batch[k]);
    accumulatedLabels.push_back(result[k]);
  }
  // Faces that were not sent follow their person's representatives. Membership comes from the
  // snapshot, so moves do not chain: with 3 -> 5 and 5 -> 2, the faces of 3 end at 5, not 2.
  for (const auto& [from, to] : relabelling(workLabels, result, batch.size(), unclusteredStart)) {
    auto it = persons.find(from);
    if (it == persons.end()) continue;
    for (std::size_t f : it->second) accumulatedLabels[f] = to;
  }
}

void NzFaceClusterClusterInBatches(const std::vector<NzFaceVector>& features, const std::string& outputPrefix,
                                   const std::vector<std::string>& names) {
  std::fprintf(stderr, "batch size = %d\n", static_cast<int>(kBatchSize));
  if (features.size() <= kBatchSize) {
    // A small set is one run; its labels are written like the batched case's (one line per face).
    NzFaceClusterSdk sdk;
    std::vector<int32_t> labels;
    sdk.NzFaceClusterCore(features, labels);
    printTimings();
    labels.resize(features.size(), -1);
    writeLabelFile(outputPrefix, names, labels);
    return;
  }
  NzFaceClusterSdk sdk;
  std::vector<NzFaceVector> first(features.begin(), features.begin() + kBatchSize);
  std::vector<int32_t> labels;
  sdk.NzFaceClusterCore(first, labels);
  // Keeps labels level with the 1000 accumulated faces if the run returned fewer; the added -1
  // entries are tried again with the next batch.
  labels.resize(kBatchSize, -1);
  std::vector<const NzFaceVector*> accumulated;
  for (std::size_t f = 0; f < kBatchSize; ++f) accumulated.push_back(&features[f]);
  // For 2500 faces, the first run takes 0 to 999, then k = 1000 adds 1000 faces and k = 2000 the
  // last 500.
  for (std::size_t k = kBatchSize; k < features.size(); k += kBatchSize) {
    std::vector<const NzFaceVector*> batch;
    for (std::size_t f = k; f < std::min(k + kBatchSize, features.size()); ++f) batch.push_back(&features[f]);
    std::fprintf(stderr, "k = %d\n", static_cast<int>(k));
    NzFaceClusterAddBatch(accumulated, labels, batch);
    printTimings();
  }
  // Written once, after the last batch, so a run stopped earlier leaves the previous file as it
  // was.
  writeLabelFile(outputPrefix, names, labels);
}

// Clusters the last nine tenths first, then adds the first tenth in a second run, against
// representatives and unclustered faces of the first, and carries the new numbers back to all
// faces.
void NzFaceClusterSplitTest(const std::vector<NzFaceVector>& features, const std::string& outputPrefix,
                            const std::vector<std::string>& names) {
  const std::size_t count = features.size();
  // Below 100 faces it returns before the file is opened, so an earlier label file remains.
  if (count <= 99) {
    std::fprintf(stderr, "#Pics is too small!\n");
    return;
  }
  // For 250 faces, split is 25: faces 0 to 24 wait for the second run and 25 to 249 form `rest`,
  // where index k is face 25 + k.
  const std::size_t split = count / 10;
  std::fprintf(stderr, "split @ %d of %d\n", static_cast<int>(split), static_cast<int>(count));
  NzFaceClusterSdk sdk;
  std::vector<int32_t> finalLabels(count, -1);
  std::vector<NzFaceVector> rest(features.begin() + split, features.end());
  std::vector<int32_t> restLabels;
  sdk.NzFaceClusterCore(rest, restLabels);
  restLabels.resize(rest.size(), -1);
  for (std::size_t k = 0; k < rest.size(); ++k) finalLabels[split + k] = restLabels[k];

  std::vector<NzFaceVector> work(features.begin(), features.begin() + split);
  std::vector<int32_t> workLabels(split, -9);
  std::vector<std::size_t> unclusteredRest;  // indices into `rest` whose copies stand at the end of the work list
  for (const auto& [value, faces] : personsOf(restLabels)) {
    if (value < 0) continue;
    for (std::size_t f : representatives(sdk, faces)) {
      work.push_back(rest[f]);
      workLabels.push_back(value);
    }
  }
  const std::size_t unclusteredStart = work.size();
  for (std::size_t f = 0; f < rest.size(); ++f)
    if (restLabels[f] == -1) {
      unclusteredRest.push_back(f);
      work.push_back(rest[f]);
      workLabels.push_back(-1);
    }
  std::vector<int32_t> result = workLabels;
  sdk.NzFaceClusterCore(work, result);
  for (std::size_t f = 0; f < split; ++f) finalLabels[f] = result[f];
  // The whole work list can be compared, because entries that went in as -9 or -1 are passed over
  // and only representatives yield moves.
  const auto moves = relabelling(workLabels, result, 0, work.size());
  for (std::size_t f = split; f < count; ++f) {
    // One lookup per face, from its first-run number, so swapped numbers such as 0 -> 1 and 1 -> 0
    // come out right.
    auto it = moves.find(finalLabels[f]);
    if (it != moves.end()) finalLabels[f] = it->second;
  }
  // Must follow the loop above: these labels are already second-run numbers, and a received 3
  // would be moved again if the moves held 3 -> 5.
  for (std::size_t k = 0; k < unclusteredRest.size(); ++k) {
    const int32_t received = result[unclusteredStart + k];
    if (received > 0) finalLabels[split + unclusteredRest[k]] = received;
  }
  writeLabelFile(outputPrefix, names, finalLabels);
}
