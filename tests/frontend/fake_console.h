// A console for the front end's unit tests: output is collected in one string (a line
// end is "\n"), keys and reply lines come from queues. At the end of the keys a read
// gives Enter and at the end of the lines an empty line, as the platform does at the
// end of standard input. The rename reply is echoed like a console echoes it.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "frontend/front_end.h"

namespace drelvan::testing {

struct FakeConsole {
    std::string Output;
    std::deque<uint16_t> Keys;
    std::deque<std::string> Lines;
    std::set<std::string> ExistingFiles;
    int KeysRead = 0;
    int ExistenceChecks = 0;

    void Attach(FrontEnd& fe) {
        fe.Console.Write = [this](std::string_view text) { Output.append(text); };
        fe.Console.WriteLine = [this](std::string_view text) {
            Output.append(text);
            Output.push_back('\n');
        };
        fe.Console.ReadKey = [this]() -> uint16_t {
            ++KeysRead;
            if (Keys.empty()) return 13;
            uint16_t key = Keys.front();
            Keys.pop_front();
            return key;
        };
        fe.Console.ReadLine = [this](std::size_t capacity) {
            std::string line;
            if (!Lines.empty()) {
                line = Lines.front().substr(0, capacity);
                Lines.pop_front();
            }
            Output.append(line);
            Output.push_back('\n');
            return line;
        };
        fe.Console.FileExists = [this](std::string_view name) {
            ++ExistenceChecks;
            return ExistingFiles.count(std::string(name)) != 0;
        };
    }

    void TypeKeys(const std::string& keys) {
        for (unsigned char c : keys) Keys.push_back(c);
    }
};

// Splits captured output into its lines (the text between "\n"s, the last one
// included only when it is not empty).
inline std::vector<std::string> LinesOf(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\n') {
            lines.push_back(output.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < output.size()) lines.push_back(output.substr(start));
    return lines;
}

}  // namespace drelvan::testing
