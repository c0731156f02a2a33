#pragma once
// Preconditions of the box utilities and the detection layers. A violated one is fatal for the computation: it
// throws kelvo::check_error, which the layers turn into kLayerConditionFailed; it never leaves the engine through
// the control functions.
#include <stdexcept>
#include <string>

namespace kelvo {

// what() is the failed condition's text.
class check_error : public std::runtime_error {
 public:
  explicit check_error(const std::string& condition) : std::runtime_error(condition) {}
};

// Prints the condition with its place on standard output, then throws check_error. Safe from any thread.
[[noreturn]] void throw_check_error(const char* condition, const char* file, int line);

}  // namespace kelvo

#define KVO_CHECK(cond)                                                  \
  do {                                                                   \
    if (!(cond)) ::kelvo::throw_check_error(#cond, __FILE__, __LINE__); \
  } while (0)
#define KVO_CHECK_MSG(cond, text)                                         \
  do {                                                                    \
    if (!(cond)) ::kelvo::throw_check_error(text, __FILE__, __LINE__);    \
  } while (0)
