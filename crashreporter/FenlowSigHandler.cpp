#include "crashreporter/FenlowSigHandler.h"

#include <cxxabi.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "crashreporter/FenlowLog.h"
#include "crashreporter/internal/CrashState.h"
#include "crashreporter/internal/SignalSafe.h"
#include "crashreporter/internal/ThreadCaptureEngine.h"

long (*exp_call_back_func)(void) = nullptr;

namespace {

constexpr int kSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP, SIGPIPE, SIGSYS};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::mutex gInstallMu;                // guards install/uninstall (never taken by the handler)
std::atomic<bool> gInstalled{false};
struct sigaction gSaved[kSignalCount];
bool gOurs[kSignalCount];             // which signals carry our handler (an ignored SIGPIPE does not)
void* gAltStack = nullptr;
// Room for the handler entered up to three times (a fault while recording re-enters it) on one stack.
constexpr std::size_t kAltStackBytes = 256 * 1024;

std::atomic<int> gEntryCount{0};      // every entry of the handler, never reset
std::atomic<pid_t> gOwner{0};         // the thread recording a crash
std::atomic<int> gOwnerEntries{0};
fenlow::crashstate::EntryInfo gFirstEntry{};

std::terminate_handler gPreviousTerminate = nullptr;

struct Name {
  int number;
  const char* name;
};
constexpr Name kSignalNames[] = {
    {1, "SIGHUP"},   {2, "SIGINT"},     {3, "SIGQUIT"},  {4, "SIGILL"},    {5, "SIGTRAP"},  {6, "SIGABRT"},
    {6, "SIGIOT"},   {7, "SIGBUS"},     {8, "SIGFPE"},   {9, "SIGKILL"},   {10, "SIGUSR1"}, {11, "SIGSEGV"},
    {12, "SIGUSR2"}, {13, "SIGPIPE"},   {14, "SIGALRM"}, {15, "SIGTERM"},  {16, "SIGSTKFLT"}, {17, "SIGCHLD"},
    {18, "SIGCONT"}, {19, "SIGSTOP"},   {20, "SIGTSTP"}, {21, "SIGTTIN"},  {22, "SIGTTOU"}, {23, "SIGURG"},
    {24, "SIGXCPU"}, {25, "SIGXFSZ"},   {26, "SIGVTALRM"}, {27, "SIGPROF"}, {28, "SIGWINCH"}, {29, "SIGIO"},
    {30, "SIGPWR"},  {31, "SIGSYS"},
};
struct CodeName {
  int signo, code;
  const char* name;
};
constexpr CodeName kCodeNames[] = {
    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},   {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},   {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
    {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},   {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},   {SIGILL, ILL_PRVREG, "ILL_PRVREG"},
    {SIGILL, ILL_COPROC, "ILL_COPROC"},   {SIGILL, ILL_BADSTK, "ILL_BADSTK"},   {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},   {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},   {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},
    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},   {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},   {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
    {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},   {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},   {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},   {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},
    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},  {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},
    // Sent rather than raised by a fault: by kill, by tgkill (abort), by sigqueue.
    {0, SI_USER, "SI_USER"},              {0, SI_TKILL, "SI_TKILL"},            {0, SI_QUEUE, "SI_QUEUE"},
};

bool isSynchronousFault(int sig, int code) {
  return code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
}

// Log lines of the signal path: fixed texts and numbers, written straight to standard error.
void rawLog(int minLevel, const char* a, long n1 = LONG_MIN, long n2 = LONG_MIN, long n3 = LONG_MIN,
            long n4 = LONG_MIN) {
  if (fenlow_LogLevel.load(std::memory_order_relaxed) < minLevel) return;
  char line[256];
  std::size_t at = 0;
  auto put = [&](const char* s) {
    while (*s && at + 2 < sizeof line) line[at++] = *s++;
  };
  auto num = [&](long v) {
    if (v == LONG_MIN) return;
    if (at + 24 < sizeof line) at += fenlow::sigsafe::formatDec(line + at, 22, v);
  };
  put(a);
  num(n1);
  if (n2 != LONG_MIN) put(" [");
  num(n2);
  if (n3 != LONG_MIN) put(", ");
  num(n3);
  if (n4 != LONG_MIN) put(", ");
  num(n4);
  if (n2 != LONG_MIN) put("]");
  line[at++] = '\n';
  line[at] = '\0';
  fenlow::sigsafe::writeStderr(line);
}

