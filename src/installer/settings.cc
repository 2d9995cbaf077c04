// The default area settings prompts: the security level, then the upload path and the index
// path, each path checked, its drive selected and its directory entered, a missing directory
// made on request. The stage runs in ContinueMode and tests StatusCode after the drive and
// directory operations.
#include "installer/settings.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "cdrom/identify.h"
#include "platform/base/status.h"
#include "platform/disk/dos_names.h"
#include "platform/machine/machine.h"
#include "runtime/file_search.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"
#include "screen/questions.h"
#include "screen/utilities.h"

namespace installer {

using namespace runtime;
using platform::UpperCase;

std::string SecurityText;
std::string TypedPath;
int PathRejected = 0;

namespace {

using platform::Con;
using screen::ClearBand;
using screen::DrawShadowBox;
using screen::PrintCentered;
using screen::TrimTrailing;

void WaitForKey() { Con().WaitKey(); }

// The value of a security text: its leading digits with an optional decimal fraction and
// exponent, rounded to the nearest whole number, halves to even. False when it does not fit
// a security level (0 to 32767). Unlike the insertion point's number (bbsdata's
// NumericValue), a blank ends the number here: "1 2" is 1, not 12.
bool SecurityValue(std::string_view text, std::int16_t& value) {
    std::size_t end = 0;
    auto digits = [&] {
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    };
    digits();
    if (end < text.size() && text[end] == '.') {
        ++end;
        digits();
    }
    std::size_t mantissa_end = end;
    if (end < text.size() &&
        (text[end] == 'E' || text[end] == 'e' || text[end] == 'D' || text[end] == 'd')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        if (exponent < text.size() && text[exponent] >= '0' && text[exponent] <= '9') {
            end = exponent;
            digits();
            mantissa_end = end;
        }
    }
    std::string number(text.substr(0, mantissa_end));
    for (char& c : number) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    const double rounded = std::nearbyint(std::strtod(number.c_str(), nullptr));
    if (!(rounded >= 0 && rounded <= 32767)) return false;
    value = static_cast<std::int16_t>(rounded);
    return true;
}

void PromptSecurityLevel() {
    DrawShadowBox(16, 12, 66, 14, 15, 9);
    PrintCentered(13, 14, 9, "Zapok will now update all other Holvan's Files");
    DrawShadowBox(9, 17, 72, 19, 15, 9);
    for (;;) {
        PrintCentered(18, 15, 9, "Enter Default File Area Minimum Security Level to use:     ");
        screen::EditAnswer(SecurityText, 18, 66, 69, LastKey, screen::AnswerEnd::Enter,
                           screen::Question::SecurityLevel);
        Con().Locate(18, 66);
        Con().Color(15, 9);
        Con().Print("    ");
        if (TrimTrailing(SecurityText).empty()) continue;
        std::int16_t value = 0;
        if (!AcceptedSecurityText(TrimTrailing(SecurityText), value)) {
            SecurityText.clear();
            continue;
        }
        Con().Locate(18, 66);
        Con().ShowCursor(false);
        Con().Color(14, 9);
        Con().Print(UpperCase(SecurityText));
        MinSecurity = value;
        break;
    }
    ClearBand(17, 20);
}

// The summary box of the settings chosen so far, with its first `rows` rows.
void DrawSummary(int rows) {
    struct Row {
        const char* label;
        const std::string& value;
    };
    const Row summary[] = {
        {"Installing CDROM from Drive ", CdRoot},
        {"Minimum Security Level for File Areas: ", SecurityText},
        {"Default File Upload Path: ", UploadPath},
        {"Default File Index Files Path: ", IndexPath},
    };
    DrawShadowBox(3, 4, 77, 5 + rows, 15, 9);
    for (int i = 0; i < rows; ++i) {
        Con().Locate(5 + i, 5);
        Con().ShowCursor(false);
        Con().Color(15, 9);
        Con().Print(summary[i].label);
        Con().Color(14, 9);
        Con().Print(UpperCase(summary[i].value));
        if (i == 0) Con().Print(cdrom::ChangerMediumText());
    }
}

// The red box of a refused path: `message` on row 18, `detail` on row 19, then a key.
void ShowPathRefusal(std::string_view message, std::string_view detail) {
    ClearBand(17, 21);
    screen::DrawRedBox(
        {{19, 17, 63, 21}, {{18, 31, std::string(message)}, {19, 14, UpperCase(detail)}}});
    screen::AwaitKeyAndClear();
}

// The red box of a directory that could not be made: what stands in the way of it, or else
// that the disk cannot be written.
void ShowMakeRefusal(const std::string& path) {
    ClearBand(17, 22);
    if (const std::optional<std::string> standing = runtime::WhatStandsInTheWay(path)) {
        screen::ShowRedBox({*standing, "Remove it or Choose Another Path."});
        return;
    }
    screen::DrawFailureBox(screen::FailureBoxOf(platform::PathFileAccessError));
    screen::AwaitKeyAndClear();
}

enum class MakeAnswer { Made, Declined, ReadOnly, AcceptedAsTyped };

// The question of the path-not-found box, and the directory made on Y.
MakeAnswer AskToMakeDirectory(const std::string& path, screen::Question question) {
    ClearBand(17, 21);
    screen::DrawRedBox({{19, 17, 63, 21},
                        {{18, 31, "PATH NOT FOUND! "},
                         {19, 14, UpperCase(path)},
                         {20, 15, "Make This Directory (Y/n):  "}}});
    const std::string answer = screen::AskYesNo(20, 54, "Y", LastKey, question);
    Con().Color(15, 0);
    if (answer == "Y") {
        MakeDirPath(path);
        ClearBand(17, 22);
        return StatusCode == platform::PathFileAccessError ? MakeAnswer::ReadOnly
                                                           : MakeAnswer::Made;
    }
    if (answer == "N") {
        ClearBand(17, 22);
        return MakeAnswer::Declined;
    }
    return MakeAnswer::AcceptedAsTyped;
}

// The questions of one path prompt: the path, and whether to make it when it is missing.
struct PathQuestions {
    screen::Question path;
    screen::Question make;
};

// One path prompt. `summary_rows` is the number of summary rows once the path is accepted:
// the upload path (3) redraws the summary of CD drive and security level at every attempt.
void PromptAreaPath(std::string& path, std::string_view prompt_text, int summary_rows,
                    PathQuestions questions) {
    for (;;) {
        if (summary_rows == 3) DrawSummary(2);
        DrawShadowBox(17, 17, 65, 20, 15, 9);
        StatusCode = 0;
        PathRejected = 0;
        path = UpperCase(path);

        PrintCentered(18, 15, 9, prompt_text);
        screen::EditAnswer(path, 19, 26, 55, LastKey, screen::AnswerEnd::Enter, questions.path);
        if (TrimTrailing(path).empty()) continue;

        bool invalid = !HasPathForm(path);
        if (!invalid) {
            TypedPath = path;
            CheckDirPath(TypedPath, PathRejected);
            path = TypedPath;
            invalid = PathRejected == -1;
        }
        if (invalid) {
            ShowPathRefusal("Invalid Directory Name!", path);
            path.clear();
            TypedPath.clear();
            PathRejected = 0;
            continue;
        }

        SelectDriveOf(path);
        if (StatusCode == platform::DeviceUnavailable) {
            ShowPathRefusal("Device Unavailable!", path.substr(0, 3));
            path.clear();
            continue;
        }
        ChangeDir(path);
        if (StatusCode == platform::PathNotFound) {
            const MakeAnswer answer = AskToMakeDirectory(path, questions.make);
            if (answer == MakeAnswer::ReadOnly) {
                ShowMakeRefusal(path);
                path.clear();
                continue;
            }
            if (answer == MakeAnswer::Declined) {
                path.clear();
                continue;
            }
        }

        // Accepted.
        ChangeDir(path.substr(0, 3));
        SelectDriveOf(LaunchDir);
        ClearBand(17, 21);
        DrawSummary(summary_rows);
        return;
    }
}

// Whether a typed path component names a directory DOS can make: a DOS name, or one followed
// by a lone dot, which DOS reads as the name without an extension ("FILES." is FILES).
bool IsDirectoryName(std::string_view typed) {
    const std::size_t dot = typed.find('.');
    if (dot != std::string_view::npos && dot + 1 == typed.size()) typed.remove_suffix(1);
    return platform::IsDosName(typed);
}

std::size_t BaseLength(std::string_view name) {
    const std::size_t dot = name.find('.');
    return dot == std::string_view::npos ? name.size() : dot;
}

}  // namespace

namespace {

// How the components of a path in upper case fare: all DOS directory names, or the first that
// has more than 8 characters before its extension (`component`), or one that is no DOS name.
enum class Components { Valid, TooLong, NotADosName };
Components CheckComponents(const std::string& upper, std::string& component) {
    const std::string work = upper + "\\";
    component.clear();
    for (std::size_t i = 3; i < work.size(); ++i) {
        if (work[i] != '\\') {
            component.push_back(work[i]);
            continue;
        }
        if (BaseLength(component) > 8) return Components::TooLong;
        if (!IsDirectoryName(component)) return Components::NotADosName;
        component.clear();
    }
    return Components::Valid;
}

// `path` in upper case without one trailing backslash.
std::string CheckedForm(std::string_view path) {
    std::string upper = UpperCase(path);
    if (upper.size() > 3 && upper.back() == '\\') upper.pop_back();
    return upper;
}

}  // namespace

bool AcceptedSecurityText(std::string_view text, std::int16_t& value) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9' && SecurityValue(text, value);
}

