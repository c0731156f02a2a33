#include "Lumarch/Components/FileSystem/Operations/KyFileOperationTask.h"

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"

KyFileOperationTask::KyFileOperationTask(std::shared_ptr<KyFileOperationSession> session)
    : session_(std::move(session)) {}

KyFileOperationTask::~KyFileOperationTask() = default;

void KyFileOperationTask::runOnSession() {
  if (session_) session_->runTask(shared_from_this());
}
