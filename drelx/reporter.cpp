/*
 * Writes messages, questions and a progress bar to standard error. Messages and questions clear
 * the bar first, so they never land on the same line as it. For the bar, StartProgress sets the
 * total, Produced draws, MemberDone moves the base on to the next member, and EndProgress removes
 * it.
 */
#include "drelx/reporter.h"

#include <unistd.h>

#include <cerrno>

#include "support/host_text.h"

namespace drelx {

std::string Reporter::Shown(std::string_view utf8) const {
    return drelvan::NameForConsole(utf8, drelvan::TextForm::Utf8, {drelvan::HostCharset::Utf8, terminal_});
}

void Reporter::WriteAll(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A message that cannot be written is dropped, as there is nowhere left to report it.
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void Reporter::Line(std::string_view prefix, std::string_view archive, std::string_view member, std::string_view text) {
    ClearBar();
    // The whole line is built first, so that it normally goes out in a single write.
    std::string line = "drelx: ";
    if (!archive.empty()) line += Shown(archive) + ": ";
    if (!member.empty()) line += Shown(member) + ": ";
    line += prefix;
    line += text;
    line += '\n';
    WriteAll(line);
}

void Reporter::Info(std::string_view archive, std::string_view member, std::string_view text) {
    if (quiet_ == 0) Line("", archive, member, text);
}

void Reporter::Warning(std::string_view archive, std::string_view member, std::string_view text) {
    if (quiet_ < 2) Line("warning: ", archive, member, text);
}

void Reporter::Error(std::string_view archive, std::string_view member, std::string_view text) {
    Line("error: ", archive, member, text);
}

void Reporter::Plain(std::string_view text) {
    ClearBar();
    WriteAll("drelx: " + std::string(text) + "\n");
}

void Reporter::Ask(std::string_view question) {
    ClearBar();
    WriteAll(question);
}

void Reporter::StartProgress(uint64_t total) {
    total_ = total;
    finished_ = 0;
    lastPercent_ = -1;
    barActive_ = terminal_ && quiet_ == 0 && total >= kProgressMinimum;
}

void Reporter::Produced(uint64_t bytes) {
    // bytes is the current member's count so far, not an increment, since it is added to the
    // finished members each time.
    if (barActive_) DrawBar(finished_ + bytes);
}

void Reporter::MemberDone(uint64_t bytes) { finished_ += bytes; }

void Reporter::EndProgress() {
    ClearBar();
    barActive_ = false;
}

void Reporter::DrawBar(uint64_t done) {
    // Keeps percent at 100 or below; otherwise kWidth - filled would turn negative and become a
    // huge size in the cast.
    if (done > total_) done = total_;
    const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
    // Skips the write when the picture would not change. At 37 percent, 37 * 40 / 100 gives 14
    // marks.
    if (percent == lastPercent_ && barShown_) return;
    lastPercent_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::string bar = "\r[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), ' ');
    bar += "] ";
    bar += std::to_string(percent);
    bar += "%";
    WriteAll(bar);
    barShown_ = true;
}

void Reporter::ClearBar() {
    if (!barShown_) return;
    // The longest bar takes 47 columns: 40 marks, two brackets, a space and `100%`. So 48 blanks
    // cover it.
    WriteAll("\r" + std::string(48, ' ') + "\r");
    barShown_ = false;
    lastPercent_ = -1;
}

}  // namespace drelx
