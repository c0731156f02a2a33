#include "mosswick/FaceCluster/KyFaceClusterManager.h"

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyPathAuthManager.h"
#include "mosswick/Common/FCDebug.h"
#include "mosswick/FaceLibs/NZFaceCluster.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/OperationQueue.h"

namespace {

std::shared_ptr<platform::OperationQueue> newClusterQueue() {
  auto q = std::make_shared<platform::OperationQueue>("KyFaceClusterOperationQueue");
  q->setMaxConcurrentOperationCount(1);
  return q;
}

const FaceTransObject& orEmpty(const std::shared_ptr<FaceTransObject>& o) {
  static const FaceTransObject empty;
  return o ? *o : empty;
}

const char* stateConsoleLine(std::int64_t state) {
  switch (state) {
    case KyFaceClusterNotDetermined: return "face cluster state KyFaceClusterNotDetermined";
    case KyFaceClusterInProcess: return "face cluster state KyFaceClusterInProcess";
    case KyFaceClusterPause: return "face cluster state KyFaceClusterPause";
    case KyFaceClusterDone: return "face cluster state KyFaceClusterDone";
    default: return nullptr;
  }
}

// A debug input file, bounded: these are development aids, never large.
std::optional<rapidjson::Document> readJson(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > (64u << 20)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  rapidjson::Document doc;
  if (doc.Parse(ss.str().c_str()).HasParseError()) return std::nullopt;
  return doc;
}

}  // namespace

std::shared_ptr<KyFaceClusterManager> KyFaceClusterManager::sharedManager() {
  static auto* shared = new std::shared_ptr<KyFaceClusterManager>(std::make_shared<KyFaceClusterManager>(
      KyFaceFeatureResolveService::defaultService(), KyUserDefaults::standardUserDefaults()));
  return *shared;
}

KyFaceClusterManager::KyFaceClusterManager(std::shared_ptr<KyFaceFeatureResolveService> resolver,
                                           platform::UserDefaults& defaults)
    : resolver_(std::move(resolver)),
      defaults_(defaults),
      face_cluster_(std::make_unique<NZFaceCluster>()),
      faceClusterImagePrepareQueue_(platform::DispatchQueue::serial(kPrepareQueueLabel)),
      clusterOperationQueue_(newClusterQueue()) {}

KyFaceClusterManager::~KyFaceClusterManager() = default;

// --- Plumbing ---

void KyFaceClusterManager::addConnection(std::weak_ptr<FaceClusterCallBack> connection) {
  std::lock_guard lock(mu_);
  std::erase_if(connections_, [](const auto& c) { return c.expired(); });
  connections_.push_back(std::move(connection));
}

std::vector<std::shared_ptr<FaceClusterCallBack>> KyFaceClusterManager::connections() const {
  std::vector<std::shared_ptr<FaceClusterCallBack>> live;
  std::lock_guard lock(mu_);
  live.reserve(connections_.size());
  for (const auto& c : connections_)
    if (auto l = c.lock()) live.push_back(std::move(l));
  return live;
}

platform::DispatchQueue KyFaceClusterManager::prepareQueue() const {
  std::lock_guard lock(mu_);
  return faceClusterImagePrepareQueue_;
}

std::shared_ptr<platform::OperationQueue> KyFaceClusterManager::clusterQueue() const {
  std::lock_guard lock(mu_);
  return clusterOperationQueue_;
}

void KyFaceClusterManager::waitForQueuedWork() {
  prepareQueue().sync([] {});
  clusterQueue()->waitUntilAllOperationsAreFinished();
}

bool KyFaceClusterManager::hasQueuedWork() const {
  return clusterQueue()->operationCount() > 0 || resolver_->imageCountWaitInQueue() > 0;
}

