/* The stack protector's guard value and its failure handler, in place of
 * GCC's libssp, whose set-up draws the value through the crypto API and so
 * loads bcrypt, crypt32, rsaenh, user32, gdi32 and imm32: a third of a console
 * program's start. A library of its own (CMakeLists.txt), so that the linker
 * takes it exactly when a guarded function refers to the guard.
 *
 * The value comes from advapi32's RtlGenRandom (SystemFunction036), looked
 * up by name in the constructor that runs right after the one restricting
 * the library search to System32 (priority 101): Windows forwards that
 * export to another library, which a load-time import would have the loader
 * look for beside the program. advapi32 itself is a load-time import (a
 * known DLL, always System32's): the seeding loads nothing of its own.
 *
 * Neither function here may be guarded: the seeding changes the value that a
 * guarded caller's check would compare with. Nothing guarded runs before it:
 * the runtime's start-up is built without the protector, and the program's
 * own constructors come after these two. */
#include <stdint.h>
#include <windows.h>

#define UNGUARDED __attribute__((no_stack_protector))

/* The value until the seeding: never read by a guarded function. */
uintptr_t __stack_chk_guard = (uintptr_t)0x2B992DDFA232ull;

/* Keeps advapi32 among the load-time imports of a program that calls
 * nothing else of it; never called through. */
static void *volatile const advapi32Import = (void *)&RegCloseKey;

UNGUARDED __attribute__((constructor(102))) static void SeedStackGuard(void)
{
    typedef BOOLEAN(WINAPI * GenRandomFunction)(PVOID, ULONG);
    const HMODULE advapi32 = advapi32Import != NULL ? GetModuleHandleW(L"advapi32.dll") : NULL;
    const FARPROC found = advapi32 != NULL ? GetProcAddress(advapi32, "SystemFunction036") : NULL;
    const GenRandomFunction genRandom = (GenRandomFunction)(void (*)(void))found;
    /* Straight into the guard: no local buffer, whose address would make
     * this function one that the protector guards. */
    if (genRandom != NULL)
        genRandom(&__stack_chk_guard, sizeof __stack_chk_guard);
}

/* A smashed stack: the process ends at once, as __fastfail ends it, with
 * nothing written and no handler run. */
UNGUARDED __attribute__((noreturn)) void __stack_chk_fail(void)
{
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    for (;;) {
    }
}
