#pragma once
// Moving images that were wrongly given to a person to another person, or to a new person: the confirmation of the
// person selection sheet. It rewrites the client's person result, each image's stored face record
// ("f_info_v2_<inode>") and the people model.
//
// Candidates: one per person group of the client's result, in its order (candidate i stands for group i), then
// one empty person (no label) standing for a new person.
//
// A new person gets a label above every label of the current result (group labels and every face label of its
// images) and above every label this process handed out before, so two moves never share a label even before the
// service reports a new highest label.
//
// Threads: main thread only; the store queues its writes.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"

class KyXPCConnectionFaceCluster;

class KyFigureSelectMove {
 public:
  enum class Outcome { Moved, Unchanged };

  struct Result {
    Outcome outcome = Outcome::Unchanged;
    std::int64_t targetLabel = 0;  // the label the images carry now
    std::int64_t sourceLabel = 0;
  };

  // The candidates for the sheet: one person per group, then the new-person entry when there is any group.
  static KyFigureItems candidates(const KyXPCConnectionFaceCluster& client);
  // Moves `images` (all of one person) to candidate `chosen`. Unchanged when the images' person has no group, the
  // chosen candidate is their own person, or the index lies beyond the new-person entry.
  static Result move(KyXPCConnectionFaceCluster& client, const KyPersonImages& images, std::size_t chosen);
  // Gives each image's face (at its face index) `label` in its stored face record "f_info_v2_<inode>" and in the
  // record the image holds; -100 marks the face as no person.
  static void relabelStoredFaces(const KyPersonImages& images, std::int64_t label);
  // The next label for a new person: above every label of `result`, at least the service's next free label
  // `serviceNext`, and reserved so the next call gives a higher one.
  static std::int64_t allocateNewLabel(const std::vector<KyPersonImages>& result, std::int64_t serviceNext);
};
