/* A program's stack protector guard (its folder's stackguard.c, linked as
 * its library) in a probe built as the programs are, for test_stackguard.py:
 *
 *   stackguard_probe          "before B after A loaded L": the guard as the
 *                             first constructor saw it and as the entry point
 *                             sees it (hex), and which of the crypto API's
 *                             libraries are loaded (L, "none" when none is)
 *   stackguard_probe smash    overruns a guarded local array; writes nothing
 *   stackguard_probe child    runs "smash" as a child on this console and
 *                             prints "exit X", its exit code in hex
 *
 * The entry point is guarded itself (a local array): its check on the way
 * out would fail if the guard changed after the entry point had taken it. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

extern uintptr_t __stack_chk_guard;

static uintptr_t guardBefore;

/* Where each program restricts the library search: the first constructor. */
__attribute__((constructor(101))) static void First(void)
{
    guardBefore = __stack_chk_guard;
}

/* Read at run time, so that the compiler does not see the overrun coming. */
static volatile size_t overrunBytes = 64;

static __attribute__((noinline)) int Overrun(void)
{
    char buffer[8];
    memset(buffer, 'x', overrunBytes);
    return buffer[0];
}

static int RunSmashingChild(void)
{
    wchar_t command[MAX_PATH + 16];
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    swprintf(command, sizeof command / sizeof command[0], L"\"%ls\" smash", self);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child))
        return 2;
    DWORD code = 0;
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    printf("exit %lx\n", (unsigned long)code);
    return 0;
}

int main(int argc, char** argv)
{
    static const char* const crypto[] = {"bcrypt.dll", "crypt32.dll", "rsaenh.dll", "user32.dll", "gdi32.dll",
                                         "imm32.dll"};
    char loaded[128] = "";
    if (argc > 1 && strcmp(argv[1], "smash") == 0)
        return Overrun();
    if (argc > 1 && strcmp(argv[1], "child") == 0)
        return RunSmashingChild();
    for (size_t i = 0; i < sizeof crypto / sizeof crypto[0]; ++i) {
        if (GetModuleHandleA(crypto[i]) != NULL) {
            strcat(loaded, loaded[0] != '\0' ? "," : "");
            strcat(loaded, crypto[i]);
        }
    }
    printf("before %llx after %llx loaded %s\n", (unsigned long long)guardBefore,
           (unsigned long long)__stack_chk_guard, loaded[0] != '\0' ? loaded : "none");
    return 0;
}
