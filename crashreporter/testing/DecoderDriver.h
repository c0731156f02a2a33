#pragma once
// Runs every decoder of the crash reporter over the same bytes: the Kvt records, the envelope, whole reply bodies
// (cipher and inflation included), stored archives, the snapshot and the raw crash file. Used by the mutation test
// and by the fuzz target; any crash or sanitizer report is a fault, a refused input is not.
#include <cstddef>
#include <cstdint>

namespace fenlow::testing {

// Returns how many of the decoders accepted the bytes (read them to the end without refusing them).
std::size_t decodeEverything(const std::uint8_t* data, std::size_t size);

}  // namespace fenlow::testing
