#include "Lumarch/Components/FileSystem/KyShownImagesExifResolver.h"

#include <algorithm>
#include <condition_variable>
#include <unordered_set>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

namespace {

// Signals waitUntilIdleForTesting() when a lookup ends; shared by every resolver (tests only wait on one).
std::condition_variable& lookupEnded() {
  static auto* cv = new std::condition_variable();
  return *cv;
}

}  // namespace

std::shared_ptr<KyShownImagesExifResolver> KyShownImagesExifResolver::create(std::function<void()> changed) {
  std::shared_ptr<KyShownImagesExifResolver> resolver(new KyShownImagesExifResolver(std::move(changed)));
  resolver->service_ = KyImageExifDataResolveService::serviceWithDelegate(
      std::static_pointer_cast<KyExifResolveServiceDelegate>(resolver));
  return resolver;
}

KyShownImagesExifResolver::KyShownImagesExifResolver(std::function<void()> changed) : changed_(std::move(changed)) {}

// The service's destructor drops the queued reads and waits for the running ones, whose reports find this
// delegate gone.
KyShownImagesExifResolver::~KyShownImagesExifResolver() = default;

void KyShownImagesExifResolver::resolveRecords(const Records& records) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mu_);
    generation = ++generation_;
    waiting_.clear();
    ++lookups_;
  }
  std::weak_ptr<KyShownImagesExifResolver> weak = weak_from_this();
  KyDispatch::global().Default().async([weak, generation, records] { lookUp(weak, generation, records); });
}

void KyShownImagesExifResolver::lookUp(const std::weak_ptr<KyShownImagesExifResolver>& weak, std::uint64_t generation,
                                       const Records& records) {
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  std::vector<std::shared_ptr<KyFileSystemItem>> unread;
  std::unordered_set<std::uint64_t> unreadINodes;
  Waiting waiting;
  bool changed = false;
  for (const auto& record : records) {
    if (!record || record->nodeType() != KyImageItemModel::kNodeTypeImage) continue;
    const auto node = record->fileNode();
    if (!node || node->iNodeNumber() == 0) continue;
    {
      // A newer list replaced this one, or the page went: its records are no longer shown. A large folder's
      // records are then let go at once, not after a lookup nobody waits for (they would stay beside the next
      // folder's).
      const auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mu_);
      if (generation != self->generation_) break;
    }
    std::shared_ptr<KyExifInfoModel> stored;
    if (dao) stored = dao->objectForKey(KyExifInfoModel::databaseKeyByINode(node->iNodeNumber())).object<KyExifInfoModel>();
    // A summary of the file that lay under this inode before is read again, as the resolve operation does.
    if (stored && stored->resolvedState != 0 && stored->describesFile(node->fileSize(), node->birthTime())) {
      changed = record->takeShotDateFromSummary(*stored) || changed;
      continue;
    }
    if (unreadINodes.insert(node->iNodeNumber()).second) unread.push_back(node);
    waiting.emplace_back(node->iNodeNumber(), record);
  }
  unreadINodes = {};
  const auto self = weak.lock();
  if (!self) return;
  std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bool current = false;
  {
    std::lock_guard lock(self->mu_);
    current = generation == self->generation_;
    if (current) {
      self->waiting_ = std::move(waiting);
      self->changedInPass_ = self->changedInPass_ || changed;
    }
  }
  // The files of the records shown before and not taken yet are dropped (they are not reported). The reads are
  // queued before the lookup counts as ended, so that a wait for idle also waits for them.
  if (current && self->service_) self->service_->replaceQueuedImagesExif(unread);
  bool post = false;
  if (current) {
    std::lock_guard lock(self->mu_);
    // Nothing left to read or being read (whose report would say so): the records that took a stored date
    // regroup now.
    post = generation == self->generation_ && unread.empty() && self->service_->itemCountInQueue() == 0 &&
           self->changedInPass_;
    if (post) self->changedInPass_ = false;
  }
  {
    std::lock_guard lock(self->mu_);
    --self->lookups_;
  }
  lookupEnded().notify_all();
  if (post) self->postChanged();
}

void KyShownImagesExifResolver::imageItemExifInfomationResolved(const std::shared_ptr<KyFileSystemItem>& item,
                                                                const std::shared_ptr<KyExifInfoModel>& exifInfo,
                                                                bool moreOnGoing) {
  bool post = false;
  {
    std::lock_guard lock(mu_);
    if (item && exifInfo) {
      const auto inode = item->iNodeNumber();
      auto it = std::lower_bound(waiting_.begin(), waiting_.end(), inode,
                                 [](const auto& entry, std::uint64_t n) { return entry.first < n; });
      for (; it != waiting_.end() && it->first == inode; ++it) {
        if (const auto record = it->second.lock()) changedInPass_ = record->takeShotDateFromSummary(*exifInfo) || changedInPass_;
        it->second.reset();
      }
    }
    if (!moreOnGoing) waiting_ = {};
    if (!moreOnGoing && changedInPass_) {
      changedInPass_ = false;
      post = true;
    }
  }
  if (post) postChanged();
}

void KyShownImagesExifResolver::postChanged() {
  std::weak_ptr<KyShownImagesExifResolver> weak = weak_from_this();
  KyDispatch::main().async([weak] {
    if (const auto self = weak.lock())
      if (self->changed_) self->changed_();
  });
}

void KyShownImagesExifResolver::waitUntilIdleForTesting() {
  {
    std::unique_lock lock(mu_);
    lookupEnded().wait(lock, [this] { return lookups_ == 0; });
  }
  service_->waitUntilIdleForTesting();
}
