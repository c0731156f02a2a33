#pragma once
// The rows of the metadata panel, built from one file's KyMetadataModel, free of any toolkit: group rows
// ("基本信息", "EXIF") each with item rows of a title and a value, and the text measurements the panel sizes its
// window from. Text sizes come from a measuring function the view supplies (its font). Main thread only; a model
// is not changed after it is built.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Value.h"

class KyMetadataModel;

struct KyTextSize {
  double width = 0;
  double height = 0;
  bool operator==(const KyTextSize&) const = default;
};

// One row: a group (no parent, its item rows as children) or an item (title and value).
class KyMetadataViewNode : public std::enable_shared_from_this<KyMetadataViewNode> {
 public:
  using Measure = std::function<KyTextSize(const std::string& text)>;
  // Whether a node counts as expanded (its children measured) when sizing; empty: every node does.
  using ExpandedTest = std::function<bool(const KyMetadataViewNode& node)>;

  // A node titled `title` whose value is "-" for a null object, the text of a string, the "string" entry of a
  // dictionary (a datum record; "-" when the entry is missing), otherwise the value's description text.
  static std::shared_ptr<KyMetadataViewNode> nodeWithObject(const platform::Value& object, const std::string& title);
  KyMetadataViewNode(std::string title, std::string value) : title_(std::move(title)), value_(std::move(value)) {}

  const std::string& title() const { return title_; }
  const std::string& value() const { return value_; }
  std::shared_ptr<KyMetadataViewNode> parent() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<KyMetadataViewNode>>& childNodes() const { return childNodes_; }
  bool hasChildNodes() const { return !childNodes_.empty(); }

  void addChildNode(const std::shared_ptr<KyMetadataViewNode>& child);
  void removeFromParent();

  KyTextSize sizeForTitle(const Measure& measure) const { return measure(title_); }
  KyTextSize sizeForValue(const Measure& measure) const { return measure(value_); }
  // The larger width and height of this node's own text and, for every child, the child's own result of the same
  // (when `expanded` is empty or answers true for the child) or the child's plain text size.
  KyTextSize sizeForChildNodeTitle(const Measure& measure, const ExpandedTest& expanded) const;
  KyTextSize sizeForChildNodeValue(const Measure& measure, const ExpandedTest& expanded) const;

 private:
  KyTextSize sizeForChildNodes(const Measure& measure, const ExpandedTest& expanded, bool title) const;

  std::string title_;
  std::string value_;
  std::weak_ptr<KyMetadataViewNode> parent_;
  std::vector<std::shared_ptr<KyMetadataViewNode>> childNodes_;
};

class KyMetadataViewModel {
 public:
  static constexpr const char* kBasicInfoTitle = "基本信息";

  static std::shared_ptr<KyMetadataViewModel> viewModelWithMetadata(const KyMetadataModel& metadata);
  explicit KyMetadataViewModel(const KyMetadataModel& metadata);

  // The groups that have at least one row, in the panel's order.
  const std::vector<std::shared_ptr<KyMetadataViewNode>>& nodes() const { return nodes_; }
  // "%g × %g".
  static std::string stringWithSize(double width, double height);

  // Over all groups: a group's sizeForChildNode…() result when `expanded` is empty or answers true for it, else
  // its plain text size; the larger width and height of them.
  KyTextSize sizeForTitle(const KyMetadataViewNode::Measure& measure,
                          const KyMetadataViewNode::ExpandedTest& expanded) const;
  KyTextSize sizeForValue(const KyMetadataViewNode::Measure& measure,
                          const KyMetadataViewNode::ExpandedTest& expanded) const;

  // Data source answers: `parent` null is the top level. A child out of range is null.
  int numberOfChildren(const KyMetadataViewNode* parent) const;
  KyMetadataViewNode* child(int index, const KyMetadataViewNode* parent) const;

 private:
  void addNodeWithTitle(const std::string& title, const std::vector<std::shared_ptr<KyMetadataViewNode>>& rows);

  std::vector<std::shared_ptr<KyMetadataViewNode>> nodes_;
};
