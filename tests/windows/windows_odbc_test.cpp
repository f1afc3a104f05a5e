// The data sources on Windows: FindOdbcDataSource's open registry key, and the driver
// manager's own list, which under Wine is this machine's unixODBC's (scripts/test-windows.sh
// names a SQLite data source of its own in MOLVEX_TEST_ODBC_DSN).

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "util/odbc_data_source.h"
#include "util/wide_text_win.h"

namespace molvex::util {
namespace {

constexpr const wchar_t* kSources = L"SOFTWARE\\ODBC\\ODBC.INI";

// A data source of the test's own in the registry, gone with it.
class RegistrySource {
public:
    RegistrySource(HKEY root, const std::wstring& name, const std::wstring& database) : root_(root), name_(name)
    {
        HKEY key = nullptr;
        created_ = RegCreateKeyExW(root, (std::wstring(kSources) + L"\\" + name).c_str(), 0, nullptr, 0, KEY_WRITE,
                                   nullptr, &key, nullptr) == ERROR_SUCCESS;
        if (created_) {
            RegSetValueExW(key, L"Database", 0, REG_SZ, reinterpret_cast<const BYTE*>(database.c_str()),
                           static_cast<DWORD>((database.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
    ~RegistrySource()
    {
        if (created_) {
            RegDeleteKeyW(root_, (std::wstring(kSources) + L"\\" + name_).c_str());
        }
    }
    RegistrySource(const RegistrySource&) = delete;
    RegistrySource& operator=(const RegistrySource&) = delete;
    bool Created() const { return created_; }

private:
    HKEY root_;
    std::wstring name_;
    bool created_ = false;
};

TEST(WindowsOdbc, FindOdbcDataSourceHandsBackTheOpenRegistryKey)
{
    const RegistrySource user(HKEY_CURRENT_USER, L"molvex_user_source", L"C:\\user.db");
    const RegistrySource both(HKEY_CURRENT_USER, L"molvex_both_source", L"C:\\user-both.db");
    const RegistrySource system(HKEY_LOCAL_MACHINE, L"molvex_both_source", L"C:\\system-both.db");
    ASSERT_TRUE(user.Created() && both.Created() && system.Created());

    OdbcDataSourceKey key = FindOdbcDataSource("MOLVEX_user_source");
    ASSERT_TRUE(key);
    EXPECT_EQ(key.Scope(), OdbcScope::User);
    ASSERT_NE(key.SystemHandle(), nullptr);
    EXPECT_EQ(key.Value("Database"), "C:\\user.db");
    EXPECT_EQ(key.Value("Missing"), "");
    // The key is the caller's to read from and to close.
    wchar_t value[64] = {};
    DWORD bytes = sizeof value;
    EXPECT_EQ(RegQueryValueExW(static_cast<HKEY>(key.SystemHandle()), L"Database", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(value), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), L"C:\\user.db");
    key.Close();
    EXPECT_FALSE(key);
    EXPECT_EQ(key.SystemHandle(), nullptr);
    EXPECT_EQ(key.Value("Database"), "");

    // The system's first, then the user's.
    const OdbcDataSourceKey first = FindOdbcDataSource("molvex_both_source");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Scope(), OdbcScope::System);
    EXPECT_EQ(first.Value("Database"), "C:\\system-both.db");

    EXPECT_FALSE(FindOdbcDataSource("molvex_no_such_source"));
    EXPECT_FALSE(FindOdbcDataSource(""));
}

// What the station checks before it sends: the data sources a connection reaches.
TEST(WindowsOdbc, TheDriverManagersDataSourcesAreReachable)
{
    EXPECT_FALSE(OdbcDataSourceReachable("molvex_no_such_source"));
    EXPECT_FALSE(OdbcDataSourceReachable(""));
    const std::string dsn = EnvironmentText("MOLVEX_TEST_ODBC_DSN");
    if (dsn.empty()) {
        GTEST_SKIP() << "MOLVEX_TEST_ODBC_DSN names no data source (scripts/test-windows.sh makes one)";
    }
    EXPECT_TRUE(OdbcDataSourceReachable(dsn));
    std::string upper = dsn;
    for (char& ch : upper) {
        ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    EXPECT_TRUE(OdbcDataSourceReachable(upper));
}

} // namespace
} // namespace molvex::util
