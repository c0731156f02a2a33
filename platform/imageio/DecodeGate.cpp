#include "platform/imageio/DecodeGate.h"

namespace platform {
namespace {
thread_local std::function<bool()> tGate;
}  // namespace

void DecodeGate::setForThisThread(std::function<bool()> gate) { tGate = std::move(gate); }
bool DecodeGate::isSetForThisThread() { return static_cast<bool>(tGate); }
bool DecodeGate::pass() { return !tGate || tGate(); }

}  // namespace platform
