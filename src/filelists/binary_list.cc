// The binary style list converter. One Converter per list makes each output line with its
// CR LF in place in the writer's buffer and keeps two text buffers (the pending text and the
// text being wrapped) whose storage is reused for every line, so that a long list converts
// without an allocation or a copy of the line per output line.
#include "filelists/binary_list.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byte_search.h"

namespace filelists {

namespace {

using platform::Status;

// 0-based starts and widths of the input fields.
constexpr std::size_t NameStart = 0, NameWidth = 12;
constexpr std::size_t SizeStart = 14, SizeWidth = 7;
constexpr std::size_t DateStart = 23, DateWidth = 8;
constexpr std::size_t DescriptionStart = 33, DescriptionWidth = 60;

// A piece fits whole up to this length; a longer text is split at a blank at or before
// position SplitLimit, or cut after FitWidth characters when it has none there.
constexpr std::size_t FitWidth = 40;
constexpr std::size_t SplitLimit = 41;

// An output line with its CR LF, and the 0-based starts of its fields: the piece of the
// description starts in the same column on entry and continuation lines.
constexpr std::size_t LineSize = BinaryLineWidth + 2;
constexpr std::size_t NameColumn = 0, SizeColumn = 15, DateColumn = 24, PieceColumn = 34;

// The characters of `line` from `start` on, at most `width`; fewer or none when the line ends.
std::string_view Field(std::string_view line, std::size_t start, std::size_t width) {
    if (start >= line.size()) return {};
    return line.substr(start, width);
}

// `text` without its trailing blanks and NUL characters.
std::string_view TrimFiller(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

class Converter {
  public:
    explicit Converter(platform::TextWriter& output) : output_(output) {
        for (std::string& text : texts_) text.reserve(2 * BinaryLineWidth);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Writes the pending text first, then the entry line of `line`.
    Status Entry(std::string_view line) {
        if (Status status = Flush(); !status.ok()) return status;
        char* out = nullptr;
        if (Status status = output_.Room(LineSize, out); !status.ok()) return status;
        Blank(out);
        if (line.size() >= DescriptionStart) {
            // A line that reaches its description holds name, size and date whole: copies of
            // a fixed length.
            std::memcpy(out + NameColumn, line.data() + NameStart, NameWidth);
            std::memcpy(out + SizeColumn, line.data() + SizeStart, SizeWidth);
            std::memcpy(out + DateColumn, line.data() + DateStart, DateWidth);
        } else {
            // A shorter line ends inside one of them, and those after it are empty.
            Put(out + NameColumn, Field(line, NameStart, NameWidth));
            Put(out + SizeColumn, Field(line, SizeStart, SizeWidth));
            Put(out + DateColumn, Field(line, DateStart, DateWidth));
        }
        Put(out + PieceColumn,
            PlaceDescription(TrimFiller(Field(line, DescriptionStart, DescriptionWidth)),
                             *pending_));
        output_.Commit(LineSize);
        return Status::Ok();
    }

    // Appends the text of a "|" line to what is pending and writes one line of it.
    Status Continuation(std::string_view line) {
        char* out = nullptr;
        if (Status status = output_.Room(LineSize, out); !status.ok()) return status;
        const std::string_view text = Field(line, DescriptionStart, DescriptionWidth);
        if (pending_->empty()) {
            PutContinuation(out, text);
        } else {
            // What does not fit of the joined text becomes the pending text anew: it is placed
            // from the other buffer.
            pending_->append(text);
            PutContinuation(out, TakePending());
        }
        output_.Commit(LineSize);
        return Status::Ok();
    }

    // Writes continuation lines until nothing is pending.
    Status Flush() {
        while (!pending_->empty()) {
            char* out = nullptr;
            if (Status status = output_.Room(LineSize, out); !status.ok()) return status;
            PutContinuation(out, TakePending());
            output_.Commit(LineSize);
        }
        return Status::Ok();
    }

  private:
    // Each output line is made in the room that the writer gives for it, and taken only once
    // it is whole: a line whose room could not be had leaves the pending text as it was.

    // Makes the continuation line at `out` with the piece of `text` that fits; the rest is
    // pending. REQUIRES: nothing is pending; `text` is not in the pending buffer.
    void PutContinuation(char* out, std::string_view text) {
        Blank(out);
        Put(out + PieceColumn, PlaceDescription(TrimFiller(text), *pending_));
    }

    // The pending text, moved out of the way: the two buffers change roles, and the one that
    // holds the pending text from now on is emptied. What is returned holds until the next
    // call.
    std::string_view TakePending() {
        std::swap(pending_, wrapped_);
        pending_->clear();
        return *wrapped_;
    }

    // Blanks up to the width and the line end; the fields are put over the blanks.
    static void Blank(char* out) {
        std::memset(out, ' ', BinaryLineWidth);
        out[BinaryLineWidth] = '\r';
        out[BinaryLineWidth + 1] = '\n';
    }
    static void Put(char* to, std::string_view text) { std::copy(text.begin(), text.end(), to); }

    platform::TextWriter& output_;
    std::string texts_[2];
    std::string* pending_ = &texts_[0];  // not yet written; when not empty it ends with one blank
    std::string* wrapped_ = &texts_[1];  // the text that a continuation line is made from
};

}  // namespace

std::string_view PlaceDescription(std::string_view text, std::string& pending) {
    if (text.size() <= FitWidth) return text;
    const std::size_t blank = platform::LastIndexOf(text.substr(0, SplitLimit), ' ');
    std::string_view piece, rest;
    if (blank != std::string_view::npos) {
        piece = text.substr(0, blank + 1);
        rest = text.substr(blank + 1);
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    } else {
        piece = text.substr(0, FitWidth);
        rest = text.substr(FitWidth);
    }
    if (!rest.empty()) {
        pending.append(rest);
        pending.push_back(' ');
    }
    return piece;
}

Status ConvertListFile(platform::TextReader& input, platform::TextWriter& output) {
    Converter converter(output);
    std::string_view line;
    while (!input.AtEnd()) {
        if (Status status = input.ReadLine(line); !status.ok()) return status;
        if (line.empty()) continue;
        Status status = line.find('|') != std::string_view::npos ? converter.Continuation(line)
                                                                 : converter.Entry(line);
        if (!status.ok()) return status;
    }
    return converter.Flush();
}

}  // namespace filelists
