// Alcohol media descriptors (.mds): the binary file beside an .mdf image that says where its
// tracks lie. Numbers little-endian. Header: 0 "MEDIA DESCRIPTOR", 16 version (1, then the minor
// number), 18 medium type (2), 20 sessions (2), 80 offset of the session blocks (4). Session
// block (24 bytes): 10 number of track blocks (1), 20 their offset (4). Track block (80 bytes):
// 0 mode (low four bits: 9 audio, 10 mode 1, 11 mode 2, 12 mode 2 form 1, 13 mode 2 form 2),
// 4 point (1 to 99 a track; others are lead-in entries), 12 offset of its extra block (4: its
// pregap and its length in sectors, 4 each), 16 sector size in the image (2: 2,048, 2,336,
// 2,352, or 2,448 with subchannel), 40 offset of its first sector in the image (8), 52 offset
// of the footer (4: 0 the offset of the image's name, 4 nonzero when the name is UTF-16). An
// image named "*.mdf" is the descriptor's name with that extension.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/cdimage/cd_container.h"

namespace platform {

// Larger files are not taken for media descriptors.
constexpr std::size_t MaxAlcoholDescriptorBytes = 1 << 20;

// True when `bytes` start with the signature of a media descriptor.
bool LooksLikeAlcoholDescriptor(std::span<const std::uint8_t> bytes);

// Reads the media descriptor `bytes`, whose file is named `own_name`, and sets `track` to its
// first data track. An unusable image (71, the detail saying why) when there is none or the
// descriptor is damaged or of a version that is not known. `track.file` is never empty.
Status ParseAlcoholDescriptor(std::span<const std::uint8_t> bytes, std::string_view own_name,
                              DataTrackPlace& track);

}  // namespace platform
