// Helpers of the tool's unit tests: standard output captured into a string, a scratch
// working directory and environment variables that are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

// Everything written to stdout (FILE and descriptor 1) while the object lives.
class VornStdoutCapture {
public:
    VornStdoutCapture()
    {
        fflush(stdout);
        m_File = tmpfile();
        m_Saved = dup(STDOUT_FILENO);
        dup2(fileno(m_File), STDOUT_FILENO);
    }
    ~VornStdoutCapture() { Finish(); }

    std::string Finish()
    {
        if (m_File != nullptr) {
            fflush(stdout);
            dup2(m_Saved, STDOUT_FILENO);
            close(m_Saved);
            rewind(m_File);
            char buffer[4096];
            size_t count = 0;
            while ((count = fread(buffer, 1, sizeof(buffer), m_File)) > 0) {
                m_Text.append(buffer, count);
            }
            fclose(m_File);
            m_File = nullptr;
        }
        return m_Text;
    }

private:
    FILE* m_File = nullptr;
    int m_Saved = -1;
    std::string m_Text;
};

// Sets (or unsets, for a null value) a variable and restores it on destruction.
class VornScopedEnv {
public:
    VornScopedEnv(const char* Name, const char* Value) : m_Name(Name)
    {
        if (const char* old = getenv(Name)) {
            m_Old = old;
        }
        if (Value != nullptr) {
            setenv(Name, Value, 1);
        } else {
            unsetenv(Name);
        }
    }
    ~VornScopedEnv()
    {
        if (m_Old) {
            setenv(m_Name.c_str(), m_Old->c_str(), 1);
        } else {
            unsetenv(m_Name.c_str());
        }
    }

private:
    std::string m_Name;
    std::optional<std::string> m_Old;
};

// A fresh directory made the working directory; the old one comes back afterwards.
class VornScratchDirectory {
public:
    VornScratchDirectory()
    {
        m_Old = std::filesystem::current_path();
        char pattern[] = "/tmp/vorn-test-XXXXXX";
        m_Path = mkdtemp(pattern);
        std::filesystem::current_path(m_Path);
    }
    ~VornScratchDirectory()
    {
        std::filesystem::current_path(m_Old);
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Old;
    std::filesystem::path m_Path;
};

inline std::string VornReadFile(const std::filesystem::path& Path)
{
    std::ifstream stream(Path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}
