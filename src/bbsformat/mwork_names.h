// The names of the files in the BBS's MWORK directory that zapok reads and writes.
#pragma once

#include <string_view>

namespace bbsformat {

// The names of one pair of a live file and what the update makes of it, all in MWORK.
struct PairNames {
    std::string_view live;    // the BBS's file
    std::string_view backup;  // its backup, the live file before the last update
    std::string_view work;    // the new contents, built by the update
    std::string_view staged;  // the backup-to-be: a second name of the live file
};
inline constexpr PairNames FareaNames{"FAREA.DAT", "FAREA.OLD", "FAREA.NEW", "FAREA.ZBK"};
inline constexpr PairNames UsersNames{"USERS.SUP", "USERS.OLD", "USERS.NEW", "USERS.ZBK"};
inline constexpr PairNames HistoryNames{"ZAPOK.HST", "ZAPOK.HSO", "ZAPOK.HSN", "ZAPOK.HSZ"};
inline constexpr std::string_view FareaWorkName = FareaNames.work;
inline constexpr std::string_view UsersWorkName = UsersNames.work;
inline constexpr std::string_view JournalName = "ZAPOK.JNL";
inline constexpr std::string_view AreaListName = "TEMP.LST";

// The BBS's count files: the message conferences and the users, records of
// CountedRecordLength bytes (bbsformat/user_record.h).
inline constexpr std::string_view ConferencesName = "MCONF.DAT";
inline constexpr std::string_view UsersCountName = "USERS.DAT";

}  // namespace bbsformat
