#include "Lumarch/UserInterface/FindImages/KyFindImagesPageModels.h"

#include <algorithm>
#include <set>
#include <utility>

// ---- Home-page sections ----

std::string KyFindImagesHomeSections::titleForSection(int section) {
  switch (section) {
    case 0: return "搜索历史";
    case 1: return "人物";
    case 2: return "时刻";
    case 3: return "地点";
    case 4: return "场景";
    case 5: return "其他";
    default: return "";
  }
}

std::size_t KyFindImagesHomeSections::numberOfItems(int section) const {
  switch (section) {
    case 0: return history_.size();
    case 1: return people_.size();
    case 2: return moments_.size();
    case 3: return places_.size();
    case 4: return scenes_.size();
    case 5: return others_.size();
    default: return 0;
  }
}

void KyFindImagesHomeSections::changed() const {
  if (onChange_) onChange_();
}

void KyFindImagesHomeSections::refreshHistory(const KyFindImagesHomeSource& source) {
  setHistory(source.history ? source.history() : std::vector<std::string>{});
}

void KyFindImagesHomeSections::fill(const KyFindImagesHomeSource& source, std::weak_ptr<void> alive) {
  refreshHistory(source);
  if (source.people)
    source.people([this, alive](auto people) {
      if (alive.lock()) setPeople(std::move(people));
    });
  if (source.places)
    source.places([this, alive](auto places) {
      if (alive.lock()) setPlaces(std::move(places));
    });
  if (source.moments) {
    auto moreDates = source.moreDates;
    source.moments([this, alive, moreDates](auto moments) {
      if (!alive.lock()) return;
      if (setMoments(std::move(moments)) && moreDates)
        moreDates([this, alive](auto more) {
          if (alive.lock()) addMoreDates(std::move(more));
        });
    });
  }
  if (source.scenes)
    source.scenes(kSceneCount, [this, alive](auto labels) {
      if (alive.lock()) setScenes(std::move(labels));
    });
  if (source.others)
    source.others([this, alive](auto others) {
      if (alive.lock()) addOthers(std::move(others));
    });
}

void KyFindImagesHomeSections::setHistory(std::vector<std::string> texts) {
  history_ = std::move(texts);
  changed();
}

void KyFindImagesHomeSections::setPeople(std::optional<std::vector<KyFindImagesPerson>> people) {
  if (!people) return;
  people_ = std::move(*people);
  ++revisions_.people;
  changed();
}

void KyFindImagesHomeSections::setPlaces(std::optional<std::vector<KyFindImagesGroup>> places) {
  if (!places) return;
  places_ = std::move(*places);
  ++revisions_.places;
  changed();
}

void KyFindImagesHomeSections::topUpMoments(std::vector<KyFindImagesGroup> moments) {
  ++revisions_.moments;
  if (moments_.empty()) {
    moments_ = std::move(moments);  // as delivered (the engine gives at most eleven)
    return;
  }
  for (auto& group : moments) moments_.push_back(std::move(group));
  if (moments_.size() > kMomentsLimit) moments_.resize(kMomentsLimit);
}

bool KyFindImagesHomeSections::setMoments(std::optional<std::vector<KyFindImagesGroup>> moments) {
  const std::size_t delivered = moments ? moments->size() : 0;
  if (moments) {
    topUpMoments(std::move(*moments));
    changed();
  }
  return delivered <= 9;
}

void KyFindImagesHomeSections::addMoreDates(std::optional<std::vector<KyFindImagesGroup>> moreDates) {
  if (!moreDates) return;
  topUpMoments(std::move(*moreDates));
  changed();
}

void KyFindImagesHomeSections::setScenes(std::optional<std::vector<std::string>> labels) {
  if (!labels) return;
  scenes_ = std::move(*labels);
  changed();
}

void KyFindImagesHomeSections::addOthers(std::optional<std::vector<KyFindImagesGroup>> others) {
  if (!others) return;
  ++revisions_.others;
  for (auto& group : *others) others_.push_back(std::move(group));
  changed();
}