// Gives every signal its saved action back. Async-signal-safe.
void restoreActions() {
  for (int i = 0; i < kSignalCount; ++i)
    if (gOurs[i]) ::sigaction(kSignals[i], &gSaved[i], nullptr);
  gInstalled.store(false);
}

}  // namespace

void fenlow_map_sig_name(int signo, int code, char* buf, const char** sigText, const char** codeText) {
  for (int i = 0; i < 30; ++i) buf[i] = '\0';
  fenlow::sigsafe::formatDec(buf, 14, signo);
  fenlow::sigsafe::formatDec(buf + 15, 14, code);
  *sigText = buf;
  *codeText = buf + 15;
  for (const auto& n : kSignalNames) {
    if (n.number == signo) {
      *sigText = n.name;
      break;
    }
  }
  for (const auto& c : kCodeNames) {
    if ((c.signo == signo || (c.signo == 0 && code <= 0)) && c.code == code) {
      *codeText = c.name;
      break;
    }
  }
}

void fenlow_map_sig_name(const siginfo_t* info, char* buf, const char** sigText, const char** codeText) {
  fenlow_map_sig_name(info ? info->si_signo : 0, info ? info->si_code : 0, buf, sigText, codeText);
}

void fenlowSignalHandler(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const int code = info ? info->si_code : 0;
  rawLog(4, "<INFO> Fenlow: catch a fatal signal: ", sig, info ? info->si_signo : 0, info ? info->si_errno : 0, code);
  ++gEntryCount;
  if (gInstalled.load()) {
    const pid_t self = fenlow::sigsafe::currentTid();
    pid_t expected = 0;
    bool mine = gOwner.compare_exchange_strong(expected, self) || expected == self;
    if (!mine) {
      // Another thread is recording a crash and will end the process; wait for it, with a bound.
      const std::int64_t deadline = fenlow::sigsafe::monotonicMs() + 10000;
      while (gOwner.load() != 0 && fenlow::sigsafe::monotonicMs() < deadline) fenlow::sigsafe::sleepMs(5);
      restoreActions();  // the recorder is stuck: let this signal end the process
    } else {
      const int entry = ++gOwnerEntries;
      if (entry >= 3) {
        rawLog(3, "<WARN> Fenlow: fatal error for sdk, break it !!!");
        restoreActions();
      } else {
        if (entry == 2) rawLog(3, "<WARN> Fenlow: maybe error for sdk!");
        if (entry == 1)
          gFirstEntry = {sig, code, info ? info->si_errno : 0,
                         info ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0};
        fenlow::crashstate::writeRawCrash(info, static_cast<const ucontext_t*>(context), gEntryCount.load(),
                                          entry >= 2, entry >= 2 ? &gFirstEntry : nullptr);
        fenlow::crashstate::stopChild();
        if (exp_call_back_func) exp_call_back_func();
        restoreActions();
      }
    }
  }
  errno = savedErrno;
  // A fault repeats when the instruction runs again, now under the previous action (with its real details);
  // anything else is raised again and delivered when this handler returns.
  if (isSynchronousFault(sig, code)) return;
  ::raise(sig);
}

