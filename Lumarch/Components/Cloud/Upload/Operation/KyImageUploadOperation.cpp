#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"

#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"
#include "platform/net/HttpClient.h"

std::shared_ptr<KyImageUploadLogin> KyImageUploadLogin::current() { return nullptr; }
void KyImageUploadLogin::setCurrentForTesting(std::shared_ptr<KyImageUploadLogin>) {}

std::shared_ptr<KyImageUploadOperation> KyImageUploadOperation::create(
    const std::string&, std::string albumName, std::string coverTitle, std::string coverSubtitle,
    std::string coverSign, std::string backCoverTitle, std::string backCoverSubtitle,
    std::optional<std::string> albumID) {
  std::shared_ptr<KyImageUploadOperation> op(new KyImageUploadOperation());
  op->albumName_ = std::move(albumName);
  op->coverTitle_ = std::move(coverTitle);
  op->coverSubtitle_ = std::move(coverSubtitle);
  op->coverSign_ = std::move(coverSign);
  op->backCoverTitle_ = std::move(backCoverTitle);
  op->backCoverSubtitle_ = std::move(backCoverSubtitle);
  op->albumID_ = std::move(albumID);
  return op;
}
KyImageUploadOperation::~KyImageUploadOperation() = default;

#define KY_GETTER(type, name, member)           \
  type KyImageUploadOperation::name() const {   \
    std::lock_guard<std::mutex> lock(mu_);      \
    return member;                              \
  }
KY_GETTER(std::optional<std::string>, albumID, albumID_)
KY_GETTER(std::string, coverTitle, coverTitle_)
KY_GETTER(std::string, coverSubtitle, coverSubtitle_)
KY_GETTER(std::string, coverSign, coverSign_)
KY_GETTER(std::string, backCoverTitle, backCoverTitle_)
KY_GETTER(std::string, backCoverSubtitle, backCoverSubtitle_)
KY_GETTER(bool, isMainUploadOperation, main_)
KY_GETTER(std::shared_ptr<KyImageUploadDataProvider>, dataProvider, dataProvider_)
KY_GETTER(std::weak_ptr<KyImageUploadOperationDelegate>, delegate, delegate_)
KY_GETTER(std::shared_ptr<platform::net::HttpCancel>, task, task_)
#undef KY_GETTER

void KyImageUploadOperation::setCoverTitle(std::string t) { std::lock_guard<std::mutex> l(mu_); coverTitle_ = std::move(t); }
void KyImageUploadOperation::setCoverSubtitle(std::string t) { std::lock_guard<std::mutex> l(mu_); coverSubtitle_ = std::move(t); }
void KyImageUploadOperation::setCoverSign(std::string t) { std::lock_guard<std::mutex> l(mu_); coverSign_ = std::move(t); }
void KyImageUploadOperation::setBackCoverTitle(std::string t) { std::lock_guard<std::mutex> l(mu_); backCoverTitle_ = std::move(t); }
void KyImageUploadOperation::setBackCoverSubtitle(std::string t) { std::lock_guard<std::mutex> l(mu_); backCoverSubtitle_ = std::move(t); }
void KyImageUploadOperation::setDataProvider(std::shared_ptr<KyImageUploadDataProvider> p) { std::lock_guard<std::mutex> l(mu_); dataProvider_ = std::move(p); }
void KyImageUploadOperation::setDelegate(std::weak_ptr<KyImageUploadOperationDelegate> d) { std::lock_guard<std::mutex> l(mu_); delegate_ = std::move(d); }

void KyImageUploadOperation::setAlbumID(const std::string&) {}
void KyImageUploadOperation::setMainUploadOperation() {}
void KyImageUploadOperation::setSlaverUploadOperation() {}
bool KyImageUploadOperation::isReady() const { return false; }
void KyImageUploadOperation::start() {}
void KyImageUploadOperation::main() {}
void KyImageUploadOperation::cancel() { Operation::cancel(); }
std::string KyImageUploadOperation::parameters(bool) const { return "{}"; }
std::string KyImageUploadOperation::uploadURL() { return {}; }
void KyImageUploadOperation::upload() {}
void KyImageUploadOperation::finish() {}
void KyImageUploadOperation::tellFailed(const platform::Error&) {}