std::string KyFindImagesHomeSections::tileText(int section, std::size_t item) const {
  if (item >= numberOfItems(section)) return "";
  switch (section) {
    case 0: return history_[item];
    case 1: return people_[item].name;
    case 2: return moments_[item].labelTitle;
    case 3: return places_[item].labelTitle;
    case 4: return scenes_[item];
    case 5: return others_[item].labelTitle;
    default: return "";
  }
}

KyFindImagesImages KyFindImagesHomeSections::tileImages(int section, std::size_t item) const {
  if (item >= numberOfItems(section)) return {};
  switch (section) {
    case 1: return people_[item].images;
    case 2: return moments_[item].images;
    case 3: return places_[item].images;
    case 5: return others_[item].images;
    default: return {};
  }
}

bool KyFindImagesHomeSections::isMorePeopleTile(int section, std::size_t item) const {
  return section == 1 && !people_.empty() && item + 1 == people_.size();
}

KyFindImagesHomeSections::Insets KyFindImagesHomeSections::sectionInsets(int section) const {
  if (isEmpty(section)) return {};
  return {0, 30, 40, 30};
}

double KyFindImagesHomeSections::tileWidth(double measuredTextWidth) {
  return std::min(measuredTextWidth + 30, 200.0);
}

KyFindImagesHomeSections::Size KyFindImagesHomeSections::tileSize(
    int section, std::size_t item, const std::function<double(const std::string&)>& measure) const {
  if (item >= numberOfItems(section)) return {};
  if (section == 1) return {60, 60};
  const double width = tileWidth(measure ? measure(tileText(section, item)) : 0);
  return {width, (section == 0 || section == 4) ? 25.0 : 26.0};
}

bool KyFindImagesHomeSections::isGone(const std::string& path,
                                      const std::function<bool(const std::string&)>& exists) {
  if (path.find("photoslibrary") != std::string::npos) return false;
  return path.empty() || !exists(path);
}

KyFindImagesHomeSections::Pruned KyFindImagesHomeSections::pruned(
    const std::function<bool(const std::string& path)>& exists) const {
  Pruned result;
  auto gone = [&](const std::string& path) {
    if (!isGone(path, exists)) return false;
    if (!path.empty()) result.gone.insert(path);
    return true;
  };
  auto keep = [&](const KyFindImagesImages& images) {
    KyFindImagesImages kept;
    for (const auto& image : images)
      if (!gone(image.path)) kept.push_back(image);
    return kept;
  };
  auto pruneGroups = [&](const std::vector<KyFindImagesGroup>& groups) {
    std::vector<KyFindImagesGroup> copy = groups;
    for (auto& group : copy) group.images = keep(group.images);
    return copy;
  };
  for (const auto& person : people_)
    if (!gone(person.avatar.path)) result.people.push_back(person);
  result.moments = pruneGroups(moments_);
  result.places = pruneGroups(places_);
  result.others = pruneGroups(others_);
  result.revisions = revisions_;
  return result;
}

void KyFindImagesHomeSections::applyPruned(Pruned pruned) {
  // An empty path counts as gone, as in the filtering.
  const auto isGonePath = [&](const std::string& path) { return path.empty() || pruned.gone.count(path) != 0; };
  const auto dropGone = [&](std::vector<KyFindImagesGroup>& groups) {
    for (auto& group : groups)
      std::erase_if(group.images, [&](const auto& image) { return isGonePath(image.path); });
  };
  if (pruned.revisions.people == revisions_.people)
    people_ = std::move(pruned.people);
  else
    std::erase_if(people_, [&](const KyFindImagesPerson& p) { return isGonePath(p.avatar.path); });
  if (pruned.revisions.places == revisions_.places) places_ = std::move(pruned.places); else dropGone(places_);
  if (pruned.revisions.moments == revisions_.moments) moments_ = std::move(pruned.moments); else dropGone(moments_);
  if (pruned.revisions.others == revisions_.others) others_ = std::move(pruned.others); else dropGone(others_);
  changed();
}

bool KyFindImagesHomeSections::onFaceClusterProgress(bool analysisDone) {
  if (!people_.empty()) return false;
  if (analysisDone) return true;
  changed();
  return false;
}

// ---- Page stack ----

