#pragma once
// The confirmation of a person dropped on another person, without widgets: the names the sheet proposes and the
// merge it runs. Index 0 is the dragged person, index 1 the drop target; with any other count nothing is shown or
// merged.
//
// Threads: main thread only (the merge hands the new result to the face client there).
#include <string>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"

class KyFaceDragMerge {
 public:
  struct Names {
    std::string left;   // the dragged person (read-only in the sheet)
    std::string right;  // the merged person
    bool operator==(const Names&) const = default;
  };

  explicit KyFaceDragMerge(KyFigureItems figureList) : figureList_(std::move(figureList)) {}
  const KyFigureItems& figureList() const { return figureList_; }
  bool isPair() const { return figureList_.size() == 2 && figureList_[0] && figureList_[1]; }

  // The name clean-up: each field is trimmed of spaces and tabs (a text of only those stays as typed); an empty
  // field takes its person's stored name; an empty right field then takes the left one, so a target without a
  // name inherits the dragged person's.
  Names updateDisplayName(const std::string& leftField, const std::string& rightField) const;

  // Merges the dragged person into the target and stores a non-empty `rightName` as the target's name. False
  // (nothing changed) without two persons with labels, or when the merge is refused.
  bool merge(const std::string& rightName) const;

  // The text without the white space of a line at either end: tabs and every space separator (the ideographic
  // U+3000 and the no-break space too); line ends and inner spaces stay.
  static std::string trimSpacesAndTabs(const std::string& text);

 private:
  KyFigureItems figureList_;
};
