/*
 * Gives a layout fixed answers: the context reports section counts and widths from plain fields,
 * and the delegate looks sections up in maps that a test fills. Values are read at call time, so a
 * test may change a field between calls. A section without an entry gets an empty optional, except
 * that insets first fall back to one shared value.
 */
#pragma once
// A grid of fixed section counts and widths, and a page delegate answering from tables, for the layout tests.
#include <map>
#include <optional>
#include <vector>

#include "Lumarch/Components/GridLayout/KyGridGeometry.h"

class FakeGridContext : public KyGridLayoutContext {
 public:
  FakeGridContext(std::vector<int> counts, double width) : counts(std::move(counts)), width(width) {}
  int numberOfSections() const override { return static_cast<int>(counts.size()); }
  // at() throws std::out_of_range for a section outside counts, so a layout that asks too far
  // fails loudly.
  int numberOfItemsInSection(int section) const override { return counts.at(section); }
  double layoutWidth() const override { return width; }
  // Follows width until container is set: width 320 alone gives 320 here, and container 300 makes
  // this 300 while layoutWidth() stays 320.
  double containerWidth() const override { return container.value_or(width); }
  int systemScrollbarWidth() const override { return scrollbar; }

  std::vector<int> counts;
  double width = 0;
  std::optional<double> container;
  int scrollbar = 10;
};

class FakeGridDelegate : public KyGridLayoutDelegate {
 public:
  std::optional<platform::EdgeInsets> insetForSection(int section) const override {
    if (auto it = sectionInsets.find(section); it != sectionInsets.end()) return it->second;
    return inset;
  }
  std::optional<platform::LayoutSize> headerSize(int section) const override {
    if (auto it = headers.find(section); it != headers.end()) return platform::LayoutSize{60, it->second};
    return std::nullopt;
  }
  std::optional<double> minimumInteritemSpacing(int section) const override { return find(xMargins, section); }
  std::optional<double> minimumLineSpacing(int section) const override { return find(yMargins, section); }
  std::optional<int> columnInSection(int section) const override {
    if (auto it = columns.find(section); it != columns.end()) return it->second;
    return std::nullopt;
  }
  std::optional<double> hwDiffInSection(int section) const override { return find(hwDiffs, section); }

  std::optional<platform::EdgeInsets> inset;
  std::map<int, platform::EdgeInsets> sectionInsets;
  std::map<int, double> headers;
  std::map<int, int> columns;
  std::map<int, double> xMargins, yMargins, hwDiffs;

 private:
  static std::optional<double> find(const std::map<int, double>& table, int section) {
    if (auto it = table.find(section); it != table.end()) return it->second;
    return std::nullopt;
  }
};
