#pragma once
// The project's model key: the 128-bit XTEA key (four 32-bit words) under which the face networks' description
// files are enciphered by default. A caller that ships files under another key passes that key instead.
#include <array>
#include <cstdint>

namespace kelvo {

using ModelKey = std::array<uint32_t, 4>;

inline constexpr ModelKey kProjectModelKey = {0x6B656C76u, 0x6F2D6E65u, 0x742D6B65u, 0x792D3031u};

// The keys and masks of the network descriptions built into the face service (this file is the one place they
// live; the converter writes with them and the service reads with them): the alignment description is XTEA-
// enciphered, the feature and quality descriptions are combined by exclusive-or with a repeating 32-byte mask.
inline constexpr ModelKey kAlignmentDescriptionKey = {0x616C6967u, 0x6E2D6E65u, 0x742D6B65u, 0x792D3031u};
using DescriptionMask = std::array<uint8_t, 32>;
inline constexpr DescriptionMask kFeatureDescriptionMask = {
    0x3a, 0x91, 0x5c, 0x07, 0xe4, 0x28, 0xb3, 0x6f, 0x12, 0xcd, 0x74, 0xa9, 0x0e, 0x53, 0xf8, 0x36,
    0x8b, 0x41, 0xd6, 0x2f, 0x69, 0xbe, 0x05, 0x97, 0xc2, 0x1d, 0x7a, 0xe0, 0x33, 0x88, 0x5f, 0xa4};
inline constexpr DescriptionMask kQualityDescriptionMask = {
    0xc7, 0x0b, 0x62, 0xf5, 0x39, 0x8e, 0x14, 0xad, 0x70, 0x2c, 0xdb, 0x46, 0x9f, 0xe3, 0x57, 0x01,
    0xb8, 0x6d, 0x23, 0xfa, 0x4e, 0x95, 0x0c, 0x71, 0xe6, 0x3b, 0xa0, 0x58, 0x17, 0xcf, 0x84, 0x2e};

}  // namespace kelvo
