/*
 * Runs one runnable on a pthread, tells the owner when it has finished, and reads the clocks for
 * the render core. start() passes the object itself to threadMain, which calls run() and then
 * posts done_; join() takes that one post and reaps the thread, so the semaphore is back at zero
 * and start() can be used again. The trace scopes share one count per thread id, held in a map
 * behind a mutex.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxThread.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace ky2d {

// A negative count becomes 0: cast straight to unsigned, -1 would be a huge value that sem_init
// refuses.
VxSignal::VxSignal(int count) { sem_init(&semaphore_, 0, count < 0 ? 0u : static_cast<unsigned>(count)); }
VxSignal::~VxSignal() { sem_destroy(&semaphore_); }
int VxSignal::signal() { return sem_post(&semaphore_); }

int VxSignal::wait() {
  int r;
  do {
    r = sem_wait(&semaphore_);
  } while (r != 0 && errno == EINTR);  // a signal handler is not the end of the wait
  return r;
}

VxThread::VxThread(VxRunnable* runnable, const std::shared_ptr<void>& userData)
    : runnable_(runnable), userData_(userData) {}

VxThread::~VxThread() {
  // Owners join first; a thread still held here is detached rather than left as a zombie.
  if (hasHandle_) pthread_detach(handle_);
  runnable_ = nullptr;
  userData_.reset();
}

bool VxThread::start() {
  if (hasHandle_) return false;
  if (pthread_create(&handle_, nullptr, &VxThread::threadMain, this) != 0) return false;
  hasHandle_ = true;
  return true;
}

void VxThread::join() {
  if (!hasHandle_) return;
  done_.wait();
  pthread_join(handle_, nullptr);  // run() has returned; this only reaps the finished thread
  hasHandle_ = false;
}

void* VxThread::threadMain(void* self) {
  auto* thread = static_cast<VxThread*>(self);
  if (thread->runnable_) thread->runnable_->run(thread, thread->userData_);
  thread->done_.signal();
  return nullptr;
}

namespace {
std::mutex traceMutex;  // guards traceNesting
std::map<std::uint64_t, int>& traceNesting() {
  // Allocated once and never freed, so the map outlives static destruction and a thread still
  // running at exit can use it.
  static auto* registry = new std::map<std::uint64_t, int>();
  return *registry;
}
}  // namespace

std::uint64_t VxTraceScope::currentThreadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

VxTraceScope::VxTraceScope(const char* name)
    : name_(name ? name : ""), startMs_(vxcurrent_time_ms()), threadId_(currentThreadId()) {
  std::lock_guard<std::mutex> lock(traceMutex);
  ++traceNesting()[threadId_];
}

int VxTraceScope::nestingOf(std::uint64_t threadId) {
  std::lock_guard<std::mutex> lock(traceMutex);
  // find() rather than operator[], so asking about an unknown thread adds no entry.
  auto it = traceNesting().find(threadId);
  return it == traceNesting().end() ? 0 : it->second;
}

std::int64_t vxcurrent_time_ms() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Widened before the multiplication so a 32-bit time_t cannot overflow; 12 s and 345678 us give
  // 12345.
  return static_cast<std::int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::string vxcurrent_time_string() {
  char buffer[128] = {0};
  const std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
  return buffer;
}

std::string vxbuild_time_string() {
  char buffer[128] = {0};
  struct tm stamp;
  // strptime sets only the fields its format names, so the others need a defined value before
  // strftime reads the struct.
  std::memset(&stamp, 0, sizeof stamp);
  strptime("Mon Jun 10 11:10:48 2019", "%a %b %d %H:%M:%S %Y", &stamp);
  std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &stamp);
  return buffer;
}

}  // namespace ky2d