std::string KyFaceClusterManager::imageListTag(const std::vector<std::shared_ptr<KyFSImageItem>>& files) {
  if (files.empty()) return {};
  std::vector<std::uint64_t> inodes;
  inodes.reserve(files.size());
  for (const auto& f : files) inodes.push_back(f ? f->iNodeNumber() : 0);
  std::sort(inodes.begin(), inodes.end());
  std::vector<unsigned char> bytes;
  bytes.reserve(inodes.size() * 8);
  for (auto n : inodes)
    for (int s = 56; s >= 0; s -= 8) bytes.push_back(static_cast<unsigned char>(n >> s));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(md), len);
}

bool KyFaceClusterManager::isPartialPassCount(std::int64_t n) {
  if (n <= 0) return false;
  return n == 60 || n == 120 || n == 300 || n == 500 || n == 1000 || n % 1500 == 0;
}

void KyFaceClusterManager::commonInit() {
  // Work queued before this connection finishes first, so two takeovers of a file list never run at once.
  waitForQueuedWork();
  {
    std::lock_guard lock(mu_);
    face_cluster_ = std::make_unique<NZFaceCluster>();
    clusterOperationQueue_ = newClusterQueue();
    faceClusterImagePrepareQueue_ = platform::DispatchQueue::serial(kPrepareQueueLabel);
  }
  setResolveCount(0);
  std::int64_t stored = defaults_.integerForKey(KyPrefFaceClusterState);
  if (stored == KyFaceClusterStateNeverSet) stored = KyFaceClusterNotDetermined;
  setState(stored);
  if (defaults_.boolForKey(Preference_FaceClusterEnabled) && state() == KyFaceClusterNotDetermined)
    setState(KyFaceClusterPause);
  if (state() == KyFaceClusterInProcess) {
    setState(KyFaceClusterPause);
    suspendFaceCluster();
  }
}

// --- Properties and setters ---

std::int64_t KyFaceClusterManager::state() const {
  std::lock_guard lock(mu_);
  return state_;
}
bool KyFaceClusterManager::isPending() const {
  std::lock_guard lock(mu_);
  return isPending_;
}
bool KyFaceClusterManager::isNeedFixData() const {
  std::lock_guard lock(mu_);
  return isNeedFixData_;
}
std::int64_t KyFaceClusterManager::maxPeopelNumber() const {
  std::lock_guard lock(mu_);
  return maxPeopelNumber_;
}
std::int64_t KyFaceClusterManager::totalImageCountInQueue() const {
  std::lock_guard lock(mu_);
  return static_cast<std::int64_t>(imageFiles_.size()) + excludeFileCount_;
}
std::vector<std::shared_ptr<KyImageItemModel>> KyFaceClusterManager::imageModels() const {
  std::lock_guard lock(mu_);
  return imageModels_;
}
std::vector<std::shared_ptr<KyFSImageItem>> KyFaceClusterManager::dataErrorFiles() const {
  std::lock_guard lock(mu_);
  return dataErrorFiles_;
}
std::int64_t KyFaceClusterManager::excludeFileCount() const {
  std::lock_guard lock(mu_);
  return excludeFileCount_;
}
FaceClusterResult KyFaceClusterManager::clusterImages() const {
  std::lock_guard lock(mu_);
  return clusterImages_;
}

void KyFaceClusterManager::setState(std::int64_t state) {
  {
    std::lock_guard lock(mu_);
    state_ = state;
  }
  KyLogInfo("%s state : %lld", __PRETTY_FUNCTION__, static_cast<long long>(state));
  if (const char* line = stateConsoleLine(state)) KyConsoleLine(line);
  // The program reads the state back after a crash of either process: write it through at once. An unchanged
  // value (a new connection's restore) costs no write.
  if (defaults_.integerForKey(KyPrefFaceClusterState) != state) {
    defaults_.setInteger(state, KyPrefFaceClusterState);
    (void)defaults_.synchronize();  // a failed write stays pending and is retried by the suite
  }
  for (const auto& c : connections()) c->stateChanged(state);
}

void KyFaceClusterManager::setIsPending(bool pending) {
  {
    std::lock_guard lock(mu_);
    isPending_ = pending;
  }
  KyLogInfo("%s pending : %d", __PRETTY_FUNCTION__, pending ? 1 : 0);
  for (const auto& c : connections()) c->pendingChanged(pending);
}