bool HasPathForm(std::string_view path) { return path.size() >= 4 && path.substr(1, 2) == ":\\"; }

bool AcceptedPath(std::string_view path) {
    std::string component;
    return HasPathForm(path) && CheckComponents(CheckedForm(path), component) == Components::Valid;
}

void CheckDirPath(std::string& path, int& rejected) {
    rejected = 0;
    const std::string upper = CheckedForm(path);
    switch (CheckComponents(upper, WorkName)) {
        case Components::TooLong:
            rejected = -1;
            Con().Locate(21, 5);
            Con().PrintLine(WorkName);
            WaitForKey();
            break;
        case Components::NotADosName:
            rejected = -1;
            break;
        case Components::Valid:
            break;
    }
    WorkName.clear();
    path = upper;
}

void MakeDirPath(const std::string& path) {
    const std::string remembered = CurrentDir();
    SelectDriveOf(path);
    ChangeDir(path.substr(0, 3));
    const std::string work = UpperCase(path) + "\\";
    for (std::size_t i = 3; i < work.size(); ++i) {
        if (work[i] != '\\') {
            WorkName.push_back(work[i]);
            continue;
        }
        if (BaseLength(WorkName) > 8) break;
        // A component that exists already is entered; one that cannot be made ends the walk,
        // so that the failure to enter it does not hide why.
        if (!platform::Dos().CheckDirectory(WorkName).ok() && !MakeDir(WorkName)) break;
        ChangeDir(WorkName);
        WorkName.clear();
    }
    WorkName.clear();
    SelectDriveOf(remembered);
    ChangeDir(remembered);
}

void PromptDefaultSettings() {
    PromptSecurityLevel();
    PromptAreaPath(UploadPath, "Enter Default Upload File Area Path to use :", 3,
                   {screen::Question::UploadPath, screen::Question::MakeUploadDirectory});
    PromptAreaPath(IndexPath, "Enter Directory for Index Files :", 4,
                   {screen::Question::IndexPath, screen::Question::MakeIndexDirectory});
}

}  // namespace installer
