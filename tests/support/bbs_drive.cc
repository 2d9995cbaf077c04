/*
 * Puts a breakable drive C under the test machine and reads and writes the BBS's files directly in
 * the host folder behind it, so the test's own access does not go through the FaultyDrive.
 */
#include "support/bbs_drive.h"

#include <vector>

#include "support/host.h"

namespace testing_support {

namespace fs = std::filesystem;

// c_ is declared before drive_ and so exists when the drive is mapped onto it; swapping the two
// members would map an unset path.
BbsDriveTest::BbsDriveTest() : c_(temp_ / "C"), drive_(MapFaultyDrive(fs_, 'C', c_)) {
    mwork_ = c_ / "BBS" / "MWORK";
    fs::create_directories(mwork_);
}

void BbsDriveTest::Put(const char* name, const std::string& bytes) {
    WriteFile(mwork_ / name, bytes);
}

std::string BbsDriveTest::Get(const char* name) {
    return fs::exists(mwork_ / name) ? ReadFile(mwork_ / name) : "<missing>";
}

void BbsDriveTest::PutJournal(const std::string& farea_old, const std::string& farea_new,
                              const std::string& users_old, const std::string& users_new) {
    bbsformat::Journal journal;
    journal.farea = {true, ContentsOf(farea_old), ContentsOf(farea_new)};
    journal.users = {true, ContentsOf(users_old), ContentsOf(users_new)};
    const std::vector<std::uint8_t> bytes = bbsformat::EncodeJournal(journal);
    Put("ZAPOK.JNL", std::string(bytes.begin(), bytes.end()));
}

std::map<std::string, std::string> BbsDriveTest::Files() const { return FilesIn(mwork_); }

}  // namespace testing_support
