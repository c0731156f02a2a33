/*
 * Keeps one process-wide provider behind a mutex. A get that finds the slot empty fills it with
 * the EGL provider, so storing null makes the next get install EGL.
 */
#include "platform/gl/GlContext.h"

#include <mutex>

namespace platform::gl {
namespace {
std::mutex providerMutex;                   // guards installedProvider
std::shared_ptr<ContextProvider> installedProvider;
}  // namespace

std::shared_ptr<ContextProvider> contextProvider() {
  std::lock_guard<std::mutex> lock(providerMutex);
  if (!installedProvider) installedProvider = eglContextProvider();
  return installedProvider;
}

void setContextProvider(std::shared_ptr<ContextProvider> provider) {
  std::lock_guard<std::mutex> lock(providerMutex);
  installedProvider = std::move(provider);
}

}  // namespace platform::gl
