// Tests of the screen library's directory lists and paths: filters, sort orders, patterns,
// refusals, the working-directory text and the directory object.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zut/src/zutos_i.h"

namespace zut_directory_test {
namespace {

class ZutDirectoryList : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zut-directory-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Path = pattern;
        for (const char* name : {"a.txt", "B.TXT", "c.log"}) {
            std::ofstream(m_Path + "/" + name) << name;
        }
        std::filesystem::create_directory(m_Path + "/sub");
        char start[1024];
        ASSERT_NE(getcwd(start, sizeof(start)), nullptr);
        m_Start = start;
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(m_Start.c_str()), 0);
        std::filesystem::remove_all(m_Path);
    }
    std::vector<std::string> List(uint32_t Filter, uint32_t Sort, std::vector<const char*> Patterns)
    {
        Patterns.push_back(nullptr);
        ZUT_DIRECTORY_ENTRY* list = nullptr;
        const uint32_t count = ZutGetDirectoryList(m_Path.c_str(), &list, Filter, Sort, Patterns.data());
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            names.push_back(list[i].Name);
        }
        ZutFreeDirectoryList(list, count);
        return names;
    }
    std::string m_Path;
    std::string m_Start;
};

TEST_F(ZutDirectoryList, FiltersSortsAndMatchesPatterns)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(List(ZUT_FILTER_FILES_AND_BOTH, ZUT_SORT_PARENT_LAST_DIRECTORIES_FIRST, {"*.txt"}),
              (Names{".", "a.txt", "B.TXT", ".."}));
    EXPECT_EQ(List(ZUT_FILTER_FILES_AND_BOTH, ZUT_SORT_DIRECTORIES_FIRST, {"*.txt"}),
              (Names{".", "..", "a.txt", "B.TXT"}));
    EXPECT_EQ(List(ZUT_FILTER_FILES, ZUT_SORT_BY_NAME, {"!*.log"}), (Names{"a.txt", "B.TXT"}));
    EXPECT_EQ(List(ZUT_FILTER_FILES, ZUT_SORT_BY_NAME, {}), (Names{"a.txt", "B.TXT", "c.log"}));
    EXPECT_EQ(List(ZUT_FILTER_DIRECTORIES, ZUT_SORT_BY_NAME, {"s*"}), (Names{"sub"}));
    EXPECT_EQ(List(ZUT_FILTER_ALL, ZUT_SORT_DIRECTORIES_LAST, {"!."}), (Names{"a.txt", "B.TXT", "c.log", "..", "sub"}));
    EXPECT_EQ(List(ZUT_FILTER_FILES_AND_PARENT, ZUT_SORT_PARENT_LAST_DIRECTORIES_LAST, {"c*"}),
              (Names{"c.log", ".."}));
    EXPECT_EQ(List(ZUT_FILTER_FILES_AND_CURRENT, ZUT_SORT_BY_NAME, {"*.LOG"}), (Names{".", "c.log"}));
    // The first pattern that matches decides.
    EXPECT_EQ(List(ZUT_FILTER_FILES, ZUT_SORT_BY_NAME, {"*.log", "a*"}), (Names{"a.txt", "c.log"}));
}

TEST_F(ZutDirectoryList, RefusalsLeaveTheListUntouched)
{
    ZUT_DIRECTORY_ENTRY marker{};
    ZUT_DIRECTORY_ENTRY* list = &marker;
    const char* patterns[] = {"*.none", nullptr};
    EXPECT_EQ(ZutGetDirectoryList(m_Path.c_str(), &list, 0, 5, nullptr), 0u);
    EXPECT_EQ(ZutGetDirectoryList(m_Path.c_str(), &list, 6, 0, nullptr), 0u);
    EXPECT_EQ(ZutGetDirectoryList(m_Path.c_str(), &list, 2, 0, patterns), 0u);
    EXPECT_EQ(ZutGetDirectoryList((m_Path + "/missing").c_str(), &list, 0, 0, nullptr), 0u);
    EXPECT_EQ(ZutGetDirectoryList(nullptr, &list, 0, 0, nullptr), 0u);
    EXPECT_EQ(list, &marker);
}

TEST_F(ZutDirectoryList, DirectoryObjectTellsDirectoriesAndLinks)
{
    ASSERT_EQ(symlink("sub", (m_Path + "/link").c_str()), 0);
    ZUT_DIRECTORY* directory = ZutOpenDirectory((m_Path + "/").c_str());
    ASSERT_NE(directory, nullptr);
    std::map<std::string, uint32_t> types;
    while (ZutReadDirectory(directory) != nullptr) {
        types[directory->Current.Name] = directory->Current.Type;
    }
    EXPECT_EQ(types["sub"], ZUT_ENTRY_DIRECTORY);
    EXPECT_EQ(types["a.txt"], ZUT_ENTRY_FILE);
    EXPECT_EQ(types["link"], ZUT_ENTRY_FILE);  // a symbolic link is not followed
    EXPECT_EQ(types[".."], ZUT_ENTRY_DIRECTORY);
    EXPECT_EQ(ZutRewindDirectory(directory), 0);
    EXPECT_EQ(directory->Current.Name, nullptr);
    ASSERT_NE(ZutReadDirectory(directory), nullptr);
    EXPECT_EQ(ZutCloseDirectory(directory), 0);
    EXPECT_EQ(ZutOpenDirectory((m_Path + "/a.txt").c_str()), nullptr);
}

TEST_F(ZutDirectoryList, MadeDirectoryCanBeListedAndEnteredByItsOwner)
{
    const mode_t mask = umask(022);
    const std::string made = m_Path + "/made";
    EXPECT_EQ(ZutMakeDirectory(made.c_str()), 0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_EQ(ZutMakeDirectory(made.c_str()), 1);
}

TEST_F(ZutDirectoryList, WorkingDirectoryTextEndsInOneSlash)
{
    ASSERT_EQ(chdir(m_Path.c_str()), 0);
    EXPECT_EQ(std::string(ZutGetCurrentDirectory()), m_Path + "/");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(std::string(ZutGetCurrentDirectory()), "/");

    // A backslash at the end is cut, in the caller's text, before the change.
    std::string path = m_Path + "/sub\\";
    EXPECT_EQ(ZutChangeDirectory(path.data()), 0);
    EXPECT_EQ(std::string(path.c_str()), m_Path + "/sub");
    EXPECT_EQ(std::string(ZutGetCurrentDirectory()), m_Path + "/sub/");
    std::string missing = m_Path + "/none";
    EXPECT_EQ(ZutChangeDirectory(missing.data()), 1);
    EXPECT_EQ(ZutChangeDirectory(nullptr), 1);
}

TEST_F(ZutDirectoryList, WorkingDirectoryThatCannotBeReadIsRelative)
{
    const std::string gone = m_Path + "/gone";
    std::filesystem::create_directory(gone);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    std::filesystem::remove(gone);
    EXPECT_EQ(std::string(ZutGetCurrentDirectory()), "./");
}

}  // namespace
}  // namespace zut_directory_test