void KyFaceClusterManager::setIsNeedFixData(bool needFix) {
  {
    std::lock_guard lock(mu_);
    isNeedFixData_ = needFix;
  }
  for (const auto& c : connections()) c->needFixDataChanged(needFix);
}

void KyFaceClusterManager::setMaxPeopelNumber(std::int64_t number) {
  {
    std::lock_guard lock(mu_);
    maxPeopelNumber_ = number;
  }
  for (const auto& c : connections()) c->maxPeoleNumberChanged(number);
}

void KyFaceClusterManager::setClusterImages(FaceClusterResult images) {
  {
    std::lock_guard lock(mu_);
    clusterImages_ = images;
  }
  for (const auto& c : connections()) c->clusterImagesChanged(images);
}

void KyFaceClusterManager::setImageFiles(std::vector<std::shared_ptr<KyFSImageItem>> files) {
  std::int64_t count;
  {
    std::lock_guard lock(mu_);
    imageFiles_ = std::move(files);
    count = static_cast<std::int64_t>(imageFiles_.size()) + excludeFileCount_;
  }
  for (const auto& c : connections()) c->imageFilesCountChanged(count);
}

void KyFaceClusterManager::setResolveCount(std::int64_t count) {
  resolveCount_.store(count);
  for (const auto& c : connections()) c->resolveCountChanged(count);
}

// --- FaceCluster ---

void KyFaceClusterManager::loadPreviousFaceClusterData(bool loading, std::shared_ptr<FaceTransObject> object) {
  if (loading) {
    setIsPending(true);
    return;
  }
  {
    std::lock_guard lock(mu_);
    excludeFileCount_ = orEmpty(object).excludeFileCount;
  }
  auto self = shared_from_this();
  prepareQueue().async([self, object] { self->adoptPreviousData(object); });
}

void KyFaceClusterManager::fileSystemFinishLoading(bool loading, std::shared_ptr<FaceTransObject> object) {
  auto self = shared_from_this();
  prepareQueue().async([self, loading, object] {
    switch (self->state()) {
      case KyFaceClusterStopped:
      case KyFaceClusterPause:
        self->loadPreviousFaceClusterData(loading, object);
        break;
      case KyFaceClusterInProcess:
      case KyFaceClusterDone:
        self->startClusterImages(object);
        break;
      default:
        break;  // not determined: analysis was never started
    }
  });
}

void KyFaceClusterManager::startFaceClusterIfFileSystemLoaded(bool loading, std::shared_ptr<FaceTransObject> object) {
  const auto s = state();
  if (s == KyFaceClusterInProcess || s == KyFaceClusterDone) return;
  if (loading) {
    setIsPending(true);
    setState(KyFaceClusterInProcess);
    return;
  }
  auto self = shared_from_this();
  prepareQueue().async([self, object] { self->startClusterImages(object); });
}

void KyFaceClusterManager::resumeFaceCluster(bool loading, std::shared_ptr<FaceTransObject> object) {
  startFaceClusterIfFileSystemLoaded(loading, std::move(object));
}

void KyFaceClusterManager::suspendFaceCluster() {
  resolver_->suspendResolveWork();
  setState(KyFaceClusterPause);
}

void KyFaceClusterManager::updateClusterImages(FaceClusterResult images) { setClusterImages(std::move(images)); }

void KyFaceClusterManager::cleanFaceClusterResult(bool loading, std::shared_ptr<FaceTransObject> object,
                                                  std::function<void()> finish) {
  suspendFaceCluster();
  clusterQueue()->cancelAllOperations();
  setClusterImages(std::nullopt);
  {
    std::lock_guard lock(mu_);
    hashTag_.clear();
  }
  setResolveCount(0);
  for (const auto& f : orEmpty(object).fsImages)
    if (f) f->setImageFaceInfo(nullptr);
  // The start of a paused analysis, with the state set to 2 first, so that a quickly finished list ends in 4.
  setState(KyFaceClusterInProcess);
  if (loading) {
    setIsPending(true);
  } else {
    auto self = shared_from_this();
    prepareQueue().async([self, object] { self->startClusterImages(object); });
  }
  if (!finish) return;
  if (platform::DispatchQueue::isMainQueueCurrent())
    finish();
  else
    platform::DispatchQueue::main().async(std::move(finish));
}

