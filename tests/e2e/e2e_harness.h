// The end-to-end harness: runs the real vorn and vornsim binaries on a simulated host
// made in a temp folder, and gives back their exit code, standard output and error.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

namespace fs = std::filesystem;

// ExitCode stays -1 unless the child ended by itself: a binary killed by a signal yields -1, which
// no real exit code (0 to 255) can equal.
struct Result {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

inline std::string ReadAll(const fs::path& Path)
{
    std::ifstream stream(Path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vornsim-e2e-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // finished name is read back from it.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Scratch = pattern;
        // Host is only a path at this point. A derived fixture has vornsim create the host there
        // before it runs vorn.
        Host = Scratch / "host";
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(Scratch, ignored);
    }

    // Runs a binary with arguments in Scratch; the environment gets VORN_SIM_HOST=Host
    // and the extra NAME=VALUE pairs.
    Result Execute(const std::string& Binary, const std::vector<std::string>& Arguments,
                   const std::vector<std::pair<std::string, std::string>>& Environment = {})
    {
        const fs::path out = Scratch / "stdout";
        const fs::path err = Scratch / "stderr";
        const pid_t child = fork();
        if (child == 0) {
            setenv("VORN_SIM_HOST", Host.c_str(), 1);
            for (const auto& [name, value] : Environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            // Both streams go to files rather than pipes, so a child with much output cannot block
            // while the parent sits in waitpid. O_TRUNC makes each call start from empty files.
            const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(outFd, 1);
            dup2(errFd, 2);
            // Files the tool opens by relative name, such as vorn.log, therefore land in Scratch.
            if (chdir(Scratch.c_str()) != 0) {
                // _exit leaves without running the exit handlers and stdio flushes copied from the
                // test process. 126 marks a failed chdir, 127 a failed execv.
                _exit(126);
            }
            std::vector<char*> argv;
            // execv wants non-const pointers; the strings outlive the call, so their buffers can
            // be passed as they are. The null pushed last ends the list.
            argv.push_back(const_cast<char*>(Binary.c_str()));
            for (const std::string& argument : Arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(Binary.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Result result;
        // WEXITSTATUS has meaning only after a normal exit, hence the check first.
        result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.Out = ReadAll(out);
        result.Err = ReadAll(err);
        return result;
    }

    Result Vornsim(const std::vector<std::string>& Arguments)
    {
        return Execute(std::string(VORNSIM_BIN_DIR) + "/vornsim", Arguments);
    }
    Result Vorn(const std::vector<std::string>& Arguments,
                const std::vector<std::pair<std::string, std::string>>& Environment = {})
    {
        return Execute(std::string(VORN_BIN_DIR) + "/vorn", Arguments, Environment);
    }

    void ExpectVornsimError(const Result& Run, const std::string& Line)
    {
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_EQ(Run.Out, "");
        EXPECT_EQ(Run.Err, "vornsim: " + Line + "\n");
    }

    fs::path Scratch;
    fs::path Host;
};

}  // namespace e2e