KyFindImagesPageStack::Page* KyFindImagesPageStack::findMutable(int id, std::vector<Page>& in) {
  for (auto& page : in) {
    if (page.id == id) return &page;
    if (Page* found = findMutable(id, page.children)) return found;
  }
  return nullptr;
}

const KyFindImagesPageStack::Page* KyFindImagesPageStack::find(int id) const {
  return const_cast<KyFindImagesPageStack*>(this)->findMutable(id, const_cast<std::vector<Page>&>(pages_));
}

int KyFindImagesPageStack::push(Kind kind, int parent) {
  std::vector<Page>* into = &pages_;
  if (parent != 0) {
    Page* owner = findMutable(parent, pages_);
    if (!owner) return 0;
    into = &owner->children;
  }
  into->push_back(Page{nextId_, kind, {}});
  return nextId_++;
}

const KyFindImagesPageStack::Page* KyFindImagesPageStack::backTarget() const {
  if (pages_.empty()) return nullptr;
  return pages_.back().children.empty() ? &pages_.back() : &pages_.back().children.back();
}

std::optional<int> KyFindImagesPageStack::back() {
  if (pages_.empty()) return std::nullopt;
  Page& last = pages_.back();
  if (!last.children.empty()) {
    const int id = last.children.back().id;
    last.children.pop_back();
    return id;
  }
  const int id = last.id;
  pages_.pop_back();
  return id;
}

std::vector<int> KyFindImagesPageStack::clearChildren(int id) {
  std::vector<int> removed;
  if (Page* page = findMutable(id, pages_)) {
    for (const auto& child : page->children) removed.push_back(child.id);
    page->children.clear();
  }
  return removed;
}

KyFindImagesPageStack::SearchPage KyFindImagesPageStack::showSearchPage(Kind kind) {
  SearchPage answer;
  if (!pages_.empty() && pages_.back().kind == kind) {
    answer.id = pages_.back().id;
    answer.reused = true;
    answer.removed = clearChildren(answer.id);
    return answer;
  }
  // Take pages off from the first until one of the wanted kind has gone; that one comes back on top.
  std::optional<Page> kept;
  while (!pages_.empty()) {
    Page page = std::move(pages_.front());
    pages_.erase(pages_.begin());
    if (page.kind == kind) {
      kept = std::move(page);
      break;
    }
    answer.removed.push_back(page.id);
  }
  if (kept) {
    for (const auto& child : kept->children) answer.removed.push_back(child.id);
    kept->children.clear();
    answer.id = kept->id;
    pages_.push_back(std::move(*kept));
  } else {
    answer.id = push(kind);
    answer.created = true;
  }
  return answer;
}

// ---- Search types and entries ----

std::string KySearchTypeTitle(KySearchType type) {
  switch (type) {
    case KySearchType::Figure: return "人物";
    case KySearchType::Moment: return "时刻";
    case KySearchType::Geo: return "地点";
    case KySearchType::Scene: return "场景";
    case KySearchType::File: return "文件";
  }
  return "";
}

std::string KySearchTypeIconName(KySearchType type) {
  switch (type) {
    case KySearchType::Figure: return "figure_icon";
    case KySearchType::Moment: return "moment_icon";
    case KySearchType::Geo: return "geo_icon";
    case KySearchType::Scene: return "scene_icon";
    case KySearchType::File: return "file_icon";
  }
  return "";
}

std::optional<KySearchType> KySearchTypeFromTitle(const std::string& title) {
  for (KySearchType type : kKySearchTypeOrder)
    if (KySearchTypeTitle(type) == title) return type;
  return std::nullopt;
}

KyFindImagesImages KyFindImagesEntry::images() const {
  KyFindImagesImages all;
  std::set<std::string> seen;
  for (const auto& list : lists)
    for (const auto& image : list.images)
      if (seen.insert(image.path).second) all.push_back(image);
  return all;
}

// ---- Suggestions ----

std::uint64_t KyFindImagesSuggestions::request(const std::string& text) {
  inputStr_ = text;
  return sequence_.next();
}

bool KyFindImagesSuggestions::deliver(std::uint64_t ticket, const KyFindImagesSearchResult& result) {
  if (!sequence_.isCurrent(ticket)) return false;
  sections_.clear();
  for (KySearchType type : kKySearchTypeOrder) {
    auto found = result.find(type);
    if (found != result.end() && !found->second.empty()) sections_.push_back({type, found->second});
  }
  delivered_ = true;
  return true;
}