void KyFaceClusterManager::updatePathAuth() { KyPathAuthManager::sharedInstance().loadAuthedPath(); }

void KyFaceClusterManager::testme(std::shared_ptr<FaceTransObject> object) {
  std::fprintf(stderr, "testme: %zu files\n", orEmpty(object).fsImages.size());
  const char* home = std::getenv("HOME");
  if (!home) return;
  const std::filesystem::path library = std::filesystem::path(home) / "Library";
  auto features = readJson(library / "features.json");
  auto labels = readJson(library / "labels.json");
  std::vector<std::vector<float>> faces;
  std::vector<std::int32_t> ids;
  if (features && features->IsArray())
    for (const auto& row : features->GetArray()) {
      std::vector<float> v;
      if (row.IsArray())
        for (const auto& x : row.GetArray())
          if (x.IsNumber()) v.push_back(static_cast<float>(x.GetDouble()));
      faces.push_back(std::move(v));
    }
  if (labels && labels->IsArray())
    for (const auto& x : labels->GetArray())
      if (x.IsInt()) ids.push_back(x.GetInt());
  int result;
  {
    std::lock_guard lock(mu_);
    result = face_cluster_->NzFaceClusterClusterFeatures(faces, ids);
  }
  std::fprintf(stderr, "asdfasdf%d\n", result);
}

// --- Taking over file lists (prepare queue) ---

void KyFaceClusterManager::adoptPreviousData(const std::shared_ptr<FaceTransObject>& object) {
  const FaceTransObject& o = orEmpty(object);
  const auto tag = imageListTag(o.fsImages);
  {
    std::lock_guard lock(mu_);
    if (tag == hashTag_) return;
    hashTag_ = tag;
  }
  setImageFiles(o.fsImages);
  if (!takeOverStoredResults(o)) setIsPending(false);
  if (!o.inUntreatedFiles.empty()) {
    resolver_->suspendResolveWork();  // stays suspended until a later start or resume
    std::int64_t already;
    {
      std::lock_guard lock(mu_);
      already = static_cast<std::int64_t>(imageModels_.size() + dataErrorFiles_.size()) + excludeFileCount_;
    }
    reloadResolverData(o.inUntreatedFiles, already);
  }
}

bool KyFaceClusterManager::takeOverStoredResults(const FaceTransObject& o) {
  bool dataIssue;
  {
    std::lock_guard lock(mu_);
    dataErrorFiles_ = o.inDataErrorFiles;
    dataIssue = !dataErrorFiles_.empty();
  }
  if (dataIssue) {
    KyConsoleLine("face cluster data has issue.");
    setIsNeedFixData(true);
  }
  if (o.infaceModels.empty()) {
    std::lock_guard lock(mu_);
    imageModels_.clear();
    return false;
  }
  {
    std::lock_guard lock(mu_);
    imageModels_ = o.infaceModels;
  }
  doPartCluster();
  return true;
}

