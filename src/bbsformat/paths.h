// The paths of the files that a CD's area gets: its directory on the CD, its converted list
// (and the name that keeps the list it replaces) and its index file, as the area's FAREA.DAT
// record names them.
#pragma once

#include <string>
#include <string_view>

namespace bbsformat {

// The CD directory of the area at `position` (1..999): three digits and "A", as 007A.
std::string AreaDirName(int position);

// The converted list of the CD's area `n` in `list_dir`: list_dir\QOR<n>.<volume_tag>.
std::string ListFilePath(std::string_view list_dir, int n, std::string_view volume_tag);

// Where the list that a converted list replaces is kept until the disk's areas are committed:
// the list's path with the extension ZBK (C:\NOPV17\QOR1.ZBK).
std::string KeptListPath(std::string_view list_path);

// The index file of the area at `position` in `index_dir`: its AreaDirName with the volume
// tag as extension, as C:\IDX\003A.017.
std::string IndexFilePath(std::string_view index_dir, int position, std::string_view volume_tag);

// The area's directory on the CD from its index file's path (C:\IDX\003A.017 gives 003A). The
// name is taken up to its dot, so that a tag of fewer than three characters still leads to the
// directory.
std::string AreaDirOfIndexFile(std::string_view index_path);

}  // namespace bbsformat
