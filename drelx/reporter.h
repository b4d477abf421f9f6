// Everything drelx says besides its data goes to standard error: one line each,
// naming the archive and the member it is about. -q drops the lines that only tell
// what was done, -qq the warnings too; errors are always said. A progress bar, drawn
// only when standard error is a terminal, is cleared before any line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drelx/member_decode.h"

namespace drelx {

class Reporter final : public ProgressListener {
public:
    Reporter(int quiet, bool errorTerminal) : quiet_(quiet), terminal_(errorTerminal) {}

    // Text as it may reach standard error: archive text and archive paths (a file
    // name in a collection may hold anything) pass the terminal filter when standard
    // error is a terminal.
    std::string Shown(std::string_view utf8) const;
    bool ErrorIsTerminal() const { return terminal_; }

    // "drelx: ARCHIVE: MEMBER: text"; member may be empty.
    void Info(std::string_view archive, std::string_view member, std::string_view text);
    void Warning(std::string_view archive, std::string_view member, std::string_view text);
    void Error(std::string_view archive, std::string_view member, std::string_view text);
    // A line without the archive (usage errors).
    void Plain(std::string_view text);

    // Asks a question on standard error, leaving the cursor after it.
    void Ask(std::string_view question);

    // The progress bar: work of total bytes starts; Produced tells of a member's
    // bytes; Done adds a finished member's bytes.
    void StartProgress(uint64_t total);
    void Produced(uint64_t bytes) override;
    void MemberDone(uint64_t bytes);
    void EndProgress();

private:
    void Line(std::string_view prefix, std::string_view archive, std::string_view member, std::string_view text);
    void ClearBar();
    void DrawBar(uint64_t done);
    static void WriteAll(std::string_view text);

    int quiet_;
    bool terminal_;
    bool barShown_ = false;
    bool barActive_ = false;
    uint64_t total_ = 0;
    uint64_t finished_ = 0;
    int lastPercent_ = -1;
};

// Bytes of work from which the progress bar is drawn.
inline constexpr uint64_t kProgressMinimum = 1u << 20;

}  // namespace drelx
