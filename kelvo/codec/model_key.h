#pragma once
// The project's model key: the 128-bit XTEA key (four 32-bit words) under which the face networks' description
// files are enciphered by default. A caller that ships files under another key passes that key instead.
#include <array>
#include <cstdint>

namespace kelvo {

using ModelKey = std::array<uint32_t, 4>;

inline constexpr ModelKey kProjectModelKey = {0x6B656C76u, 0x6F2D6E65u, 0x742D6B65u, 0x792D3031u};

}  // namespace kelvo
