// The binary style list converter. One Converter per list keeps the output line, built in
// place with its CR LF and written with one call, and two text buffers (the pending text and
// the text being wrapped) whose storage is reused for every line, so that a long list converts
// without an allocation or a copy of the line per output line.
#include "filelists/binary_list.h"

#include <algorithm>
#include <array>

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

// Blanks in front of the piece of a continuation line: columns 1 to 34.
constexpr std::size_t ContinuationIndent = 34;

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
        pending_.reserve(2 * BinaryLineWidth);
        text_.reserve(2 * BinaryLineWidth);
        line_[BinaryLineWidth] = '\r';
        line_[BinaryLineWidth + 1] = '\n';
    }

    // Writes the pending text first, then the entry line of `line`.
    Status Entry(std::string_view line) {
        if (Status status = Flush(); !status.ok()) return status;
        Blank();
        Put(Field(line, NameStart, NameWidth));
        used_ += 3;
        Put(Field(line, SizeStart, SizeWidth));
        used_ += 2;
        Put(Field(line, DateStart, DateWidth));
        used_ += 2;
        Put(PlaceDescription(TrimFiller(Field(line, DescriptionStart, DescriptionWidth)),
                             pending_));
        return WriteLine();
    }

    // Appends the text of a "|" line to what is pending and writes one line of it.
    Status Continuation(std::string_view line) {
        text_.assign(pending_);
        text_.append(Field(line, DescriptionStart, DescriptionWidth));
        pending_.clear();
        return WriteContinuation();
    }

    // Writes continuation lines until nothing is pending.
    Status Flush() {
        while (!pending_.empty()) {
            text_.swap(pending_);
            pending_.clear();
            if (Status status = WriteContinuation(); !status.ok()) return status;
        }
        return Status::Ok();
    }

  private:
    // Writes one continuation line with the piece of text_ that fits; the rest is pending.
    Status WriteContinuation() {
        Blank();
        used_ = ContinuationIndent;
        Put(PlaceDescription(TrimFiller(text_), pending_));
        return WriteLine();
    }

    // The output line is built in place: blanks up to its width, then its fields from the
    // left. Its fields never reach past the width (at most 75 characters).
    void Blank() {
        std::fill_n(line_.begin(), BinaryLineWidth, ' ');
        used_ = 0;
    }
    void Put(std::string_view text) {
        std::copy(text.begin(), text.end(), line_.begin() + static_cast<long>(used_));
        used_ += text.size();
    }

    // The line and its CR LF in one write: a failed line is retried whole, never doubled.
    Status WriteLine() { return output_.Write(std::string_view(line_.data(), line_.size())); }

    platform::TextWriter& output_;
    std::array<char, BinaryLineWidth + 2> line_{};
    std::size_t used_ = 0;
    std::string pending_;  // not yet written; when not empty it ends with one blank
    std::string text_;
};

}  // namespace

std::string_view PlaceDescription(std::string_view text, std::string& pending) {
    if (text.size() <= FitWidth) return text;
    const std::size_t blank = text.rfind(' ', std::min(text.size(), SplitLimit) - 1);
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