KyFindImagesSuggestions::Item KyFindImagesSuggestions::item(std::size_t section, std::size_t index) const {
  Item item;
  if (section >= sections_.size() || index >= sections_[section].entries.size()) return item;
  const KySearchType type = sections_[section].type;
  const KyFindImagesEntry& entry = sections_[section].entries[index];
  item.title = entry.title;
  item.images = entry.images();
  item.isPerson = type == KySearchType::Figure;
  item.placeStyle = type == KySearchType::Geo;
  if (!item.images.empty()) item.cover = item.images.back();
  if (item.isPerson) return item;
  if (type == KySearchType::Geo && !entry.lists.empty() && !entry.lists.back().city.empty())
    item.title = entry.lists.back().city;
  if (!item.images.empty()) item.countText = std::to_string(item.images.size()) + "张";
  return item;
}

// ---- Result tabs ----

void KyFindImagesResultTabs::refresh(const KyFindImagesSearchResult& result) {
  tabs_.clear();
  for (KySearchType type : kKySearchTypeOrder) {
    auto found = result.find(type);
    if (found == result.end() || found->second.empty()) continue;
    tabs_.push_back({type, KySearchTypeTitle(type), std::to_string(found->second.size()), KySearchTypeIconName(type)});
  }
}

KySearchType KyFindImagesResultTabs::typeAt(std::size_t index) const {
  return index < tabs_.size() ? tabs_[index].type : KySearchType::File;
}

// ---- Results ----

std::uint64_t KyFindImagesResults::request(const std::string& text) {
  inputStr_ = text;
  return sequence_.next();
}

bool KyFindImagesResults::deliver(std::uint64_t ticket, KyFindImagesSearchResult result) {
  if (!sequence_.isCurrent(ticket)) return false;
  all_ = std::move(result);
  tabs_.refresh(all_);
  lastClicked_.reset();
  showType(tabs_.typeAt(tabs_.lastSelectedIndex()));
  return true;
}

void KyFindImagesResults::selectTab(std::size_t index) {
  tabs_.select(index);
  showType(tabs_.typeAt(index));
}

void KyFindImagesResults::showType(KySearchType type) {
  currentType_ = type;
  auto found = all_.find(type);
  entries_ = found == all_.end() ? std::vector<KyFindImagesEntry>{} : found->second;
}

KyFindImagesImages KyFindImagesResults::sectionImages(std::size_t section) const {
  if (section >= entries_.size()) return {};
  return entries_[section].images();
}

std::optional<KyFindImagesImage> KyFindImagesResults::image(IndexPath path) const {
  KyFindImagesImages images = sectionImages(path.section);
  if (path.item >= images.size()) return std::nullopt;
  return images[path.item];
}

std::string KyFindImagesResults::headerTitle(std::size_t section) const {
  return section < entries_.size() ? entries_[section].title : "";
}

KyFindImagesImages KyFindImagesResults::imagesAt(const std::vector<IndexPath>& selection) const {
  KyFindImagesImages images;
  for (const IndexPath& path : selection)
    if (auto found = image(path)) images.push_back(*found);
  return images;
}

KyFindImagesImages KyFindImagesResults::browseListForOpening(IndexPath path) {
  lastClicked_ = path;
  return sectionImages(path.section);
}

void KyFindImagesResults::removeTrashed(const std::vector<IndexPath>& selection, const KyFindImagesImages& trashed) {
  std::set<std::string> gone;
  for (const auto& image : trashed) gone.insert(image.path);
  // Which record each selected path names, taken before anything moves.
  std::vector<std::pair<std::size_t, std::string>> removals;
  for (const IndexPath& path : selection)
    if (auto found = image(path); found && gone.count(found->path)) removals.emplace_back(path.section, found->path);
  for (const auto& [section, path] : removals)
    for (auto& list : entries_[section].lists)
      std::erase_if(list.images, [&](const KyFindImagesImage& image) { return image.path == path; });
  if (all_.count(currentType_)) all_[currentType_] = entries_;
}
