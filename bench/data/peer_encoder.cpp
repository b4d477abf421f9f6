/*
 * Forks a child that runs an external archiver, and judges it by its exit status and by whether
 * the archive is there afterwards.
 */
#include "peer_encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace drelvan::bench {

bool RunPeerCreate(const std::string& program, const std::string& folder, const std::string& archive,
                   const std::string& method, const std::vector<std::string>& names) {
    std::vector<std::string> args = {program, "create", archive, "-m", method};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Without this, an archive left from an earlier run could satisfy the stat below.
    unlink(archive.c_str());
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        // From here on the child resolves relative paths against folder, while unlink and stat use
        // the caller's directory, so program and archive should be absolute.
        if (null < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the status 127 makes the parent return false.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    struct stat st {};
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && stat(archive.c_str(), &st) == 0;
}

}  // namespace drelvan::bench
