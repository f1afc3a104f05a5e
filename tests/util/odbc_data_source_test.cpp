// unixODBC reads the system data sources from odbc.ini in $ODBCSYSINI and the user's
// from $ODBCINI, so the tests point both at files of their own. It takes the system
// folder once per process, so that folder is shared by the tests and its odbc.ini
// rewritten by each.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "temp_folder.h"
#include "util/odbc_data_source.h"

namespace molvex::util {
namespace {

using testing::TempFolder;
using testing::WriteBytes;

class OdbcSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("ODBCSYSINI", SystemFolder().Path().c_str(), 1);
        ::setenv("ODBCINI", userIni_.c_str(), 1);
        WriteBytes(SystemFolder().File("odbcinst.ini"), "");
        std::filesystem::remove(SystemIni());
    }
    void TearDown() override { ::unsetenv("ODBCINI"); }

    static TempFolder& SystemFolder()
    {
        static TempFolder folder;
        return folder;
    }
    static std::string SystemIni() { return SystemFolder().File("odbc.ini"); }
    static void System(const std::string& text) { WriteBytes(SystemIni(), text); }
    void User(const std::string& text) { WriteBytes(userIni_, text); }

    TempFolder folder_;
    std::string userIni_ = folder_.File("user-odbc.ini");
};

TEST_F(OdbcSources, FoundInTheUserFile)
{
    System("[Other]\nDriver=x\n");
    User("[Bench]\nDriver=SQLite3\nDatabase=/tmp/bench.db\n");
    OdbcDataSourceKey key = FindOdbcDataSource("bench");
    ASSERT_TRUE(key);
    EXPECT_EQ(key.Scope(), OdbcScope::User);
    EXPECT_EQ(key.Name(), "Bench");
    EXPECT_EQ(key.Value("Database"), "/tmp/bench.db");
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.Value("Database"), "");
}

TEST_F(OdbcSources, FoundInTheSystemFileBeforeTheUsers)
{
    System("[ODBC]\nTrace=No\n\n[Line3]\nDriver=PostgreSQL\nServername=db.local\n");
    User("[Line3]\nDriver=SQLite3\n");
    const OdbcDataSourceKey key = FindOdbcDataSource("Line3");
    ASSERT_TRUE(key);
    EXPECT_EQ(key.Scope(), OdbcScope::System);
    EXPECT_EQ(key.Value("Servername"), "db.local");
    EXPECT_EQ(key.Value("Driver"), "PostgreSQL");
}

TEST_F(OdbcSources, NeitherFileHasIt)
{
    System("[A]\nDriver=x\n");
    User("[B]\nDriver=y\n");
    EXPECT_FALSE(FindOdbcDataSource("C"));
    EXPECT_FALSE(FindOdbcDataSource(""));
}

TEST_F(OdbcSources, NoFilesAtAll)
{
    EXPECT_FALSE(FindOdbcDataSource("Anything"));
}

} // namespace
} // namespace molvex::util