void KyFaceClusterManager::startClusterImages(const std::shared_ptr<FaceTransObject>& object) {
  const FaceTransObject& o = orEmpty(object);
  if (o.inUntreatedFiles.empty() && o.infaceModels.empty()) setIsPending(false);
  updatePathAuth();
  {
    std::lock_guard lock(mu_);
    excludeFileCount_ = o.excludeFileCount;
  }
  const auto tag = imageListTag(o.fsImages);
  bool same;
  {
    std::lock_guard lock(mu_);
    same = tag == hashTag_;
    if (!same) hashTag_ = tag;
  }
  if (same) {
    setState(resolver_->imageCountWaitInQueue() > 0 ? KyFaceClusterInProcess : KyFaceClusterDone);
    resolver_->resumeResolveWork();
    return;
  }
  resolver_->cancelResolveWork();
  takeOverStoredResults(o);
  setImageFiles(o.fsImages);
  resolver_->suspendResolveWork();
  std::int64_t already;
  {
    std::lock_guard lock(mu_);
    already = excludeFileCount_ + static_cast<std::int64_t>(imageModels_.size() + dataErrorFiles_.size());
  }
  reloadResolverData(o.inUntreatedFiles, already);
  // The state goes to 2 before detection resumes: a short list can be analysed and its full pass finish (state 4)
  // before this queue would otherwise get there, and must not be set back to 2 afterwards.
  if (!o.inUntreatedFiles.empty()) {
    setState(KyFaceClusterInProcess);
    setIsPending(false);
  } else if (o.infaceModels.empty()) {
    setIsPending(false);
  }
  resolver_->resumeResolveWork();
}

void KyFaceClusterManager::reloadResolverData(const std::vector<std::shared_ptr<KyFSImageItem>>& files,
                                              std::int64_t alreadyResolved) {
  resolver_->cancelResolveWork();
  resolver_->setDelegate(weak_from_this());
  setResolveCount(alreadyResolved);
  for (const auto& f : files) resolver_->resolveFaceInImage(f);
  std::size_t total;
  {
    std::lock_guard lock(mu_);
    total = imageFiles_.size();
  }
  KyLogInfo("reloadResolverData already %lld total %zu in queue %zu", static_cast<long long>(alreadyResolved), total,
            files.size());
}

// --- Analysis and passes ---

void KyFaceClusterManager::imageFaceFeatureExtracted(const std::shared_ptr<KyImageItemModel>& model) {
  for (const auto& c : connections()) c->imageFaceFeatureExtracted(model);
  if (model) {
    std::lock_guard lock(mu_);
    imageModels_.push_back(model);
  }
  const std::int64_t n = ++resolveCount_;  // each caller works with the value its own increment produced
  for (const auto& c : connections()) c->resolveCountChanged(n);
  if (n == totalImageCountInQueue()) {
    clusterQueue()->cancelAllOperations();
    doPartCluster();  // the full pass
  } else if (isPartialPassCount(n)) {
    doPartCluster();
  }
}

void KyFaceClusterManager::doPartCluster() {
  std::vector<std::shared_ptr<KyImageItemModel>> sorted;
  std::shared_ptr<KyFaceClusterOperation> op;
  std::shared_ptr<platform::OperationQueue> queue;
  {
    std::lock_guard lock(mu_);
    if (clusterOperation_) clusterOperation_->cancel();
    clusterOperation_.reset();
    sorted = imageModels_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      return a->createdDateTime() < b->createdDateTime();
    });
    op = KyFaceClusterOperation::clusterImageModels(sorted, weak_from_this());
    clusterOperation_ = op;
    queue = clusterOperationQueue_;
  }
  KyLogInfo("%s %zu images get ready to cluster", __PRETTY_FUNCTION__, sorted.size());
  queue->addOperation(op);
}

void KyFaceClusterManager::imageModelsClusterFinished(const std::shared_ptr<KyFaceClusterOperation>& operation) {
  auto result = operation->clusteredImageModels();
  const std::size_t persons = result.size();
  setClusterImages(std::move(result));
  setMaxPeopelNumber(operation->maxPeopelNumber());
  setIsPending(false);
  KyLogInfo("%s face cluster result %zu people", __PRETTY_FUNCTION__, persons);
  if (resolveCount_.load() >= totalImageCountInQueue() || resolver_->imageCountWaitInQueue() == 0)
    setState(KyFaceClusterDone);
}

void KyFaceClusterManager::imageModelsFaceModified(const std::shared_ptr<KyImageItemModel>& model) {
  for (const auto& c : connections()) c->imageModelsFaceModified(model);
}
