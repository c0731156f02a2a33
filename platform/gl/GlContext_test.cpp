/*
 * Exercises the EGL provider on a real driver: a texture made in a root context is looked up from
 * a second thread's sharing context, then the contexts are released in turn. A second check
 * compares the default provider with the EGL one.
 */
#include "platform/gl/GlContext.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace platform::gl {
namespace {

TEST(EglContextTest, MakesCompatibilityContextAndSharesObjectsAcrossThreads) {
  auto provider = eglContextProvider();
  provider->clearCurrentContext();
  EXPECT_EQ(provider->currentContext(), nullptr);

  auto root = provider->createSharedContext(nullptr);
  ASSERT_NE(root, nullptr) << "no EGL context: software GL must be available";
  EXPECT_TRUE(root->isCurrent());
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::strstr(version, "Core"), nullptr) << version;  // never a core profile

  auto current = provider->currentContext();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->nativeHandle(), root->nativeHandle());

  GLuint texture = 0;
  glGenTextures(1, &texture);
  // glIsTexture answers true only for a name that has been bound; glGenTextures alone merely
  // reserves it.
  glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned char pixel[4] = {10, 20, 30, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glFinish();

  // A second thread gets its own context sharing with the first, as the template player's loop thread does.
  bool sawTexture = false;
  bool hadNoContextAfterClear = false;
  std::thread worker([&] {
    auto shared = provider->createSharedContext(current.get());
    // A failed assertion here leaves only the lambda; both flags then stay false, so the checks
    // after the join fail too.
    ASSERT_NE(shared, nullptr);
    sawTexture = glIsTexture(texture) == GL_TRUE;
    provider->clearCurrentContext();
    hadNoContextAfterClear = provider->currentContext() == nullptr;
  });
  worker.join();
  EXPECT_TRUE(sawTexture);
  EXPECT_TRUE(hadNoContextAfterClear);

  // Dropping a borrowed context object leaves the context alive and current.
  current.reset();
  EXPECT_TRUE(root->isCurrent());
  glDeleteTextures(1, &texture);
  root.reset();
  EXPECT_EQ(provider->currentContext(), nullptr);
}

TEST(EglContextTest, InstalledProviderDefaultsToEgl) {
  // Compares pointers, so it holds only while no other provider has been installed in this
  // process.
  EXPECT_EQ(contextProvider(), eglContextProvider());
}

}  // namespace
}  // namespace platform::gl
