// A test machine with the BBS on a drive that the test can break: drive C is a FaultyDrive over
// the host folder temp/C, the BBS's MWORK directory is C:\BBS\MWORK (made), and the files in it
// are written and read by name. A CD goes on drive E where a test maps one (MapCdRom('E')).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "bbsformat/journal.h"
#include "support/faulty_drive.h"
#include "support/machine.h"

namespace testing_support {

class BbsDriveTest : public MachineTest {
  protected:
    BbsDriveTest();

    // Writes the file `name` in MWORK with exactly `bytes`.
    void Put(const char* name, const std::string& bytes);
    // The bytes of the file `name` in MWORK; "<missing>" when there is none.
    std::string Get(const char* name);
    // Writes ZAPOK.JNL of an update of FAREA.DAT and USERS.SUP from the bytes each held before
    // and after it.
    void PutJournal(const std::string& farea_old, const std::string& farea_new,
                    const std::string& users_old, const std::string& users_new);
    // Every file in MWORK with its bytes (FilesIn).
    std::map<std::string, std::string> Files() const;

    std::filesystem::path c_, mwork_;
    FaultyDrive& drive_;
};

}  // namespace testing_support
