// The platform side of the boot time query: COM, WMI and the clean-up that
// keeps the reason for a failure in the last-error value.
#include "uptime.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

namespace {

// A BSTR owned for the length of one query.
class CBstr {
public:
    explicit CBstr(const wchar_t* text) : text_(SysAllocString(text)) {}
    ~CBstr() { SysFreeString(text_); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    BSTR get() const { return text_; }

private:
    BSTR text_;
};

void SetLastErrorFromHResult(HRESULT result)
{
    SetLastError(LastErrorFromHResult(result));
}

}  // namespace

BOOL InitializeCom()
{
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY);
    if (FAILED(result)) {
        SetLastErrorFromHResult(result);
        return FALSE;
    }
    result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(result)) {
        SetLastErrorFromHResult(result);
        const DWORD error = GetLastError();
        CoUninitialize();
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL QueryPropertyText(const wchar_t* query, const wchar_t* property, wchar_t* buffer)
{
    if (!InitializeCom())
        return FALSE;

    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* enumerator = nullptr;
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    VARIANT value;
    VariantInit(&value);
    BOOL succeeded = FALSE;
    DWORD error = ERROR_SUCCESS;
    {
        const CBstr nameSpace(L"root\\cimv2");
        const CBstr language(L"WQL");
        const CBstr queryText(query);
        HRESULT result = S_OK;
        if (nameSpace.get() == nullptr || language.get() == nullptr || queryText.get() == nullptr)
            result = E_OUTOFMEMORY;
        if (SUCCEEDED(result))
            result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(&locator));
        if (SUCCEEDED(result))
            result = locator->ConnectServer(nameSpace.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                            &services);
        if (SUCCEEDED(result))
            result = services->ExecQuery(language.get(), queryText.get(),
                                         WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                         &enumerator);
        if (SUCCEEDED(result))
            result = enumerator->Next(static_cast<long>(WBEM_INFINITE), 1, &object, &returned);
        if (FAILED(result)) {
            SetLastErrorFromHResult(result);
        } else if (returned == 0 || object == nullptr) {
            // Next succeeds with no object once the query has none left.
            SetLastError(ERROR_NOT_FOUND);
        } else {
            result = object->Get(property, 0, &value, nullptr, nullptr);
            if (FAILED(result)) {
                SetLastErrorFromHResult(result);
            } else if (value.vt == VT_BSTR) {
                CopyBootTimeText(buffer, BOOT_TIME_TEXT_LENGTH, value.bstrVal, SysStringLen(value.bstrVal));
                SetLastError(ERROR_SUCCESS);
                succeeded = TRUE;
            } else {
                SetLastError(ERROR_INVALID_DATA);
            }
        }
        error = GetLastError();  // before anything is freed or released
    }

    if (locator != nullptr)
        locator->Release();
    if (services != nullptr)
        services->Release();
    if (object != nullptr)
        object->Release();
    if (enumerator != nullptr)
        enumerator->Release();
    VariantClear(&value);
    CoUninitialize();
    SetLastError(error);
    return succeeded;
}

BOOL QueryLastBootUpTime(wchar_t* buffer)
{
    return QueryPropertyText(L"SELECT LastBootUpTime FROM Win32_OperatingSystem", L"LastBootUpTime", buffer);
}

BOOL GetBootTime(FILETIME* bootTime)
{
    wchar_t text[BOOT_TIME_TEXT_LENGTH] = {};
    if (!QueryLastBootUpTime(text))
        return FALSE;
    return CimDateTimeToFileTime(text, bootTime);
}

BOOL FileTimeToCalendars(const FILETIME& utcTime, SYSTEMTIME* utcCalendar, SYSTEMTIME* localCalendar)
{
    return FileTimeToSystemTime(&utcTime, utcCalendar) &&
           SystemTimeToTzSpecificLocalTime(nullptr, utcCalendar, localCalendar);
}
