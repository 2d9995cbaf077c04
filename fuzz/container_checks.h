// What every container fuzz target checks of the data track that a container gives: a data
// file named in the container's own folder, and a track that lies where a file can hold it.
#pragma once

#include <string_view>

#include "iso_walk.h"
#include "platform/cdimage/cd_container.h"

namespace fuzzing {

inline void CheckPlace(const platform::DataTrackPlace& track, bool own_file) {
    if (own_file) {
        Check(track.file.empty());
    } else {
        Check(platform::InOwnFolder(track.file));
        Check(track.file.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos);
    }
    Check(!track.sectors || *track.sectors <= (std::uint64_t(1) << 40));
}

}  // namespace fuzzing
