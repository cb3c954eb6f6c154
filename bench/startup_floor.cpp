// The floor of a console program's start, for bench/startup.sh: a program
// with the load-time imports of the one it stands beside, built without the
// stack protector, that does nothing else; uptime's also makes its one WMI
// query (LastBootUpTime of Win32_OperatingSystem), the answer discarded.
// Never shipped. Which imports and whether to query is set at build time
// (bench/CMakeLists.txt): FLOOR_ADVAPI32, FLOOR_WMI (ole32 and oleaut32).
#include <windows.h>
#ifdef FLOOR_WMI
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
#endif

namespace {

#ifdef FLOOR_ADVAPI32
// Never called through: it keeps advapi32 among the imports.
void* volatile const advapi32Import = reinterpret_cast<void*>(&RegCloseKey);
#endif

#ifdef FLOOR_WMI
void QueryBootTime()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY)))
        return;
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_NONE, nullptr);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* enumerator = nullptr;
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    VARIANT value;
    VariantInit(&value);
    BSTR nameSpace = SysAllocString(L"root\\cimv2");
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT LastBootUpTime FROM Win32_OperatingSystem");
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                      nullptr, &enumerator)) &&
        SUCCEEDED(enumerator->Next(static_cast<long>(WBEM_INFINITE), 1, &object, &returned)) && returned == 1)
        object->Get(L"LastBootUpTime", 0, &value, nullptr, nullptr);
    VariantClear(&value);
    SysFreeString(query);
    SysFreeString(language);
    SysFreeString(nameSpace);
    IUnknown* const objects[] = {locator, services, object, enumerator};
    for (IUnknown* each : objects) {
        if (each != nullptr)
            each->Release();
    }
    CoUninitialize();
}
#endif

}  // namespace

int main()
{
#ifdef FLOOR_ADVAPI32
    if (advapi32Import == nullptr)
        return 1;
#endif
#ifdef FLOOR_WMI
    QueryBootTime();
#endif
    return 0;
}
