// The exit statuses of drelx, the codes that scripts written for the Unix unzip
// command already test, and how the statuses of several archives combine.
#pragma once

#include <cstdint>

namespace drelx {

enum class ExitStatus : uint8_t {
    Ok = 0,            // every selected member fine (also when the user chose to skip)
    Warning = 1,       // files skipped without anyone to ask, offsets corrected, ...
    Damaged = 2,       // a damaged archive or a member with bad data
    NotFound = 9,      // no archive, or nothing in it that looks like one
    Usage = 10,        // the command line cannot be used
    NoMatch = 11,      // a member pattern matched nothing
    DiskFull = 50,     // a write found no room
    Interrupted = 80,  // Ctrl-C (SIGINT or SIGTERM)
    Unsupported = 81,  // a member skipped for its method or its encryption
};

// How bad a status is: 80, 50, 2, 81, 11, 9, 1, 0, worst first.
constexpr int Severity(ExitStatus status) {
    switch (status) {
        case ExitStatus::Interrupted: return 8;
        case ExitStatus::DiskFull: return 7;
        case ExitStatus::Damaged: return 6;
        case ExitStatus::Unsupported: return 5;
        case ExitStatus::NoMatch: return 4;
        case ExitStatus::NotFound: return 3;
        case ExitStatus::Warning: return 2;
        case ExitStatus::Usage: return 1;  // never combined: a usage error ends the run first
        case ExitStatus::Ok: return 0;
    }
    return 0;
}

// The worse of two statuses.
constexpr ExitStatus Worst(ExitStatus a, ExitStatus b) { return Severity(b) > Severity(a) ? b : a; }

// Keeps the worst status seen.
class StatusKeeper {
public:
    void Note(ExitStatus status) { status_ = Worst(status_, status); }
    ExitStatus Status() const { return status_; }

private:
    ExitStatus status_ = ExitStatus::Ok;
};

}  // namespace drelx
