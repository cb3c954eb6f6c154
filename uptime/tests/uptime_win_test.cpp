// The boot time query against the platform's own WMI service.
#include "../uptime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <objbase.h>
#include <wbemidl.h>

namespace {

std::uint64_t Ticks(const FILETIME& t)
{
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

TEST(QueryLastBootUpTime, GivesACimDatetimeTextAndClearsTheLastError)
{
    wchar_t text[BOOT_TIME_TEXT_LENGTH] = {};
    SetLastError(12345);
    ASSERT_TRUE(QueryLastBootUpTime(text));
    EXPECT_EQ(GetLastError(), 0u);
    // yyyymmddHHMMSS.uuuuuu and a signed offset of three digits.
    ASSERT_EQ(std::wcslen(text), 25u);
    for (int i = 0; i < 25; ++i) {
        if (i == 14)
            EXPECT_EQ(text[i], L'.');
        else if (i == 21)
            EXPECT_TRUE(text[i] == L'+' || text[i] == L'-') << i;
        else
            EXPECT_TRUE(std::iswdigit(text[i])) << i;
    }
}

TEST(GetBootTime, IsBeforeNowAndMatchesTheText)
{
    wchar_t text[BOOT_TIME_TEXT_LENGTH] = {};
    ASSERT_TRUE(QueryLastBootUpTime(text));
    FILETIME fromText = {};
    ASSERT_TRUE(CimDateTimeToFileTime(text, &fromText));

    FILETIME bootTime = {};
    SetLastError(12345);
    ASSERT_TRUE(GetBootTime(&bootTime));
    EXPECT_EQ(GetLastError(), 0u);
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    EXPECT_LE(Ticks(bootTime), Ticks(now));
    EXPECT_EQ(Ticks(bootTime), Ticks(fromText));
}

struct QueryFailureCase {
    const wchar_t* query;
    const wchar_t* property;
    DWORD error;
};

TEST(QueryPropertyText, FailsWithTheStepsReasonKeptAcrossTheCleanUp)
{
    const QueryFailureCase cases[] = {
        // Next succeeds without an object.
        {L"SELECT LastBootUpTime FROM Win32_OperatingSystem WHERE Caption = 'no such system'", L"LastBootUpTime",
         ERROR_NOT_FOUND},
        // A number, not a string.
        {L"SELECT OSType FROM Win32_OperatingSystem", L"OSType", ERROR_INVALID_DATA},
        // Failed COM steps: the HRESULT itself, which carries no Win32 code.
        {L"SELECT LastBootUpTime FROM Win32_OperatingSystem", L"NoSuchProperty",
         static_cast<DWORD>(WBEM_E_NOT_FOUND)},
        {L"THIS IS NOT WQL", L"Name", static_cast<DWORD>(WBEM_E_INVALID_QUERY)},
    };
    for (const QueryFailureCase& c : cases) {
        wchar_t text[BOOT_TIME_TEXT_LENGTH] = {};
        SetLastError(0);
        EXPECT_FALSE(QueryPropertyText(c.query, c.property, text));
        EXPECT_EQ(GetLastError(), c.error) << std::hex << GetLastError();
        EXPECT_EQ(text[0], L'\0');
    }
}

// An object whose Release overwrites the last-error value, as a real one may.
class ErrorSettingObject : public IUnknown {
public:
    explicit ErrorSettingObject(DWORD errorOnRelease) : errorOnRelease_(errorOnRelease) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ++releases;
        SetLastError(errorOnRelease_);
        return 1;
    }
    int releases = 0;

private:
    DWORD errorOnRelease_;
};

// A class id of this test's own, for a class object nobody asks for.
const CLSID TEST_CLASS = {0x6b1d2c4e, 0x8f3a, 0x4c71, {0x9a, 0x05, 0x2e, 0x61, 0xd4, 0x7b, 0x13, 0xc8}};

TEST(EndComWork, ReleasesEverythingAndKeepsTheFailingStepsError)
{
    ErrorSettingObject first(111), second(222), held(333), registered(444);
    IUnknown* const objects[] = {&first, nullptr, &second};
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = &held;  // VariantClear releases it
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // A class object the apartment holds: CoUninitialize itself releases it,
    // and so sets a last error of its own.
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(TEST_CLASS, &registered, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    const int releasesBefore = registered.releases;
    SetLastError(0);
    EndComWork(objects, 3, &value, ERROR_NOT_FOUND);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(second.releases, 1);
    EXPECT_EQ(held.releases, 1);
    EXPECT_GT(registered.releases, releasesBefore);
    EXPECT_EQ(value.vt, VT_EMPTY);

    // Nothing to release: COM is still ended and the error still set.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    SetLastError(0);
    EndComWork(nullptr, 0, nullptr, static_cast<DWORD>(RPC_E_TOO_LATE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_E_TOO_LATE));
    // The apartment is gone: a single-threaded one may begin.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
}

TEST(QueryLastBootUpTime, ReportsTheApartmentConflictOfCoInitializeEx)
{
    // This thread already lives in a single-threaded apartment, so the
    // query's multithreaded one is refused.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t text[BOOT_TIME_TEXT_LENGTH] = {};
    SetLastError(0);
    const BOOL succeeded = QueryLastBootUpTime(text);
    const DWORD error = GetLastError();
    CoUninitialize();
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(error, static_cast<DWORD>(RPC_E_CHANGED_MODE)) << std::hex << error;
}

}  // namespace