void fenlowUncaughtExceptionHandler() {
  std::uintptr_t frames[fenlow::capture::kMaxFrames];
  const int count = fenlow::capture::unwindHere(frames, fenlow::capture::kMaxFrames, 0);
  const std::type_info* type = abi::__cxa_current_exception_type();
  const char* reason = "";
  std::exception_ptr p = std::current_exception();
  if (p) {
    try {
      std::rethrow_exception(p);
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {
    }
  }
  fenlow::crashstate::noteException(type ? type->name() : "unknown", reason, frames, count);
  rawLog(4, "<INFO> Fenlow: Catch uncaught exception");
  auto& exp = FenlowNSExpHandler::sharedInstance();
  if (exp.isSignalHandlerCheckEnable()) FenlowSigHandler::sharedInstance().reset();
  if (gPreviousTerminate && gPreviousTerminate != fenlowUncaughtExceptionHandler) {
    rawLog(3, "<WARN> Fenlow: Note: there is another uncaught exception handler in the project, please check it!");
    gPreviousTerminate();
  }
  std::abort();
}

// ---- FenlowSigHandler

FenlowSigHandler& FenlowSigHandler::sharedInstance() {
  static FenlowSigHandler* h = new FenlowSigHandler();  // lives for the process
  return *h;
}

bool FenlowSigHandler::isInstalled() const { return gInstalled.load(); }

bool FenlowSigHandler::InitAltStack() {
  if (gAltStack) return false;
  gAltStack = std::malloc(kAltStackBytes);
  if (!gAltStack) return false;
  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = kAltStackBytes;
  ss.ss_flags = 0;
  return ::sigaltstack(&ss, nullptr) == 0;
}

bool FenlowSigHandler::UnInitAltStack() {
  if (!gAltStack) return true;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  if (::sigaltstack(&ss, nullptr) == 0) {
    std::free(gAltStack);
  }  // else: this thread runs on it now (inside the handler); the block is left to the ending process
  gAltStack = nullptr;
  return true;
}

bool FenlowSigHandler::install() {
  std::lock_guard<std::mutex> lock(gInstallMu);
  if (!handlerEnable_.load()) {
    FENLOG_WARN("signal handler disable");
    return false;
  }
  if (gInstalled.load()) {
    FENLOG_ERROR("signal handler already installed");
    return false;
  }
  fenlow::crashstate::prepare();
  if (!InitAltStack()) return false;
  struct sigaction sa {};
  sa.sa_sigaction = fenlowSignalHandler;
  // SA_NODEFER: a fault while recording enters the handler again (and is recorded as such) instead of the kernel
  // ending the process at once.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    gOurs[i] = false;
    struct sigaction current {};
    ::sigaction(kSignals[i], nullptr, &current);
    if (kSignals[i] == SIGPIPE && current.sa_handler == SIG_IGN && !(current.sa_flags & SA_SIGINFO)) continue;
    if (::sigaction(kSignals[i], &sa, &gSaved[i]) != 0) {
      for (int k = i - 1; k >= 0; --k)
        if (gOurs[k]) ::sigaction(kSignals[k], &gSaved[k], nullptr);
      for (int k = 0; k < kSignalCount; ++k) gOurs[k] = false;
      FENLOG_ERROR("install sighandler fialed, uninstall it");
      UnInitAltStack();
      return false;
    }
    gOurs[i] = true;
  }
  gOwner.store(0);
  gOwnerEntries.store(0);
  gInstalled.store(true);
  return true;
}

bool FenlowSigHandler::uninstall() {
  std::lock_guard<std::mutex> lock(gInstallMu);
  if (!gInstalled.load()) {
    FENLOG_ERROR("sighandler already uninstalled");
    return false;
  }
  UnInitAltStack();
  restoreActions();
  return true;
}

bool FenlowSigHandler::checkHandler() {
  struct sigaction current {};
  ::sigaction(SIGSEGV, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == fenlowSignalHandler) return true;
  FENLOG_WARN("&&&&&&fenlow sighandler is overwrited");
  return false;
}

bool FenlowSigHandler::reset() {
  if (checkHandler()) {
    FENLOG_INFO("the signal handler exist");
    return true;
  }
  uninstall();
  const bool ok = install();
  FENLOG_WARN("reset the signal handler %s ", ok ? "SUCC" : "FAILED");
  return ok;
}

// ---- FenlowNSExpHandler

FenlowNSExpHandler& FenlowNSExpHandler::sharedInstance() {
  static FenlowNSExpHandler* h = new FenlowNSExpHandler();  // lives for the process
  return *h;
}

bool FenlowNSExpHandler::install() {
  fenlow::crashstate::prepare();
  const std::terminate_handler current = std::get_terminate();
  if (current != fenlowUncaughtExceptionHandler) gPreviousTerminate = current;
  if (handlerEnable_.load())
    std::set_terminate(fenlowUncaughtExceptionHandler);
  else
    FENLOG_WARN("NSException handler disable");
  return true;
}

bool FenlowNSExpHandler::uninstall() {
  std::set_terminate(gPreviousTerminate);
  return true;
}

bool FenlowNSExpHandler::checkHandler() {
  if (std::get_terminate() == fenlowUncaughtExceptionHandler) return true;
  FENLOG_WARN("&&&&&& sdk NSException handler is overwrited");
  return false;
}

bool FenlowNSExpHandler::enableSignalHandlerCheck(bool on) {
  signalHandlerResetable_.store(on);
  return isSignalHandlerCheckEnable();
}
