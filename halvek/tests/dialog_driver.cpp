// Test-only driver of the real Halvek.exe in its window: starts it, finds its
// dialog, runs a script of steps and prints one line per step, "STEP => RESULT".
//
//   dialog_driver [--fresh] HALVEK.exe STEP...
//   dialog_driver [--fresh] HALVEK.exe -      the steps one a line from standard
//                                             input, each answered before the next
//                                             is read (so that the caller can act
//                                             between them)
//
// A STEP of @FILE runs the lines of FILE as steps. --fresh deletes the
// program's settings key first. Arguments, step files and input are UTF-8,
// taken from the wide command line. The steps:
//
//   set ID [TEXT]        WM_SETTEXT on a control (an edit box or a path static)
//   scale N              clicks the Nth scale radio button (0 for Bytes)
//   click ID             posts BM_CLICK (the dialog may open a modal box)
//   box [MS]             waits for a message box of the program, prints
//                        "CAPTION | TEXT | BUTTONS" and presses OK
//   waitbox [MS]         the same, but leaves the box open
//   boxinfo [MS]         waits for a message box and leaves it open; prints
//                        its owner and the dialog's state while it is up:
//                        "owner=dialog|none|other dialog=on|off"
//   nobox MS             no message box appears within MS ms
//   ready [MS]           waits for Ready: Go! enabled, Stop disabled, no box
//   enabled              "ID=on|off" for every control, in tab order
//   checked              the checked scale radio buttons ("none" for none)
//   focus                the control with the focus and an edit's selection
//   default              the push buttons that show as the default button
//   text ID              a control's text
//   caption              the dialog's caption
//   waitcaption SUB MS   waits until the caption holds SUB
//   rect                 the dialog's screen rectangle: "X Y WIDTH HEIGHT"
//   sleep MS
//   key ESC              Escape, as the keyboard gives it to the dialog
//   realclick ID         a real left click in the middle of a control: input
//                        through the system's input queue, as a mouse gives it,
//                        once the dialog is enabled and no other dialog is left
//   realkey KEY          a real key press and release (SPACE, ESC, ENTER or a
//                        virtual-key number), to whatever has the focus
//   stopped MS           waits for the controls of Ready (Go! on, Stop off; a
//                        box may be up) and answers ok unless the controls of
//                        a copy were still seen more than MS ms after the last
//                        real input reached the program's queue
//   changes N MS         waits until the progress texts (1014, 1015) have
//                        changed N times, MS ms at most
//   close                WM_CLOSE to the dialog
//   post MSG WPARAM LPARAM  posts a message to the dialog (numbers in C
//                        notation, 0x8000 for example)
//   foreground           shows a small window of the driver's own and makes
//                        it the foreground window: "ok" once the system has
//                        it in front and the program has no active window
//   reg [NAME]           a stored setting ("REG_DWORD N", "REG_SZ TEXT",
//                        "missing"), a string read as UTF-16; without NAME
//                        the names stored
//   regansi NAME         a stored string as an earlier version's ANSI profile
//                        read gets it: its bytes in the code page
//   filedialog NAME      waits for the program's file dialog, and once its file
//                        name box has the focus, puts NAME into it and presses OK
//   filedialog cancel    the same, but presses Cancel
//   filename [MS]        waits for the program's file dialog and, once its file
//                        name box has the focus, prints the dialog's caption and
//                        the box's text: "CAPTION | TEXT"
//   fileclosed [MS]      waits until the program's file dialog has gone (no
//                        dialog but the main one left, shown or not)
//   exit                 clicks Exit, waits for the end, prints the exit code
//   waitend              waits for the end (no click), prints the exit code
//
// Texts are printed with \\, \n, \r, \t and \xNN escapes, and any character
// past ASCII as \uXXXX or (past U+FFFF) \UXXXXXXXX, so that the output is ASCII. A step that times
// out or fails prints "STEP => FAILED: why" and ends the script; a program
// still running at the end is terminated ("end => terminated"). Every wait
// has a time-out, so the driver never hangs, and handles the messages of the
// driver's own window meanwhile. A wait for something to happen is a deadline,
// not an expectation: it ends as soon as what it waits for holds, so it is
// long enough for a machine busy with other work. Only a time the program
// itself is held to (stopped) is measured, and then from what the driver has
// seen, so that a driver that runs late cannot make it longer.
#include <windows.h>
#include <shellapi.h>

#include "resource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char SETTINGS_ROOT[] = "Software\\Local AppWizard-Generated Applications\\";
const DWORD DEFAULT_WAIT_MS = 60000;
const DWORD START_WAIT_MS = 120000;   // a Wine process and its first window, on a busy machine
const DWORD POLL_MS = 20;
const UINT SEND_TIMEOUT_MS = 30000;
const int FILE_NAME_BOX = 0x47c;   // cmb13 of the common file dialogs

// Every control of the dialog's template that has an ID, in tab order.
const int CONTROL_IDS[] = {IDC_INPUT, IDC_INFILE, IDC_OUTPUT, IDC_OUTFILE, IDC_BYTES, IDC_KBYTES, IDC_MBYTES,
                           IDC_GBYTES, IDC_BS, IDC_SKIP, IDC_SEEK, IDC_COUNT, IDC_BLOCKS, IDC_PERCENT,
                           IDC_PROGRESS, IDC_GO, IDC_STOP, IDCANCEL, IDC_INSTRUCTIONS};

struct Target {
    PROCESS_INFORMATION process{};
    HWND dialog = nullptr;
    std::string appName;   // the executable's name without folder and extension
};

Target g_target;
HDESK g_desktop = nullptr;         // the driver's own desktop, the program's too
ULONGLONG g_inputQueuedTick = 0;   // when the last real input was in the system's queue

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
        return L"";
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return "";
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

std::string EscapeUnit(unsigned long c)
{
    switch (c) {
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
    }
    char text[16];
    if (c < 0x20 || c == 0x7F)
        std::snprintf(text, sizeof text, "\\x%02lx", c);
    else if (c < 0x7F)
        return std::string(1, static_cast<char>(c));
    else if (c <= 0xFFFF)
        std::snprintf(text, sizeof text, "\\u%04lx", c);
    else
        std::snprintf(text, sizeof text, "\\U%08lx", c);
    return text;
}

// A UTF-8 text, one escape per character (a surrogate pair is one).
std::string Escape(const std::string& text)
{
    const std::wstring wide = Widen(text);
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        unsigned long c = static_cast<unsigned short>(wide[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(wide[++i]) - 0xDC00);
        out += EscapeUnit(c);
    }
    return out;
}

// Bytes as they are, each past ASCII as \xNN.
std::string EscapeBytes(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string ClassOf(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The text the system keeps for a window (no message sent), in UTF-8; an
// edit box's own text through WM_GETTEXT. Both read wide.
std::string WindowText(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, sizeof text / sizeof text[0]);
    return Utf8(text);
}

std::string ControlText(HWND control)
{
    std::vector<wchar_t> text(65536, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_NORMAL, SEND_TIMEOUT_MS, &copied))
        return "";
    return Utf8(text.data());
}

bool OwnedByTarget(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid == g_target.process.dwProcessId;
}

enum class Wanted { MainDialog, MessageBox, OtherDialog };

struct Search {
    HWND found = nullptr;
    Wanted wanted = Wanted::MainDialog;
};

// A message box: a dialog of the program's beside the main one, with a text
// and buttons only (a file dialog has lists and boxes too).
bool IsMessageBox(HWND window)
{
    bool hasText = false;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string kind = ClassOf(child);
        if (kind != "Static" && kind != "Button")
            return false;
        if (kind == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON &&
            !WindowText(child).empty())
            hasText = true;
    }
    return hasText;
}

BOOL CALLBACK FindWindowProc(HWND window, LPARAM param)
{
    Search& search = *reinterpret_cast<Search*>(param);
    if (!OwnedByTarget(window) || !IsWindowVisible(window) || ClassOf(window) != "#32770")
        return TRUE;
    bool match;
    switch (search.wanted) {
    case Wanted::MainDialog: match = WindowText(window).compare(0, 6, "Halvek") == 0; break;
    case Wanted::MessageBox: match = window != g_target.dialog && IsMessageBox(window); break;
    default: match = window != g_target.dialog; break;
    }
    if (!match)
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND FindTargetWindow(Wanted wanted)
{
    Search search;
    search.wanted = wanted;
    EnumWindows(FindWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Whether the program has a dialog or message box besides its main dialog,
// shown or not: a file dialog on its way out is hidden before it is gone.
BOOL CALLBACK FindOtherDialogProc(HWND window, LPARAM param)
{
    if (window == g_target.dialog || !OwnedByTarget(window) || ClassOf(window) != "#32770")
        return TRUE;
    *reinterpret_cast<bool*>(param) = true;
    return FALSE;
}

bool AnyOtherDialog()
{
    bool any = false;
    EnumWindows(FindOtherDialogProc, reinterpret_cast<LPARAM>(&any));
    return any;
}

HWND FindMessageBox()
{
    return FindTargetWindow(Wanted::MessageBox);
}

bool ProcessEnded()
{
    return WaitForSingleObject(g_target.process.hProcess, 0) == WAIT_OBJECT_0;
}

// Waits up to ms, handling the messages of the driver's own window meanwhile
// (a window that never answers would hold up whoever sends to it).
void PumpFor(DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const DWORD passed = GetTickCount() - start;
        if (passed >= ms)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - passed, QS_ALLINPUT);
    }
}

// Polls test() until it holds or ms have passed.
template <typename Test>
bool WaitFor(DWORD ms, Test test)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (test())
            return true;
        if (GetTickCount() - start >= ms)
            return false;
        PumpFor(POLL_MS);
    }
}

// Returns once the dialog's thread has handled everything sent to it so far.
void SyncWithDialog()
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(g_target.dialog, WM_NULL, 0, 0, SMTO_NORMAL, SEND_TIMEOUT_MS, &ignored);
}

HWND Control(int id)
{
    return GetDlgItem(g_target.dialog, id);
}

// "CAPTION | TEXT | BUTTON..." of a message box.
std::string DescribeBox(HWND box)
{
    std::string text, buttons;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string kind = ClassOf(child);
        if (kind == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON && text.empty())
            text = WindowText(child);
        else if (kind == "Button" && IsWindowVisible(child))
            buttons += (buttons.empty() ? "" : " ") + WindowText(child);
    }
    return Escape(WindowText(box)) + " | " + Escape(text) + " | " + Escape(buttons);
}

// Presses OK and waits for the box to go.
bool DismissBox(HWND box)
{
    HWND ok = GetDlgItem(box, IDOK);
    if (ok != nullptr)
        PostMessageA(ok, BM_CLICK, 0, 0);
    else
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return WaitFor(DEFAULT_WAIT_MS, [box] { return !IsWindow(box); });
}

// The owner of a message box, and whether the dialog is enabled while it is up.
std::string DescribeBoxOwnership(HWND box)
{
    const HWND owner = GetWindow(box, GW_OWNER);
    std::string result = "owner=";
    result += owner == g_target.dialog ? "dialog" : owner == nullptr ? "none" : "other";
    result += IsWindowEnabled(g_target.dialog) ? " dialog=on" : " dialog=off";
    return result;
}

// A small window of the driver's own, made once; shown in front of the program.
HWND DriverWindow()
{
    static HWND window = nullptr;
    if (window != nullptr)
        return window;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "HalvekDriverWindow";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, windowClass.lpszClassName, "dialog_driver", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                             0, 0, 160, 80, nullptr, nullptr, windowClass.hInstance, nullptr);
    return window;
}

// The program's active window (on its dialog's thread), or none.
HWND TargetActiveWindow()
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(g_target.process.dwThreadId, &info))
        return nullptr;
    return info.hwndActive;
}

std::wstring RegistryKeyPath()
{
    return Widen(SETTINGS_ROOT + g_target.appName);
}

// A string value as an earlier version's profile read got it: RegQueryValueExA,
// which hands the text over in the ANSI code page.
std::string ReadSettingAnsi(const std::string& name)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (RegistryKeyPath() + L"\\Settings").c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return "missing";
    std::vector<BYTE> data(65536);
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    std::string result;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        result = "missing";
    else if (type != REG_SZ)
        result = "type " + std::to_string(type);
    else
        result = "REG_SZ " + EscapeBytes(std::string(reinterpret_cast<const char*>(data.data()),
                                                     strnlen(reinterpret_cast<const char*>(data.data()), size)));
    RegCloseKey(key);
    return result;
}

std::string ReadSetting(const std::string& name)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (RegistryKeyPath() + L"\\Settings").c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return "missing";
    std::string result;
    if (name.empty()) {
        char valueName[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = sizeof valueName;
            if (RegEnumValueA(key, i, valueName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            result += (result.empty() ? "" : " ") + std::string(valueName);
        }
        if (result.empty())
            result = "none";
    } else {
        std::vector<BYTE> data(65536);
        DWORD type = 0, size = static_cast<DWORD>(data.size());
        if (RegQueryValueExW(key, Widen(name).c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            result = "missing";
        } else if (type == REG_DWORD && size == 4) {
            DWORD value;
            std::memcpy(&value, data.data(), 4);
            result = "REG_DWORD " + std::to_string(value);
        } else if (type == REG_SZ) {
            const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
            result = "REG_SZ " + Escape(Utf8(std::wstring(text, wcsnlen(text, size / sizeof(wchar_t)))));
        } else {
            result = "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";
        }
    }
    RegCloseKey(key);
    return result;
}

// The executable's file name without folder and extension, as the program names its settings key.
std::string AppNameOf(const std::string& exe)
{
    const std::string::size_type slash = exe.find_last_of("\\/");
    std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
    const std::string::size_type dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool StartTarget(const std::string& exe, std::string& why)
{
    // A desktop of our own, so that the program's windows go to the display
    // the driver was started with, whatever desktop Wine's other programs use.
    std::string desktop = "halvek-driver-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount());
    g_desktop = CreateDesktopA(desktop.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (g_desktop == nullptr || !SetThreadDesktop(g_desktop)) {
        why = "no desktop of our own, error " + std::to_string(GetLastError());
        return false;
    }

    const std::wstring program = Widen(exe);
    std::wstring commandLine = L"\"" + program + L"\"";
    std::wstring desktopName = Widen(desktop);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = &desktopName[0];
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &g_target.process)) {
        why = "CreateProcess failed, error " + std::to_string(GetLastError());
        return false;
    }
    const bool shown = WaitFor(START_WAIT_MS, [] {
        g_target.dialog = FindTargetWindow(Wanted::MainDialog);
        return g_target.dialog != nullptr || ProcessEnded();
    });
    if (!shown || g_target.dialog == nullptr) {
        DWORD code = 0;
        GetExitCodeProcess(g_target.process.hProcess, &code);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
        // Wine closes a desktop it takes for unused (its name goes first): then
        // the program found no desktop to make its dialog on.
        HDESK still = OpenDesktopA(desktop.c_str(), 0, FALSE, DESKTOP_READOBJECTS);
        const std::string ours = still != nullptr ? "ours still open" : "ours gone, error " +
                                                                            std::to_string(GetLastError());
        if (still != nullptr)
            CloseDesktop(still);
        why = ProcessEnded() ? "the program ended without a dialog, exit code " + std::string(hex) + ", desktop " + ours
                             : "no dialog within " + std::to_string(START_WAIT_MS / 1000) + " s";
        return false;
    }
    SyncWithDialog();
    return true;
}

struct Step {
    std::string verb;
    std::string rest;   // everything after the verb and one blank
};

Step Parse(const std::string& line)
{
    Step step;
    const std::string::size_type blank = line.find(' ');
    step.verb = line.substr(0, blank);
    if (blank != std::string::npos)
        step.rest = line.substr(blank + 1);
    return step;
}

DWORD Milliseconds(const std::string& text, DWORD fallback)
{
    return text.empty() ? fallback : static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

// Sends real input through the system's input queue; false when the system
// took fewer events than given. Once SendInput returns, the events wait in
// the queue, where the program can see them: its times count from then on,
// not from the call, which a busy server may hold up. Only the input desktop
// receives input, and a caller on another desktop is refused (Wine 10: error
// 5; Wine 8 does not check): ours, where the program runs, is made the input
// desktop for the call, and the one that was (the prefix's Default desktop,
// which the other runs beside this one use) is made it again after, so that
// no desktop that ends with this driver is left as the input desktop.
// Drivers run side by side in one prefix, and there is one input desktop: a
// named mutex makes the switch, the input and the switch back one step that
// no other driver's switch can come between.
bool SendEvents(std::vector<INPUT> events, std::string& why)
{
    struct InputDesktopTurn {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, L"halvek-dialog-driver-input-desktop");
        // An abandoned mutex is a driver that ended inside its turn: ours now.
        DWORD waited = mutex != nullptr ? WaitForSingleObject(mutex, 120000) : WAIT_FAILED;
        bool held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        ~InputDesktopTurn()
        {
            if (held)
                ReleaseMutex(mutex);
            if (mutex != nullptr)
                CloseHandle(mutex);
        }
    } turn;
    if (!turn.held) {
        why = "FAILED: no turn at the input desktop, error " + std::to_string(GetLastError());
        return false;
    }
    const HDESK previous = OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP);
    // Under Wine 10 another driver's desktop, where a program was starting,
    // became the input desktop now and then between our switch and our input,
    // or in the middle of one call ("1 of 2 events"), and the input was
    // refused (error 5). Each event is queued or refused whole, so what was
    // refused is sent again after a fresh switch, the rest only, for up to
    // two seconds.
    std::size_t sent = 0;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 100 && sent < events.size(); ++attempt) {
        if (attempt != 0)
            Sleep(20);
        if (!SwitchDesktop(g_desktop)) {
            why = "FAILED: SwitchDesktop error " + std::to_string(GetLastError());
            if (previous != nullptr)
                CloseDesktop(previous);
            return false;
        }
        sent += SendInput(static_cast<UINT>(events.size() - sent), events.data() + sent, sizeof(INPUT));
        error = GetLastError();
        if (sent < events.size() && error != ERROR_ACCESS_DENIED)
            break;
    }
    g_inputQueuedTick = GetTickCount64();
    if (previous != nullptr) {
        SwitchDesktop(previous);
        CloseDesktop(previous);
    }
    SetLastError(error);
    if (sent != events.size()) {
        why = "FAILED: SendInput took " + std::to_string(sent) + " of " + std::to_string(events.size()) +
              " events, error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

INPUT MouseEvent(DWORD flags, LONG x = 0, LONG y = 0)
{
    INPUT event{};
    event.type = INPUT_MOUSE;
    event.mi.dx = x;
    event.mi.dy = y;
    event.mi.dwFlags = flags;
    return event;
}

INPUT KeyEvent(WORD key, bool release)
{
    INPUT event{};
    event.type = INPUT_KEYBOARD;
    event.ki.wVk = key;
    event.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    event.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    return event;
}

// A move to the middle of the control and, once the pointer is there and the
// dialog has caught up, the left button down and up. (Sent in one call with
// the move, the press was now and then lost under Wine.)
bool RealClick(HWND control, std::string& why)
{
    RECT rect;
    if (control == nullptr || !GetWindowRect(control, &rect)) {
        why = "FAILED: no such control";
        return false;
    }
    // Absolute coordinates run from 0 to 65535 over the screen; the middle
    // of pixel x is (x + 0.5) * 65536 / width.
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    const LONG x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
    const LONG dx = static_cast<LONG>((2LL * x + 1) * 65536 / (2LL * width));
    const LONG dy = static_cast<LONG>((2LL * y + 1) * 65536 / (2LL * height));
    if (!SendEvents({MouseEvent(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, dx, dy)}, why))
        return false;
    const bool there = WaitFor(DEFAULT_WAIT_MS, [x, y] {
        POINT cursor;
        return GetCursorPos(&cursor) && cursor.x == x && cursor.y == y;
    });
    if (!there) {
        why = "FAILED: the pointer did not reach the control";
        return false;
    }
    SyncWithDialog();
    return SendEvents({MouseEvent(MOUSEEVENTF_LEFTDOWN), MouseEvent(MOUSEEVENTF_LEFTUP)}, why);
}

WORD VirtualKey(const std::string& name)
{
    if (name == "SPACE")
        return VK_SPACE;
    if (name == "ESC")
        return VK_ESCAPE;
    if (name == "ENTER")
        return VK_RETURN;
    return static_cast<WORD>(std::strtoul(name.c_str(), nullptr, 0));
}

bool ControlsReady()
{
    return IsWindowEnabled(Control(IDC_GO)) && !IsWindowEnabled(Control(IDC_STOP));
}

// The progress texts, as the system keeps them (no message to the dialog).
std::string ProgressTexts()
{
    return WindowText(Control(IDC_BLOCKS)) + "|" + WindowText(Control(IDC_PERCENT));
}

bool StepSleep(const Step& step, std::string& result)
{
    PumpFor(Milliseconds(step.rest, 0));
    result = "ok";
    return true;
}

bool StepReg(const Step& step, std::string& result)
{
    result = ReadSetting(step.rest);
    return true;
}

bool StepRegAnsi(const Step& step, std::string& result)
{
    result = ReadSettingAnsi(step.rest);
    return true;
}

bool StepSet(const Step& step, std::string& result)
{
    const std::string::size_type blank = step.rest.find(' ');
    const int id = std::atoi(step.rest.substr(0, blank).c_str());
    const std::string text = blank == std::string::npos ? "" : step.rest.substr(blank + 1);
    DWORD_PTR ignored = 0;
    HWND control = Control(id);
    const std::wstring wide = Widen(text);
    if (control == nullptr ||
        !SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_NORMAL,
                             SEND_TIMEOUT_MS, &ignored)) {
        result = "FAILED: no control " + std::to_string(id) + " or no answer";
        return false;
    }
    result = "ok";
    return true;
}

bool StepScale(const Step& step, std::string& result)
{
    HWND button = Control(IDC_BYTES + std::atoi(step.rest.c_str()));
    DWORD_PTR ignored = 0;
    if (button == nullptr ||
        !SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, SEND_TIMEOUT_MS, &ignored)) {
        result = "FAILED: no scale button " + step.rest;
        return false;
    }
    SyncWithDialog();
    result = "ok";
    return true;
}

bool StepClick(const Step& step, std::string& result)
{
    // Posted, so that a modal box the click opens does not hold the driver.
    HWND control = Control(std::atoi(step.rest.c_str()));
    if (control == nullptr || !PostMessageA(control, BM_CLICK, 0, 0)) {
        result = "FAILED: no control " + step.rest;
        return false;
    }
    result = "ok";
    return true;
}

bool StepBox(const Step& step, std::string& result)
{
    const std::string& verb = step.verb;
    HWND box = nullptr;
    const DWORD ms = Milliseconds(step.rest, DEFAULT_WAIT_MS);
    if (!WaitFor(ms, [&box] { return (box = FindMessageBox()) != nullptr; })) {
        result = "FAILED: no message box";
        return false;
    }
    result = DescribeBox(box);
    if (verb == "box" && !DismissBox(box)) {
        result = "FAILED: the box stayed after OK: " + result;
        return false;
    }
    return true;
}

bool StepBoxInfo(const Step& step, std::string& result)
{
    HWND box = nullptr;
    if (!WaitFor(Milliseconds(step.rest, DEFAULT_WAIT_MS), [&box] { return (box = FindMessageBox()) != nullptr; })) {
        result = "FAILED: no message box";
        return false;
    }
    result = DescribeBoxOwnership(box);
    return true;
}

bool StepNoBox(const Step& step, std::string& result)
{
    HWND box = nullptr;
    if (WaitFor(Milliseconds(step.rest, 0), [&box] { return (box = FindMessageBox()) != nullptr; })) {
        result = "FAILED: a message box: " + DescribeBox(box);
        DismissBox(box);
        return false;
    }
    result = "ok";
    return true;
}

bool StepReady(const Step& step, std::string& result)
{
    const bool ready = WaitFor(Milliseconds(step.rest, DEFAULT_WAIT_MS), [] {
        return ControlsReady() && FindMessageBox() == nullptr;
    });
    SyncWithDialog();
    result = ready ? "ok" : "FAILED: not ready";
    return ready;
}

bool StepEnabled(const Step&, std::string& result)
{
    for (int id : CONTROL_IDS)
        result += (result.empty() ? "" : " ") + std::to_string(id) +
                  (IsWindowEnabled(Control(id)) ? "=on" : "=off");
    return true;
}

bool StepChecked(const Step&, std::string& result)
{
    for (int i = 0; i < 4; ++i) {
        DWORD_PTR state = 0;
        SendMessageTimeoutA(Control(IDC_BYTES + i), BM_GETCHECK, 0, 0, SMTO_NORMAL, SEND_TIMEOUT_MS, &state);
        if (state == BST_CHECKED)
            result += (result.empty() ? "" : " ") + std::to_string(IDC_BYTES + i);
    }
    if (result.empty())
        result = "none";
    return true;
}

bool StepFocus(const Step&, std::string& result)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(g_target.process.dwThreadId, &info)) {
        result = "FAILED: GetGUIThreadInfo error " + std::to_string(GetLastError());
        return false;
    }
    if (info.hwndFocus == nullptr) {
        result = "none";
        return true;
    }
    result = info.hwndFocus == g_target.dialog ? "dialog" : std::to_string(GetDlgCtrlID(info.hwndFocus));
    if (ClassOf(info.hwndFocus) == "Edit") {
        DWORD_PTR selection = 0;
        SendMessageTimeoutA(info.hwndFocus, EM_GETSEL, 0, 0, SMTO_NORMAL, SEND_TIMEOUT_MS, &selection);
        result += " sel " + std::to_string(LOWORD(selection)) + "-" + std::to_string(HIWORD(selection));
    }
    return true;
}

bool StepDefault(const Step&, std::string& result)
{
    for (int id : CONTROL_IDS) {
        DWORD_PTR code = 0;
        SendMessageTimeoutW(Control(id), WM_GETDLGCODE, 0, 0, SMTO_NORMAL, SEND_TIMEOUT_MS, &code);
        if (code & DLGC_DEFPUSHBUTTON)
            result += (result.empty() ? "" : " ") + std::to_string(id);
    }
    if (result.empty())
        result = "none";
    return true;
}

bool StepText(const Step& step, std::string& result)
{
    HWND control = Control(std::atoi(step.rest.c_str()));
    if (control == nullptr) {
        result = "FAILED: no control " + step.rest;
        return false;
    }
    result = Escape(ControlText(control));
    return true;
}

bool StepCaption(const Step&, std::string& result)
{
    result = Escape(WindowText(g_target.dialog));
    return true;
}

bool StepRect(const Step&, std::string& result)
{
    RECT rect;
    GetWindowRect(g_target.dialog, &rect);
    result = std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
             std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top);
    return true;
}

bool StepWaitCaption(const Step& step, std::string& result)
{
    const std::string::size_type blank = step.rest.find_last_of(' ');
    const std::string part = blank == std::string::npos ? step.rest : step.rest.substr(0, blank);
    const DWORD ms = blank == std::string::npos ? DEFAULT_WAIT_MS : Milliseconds(step.rest.substr(blank + 1), 0);
    const bool found = WaitFor(ms, [&part] { return WindowText(g_target.dialog).find(part) != std::string::npos; });
    // Controls of Ready after the deadline: the program never took the Go! that should have shown it.
    result = found ? Escape(WindowText(g_target.dialog))
                   : "FAILED: caption " + Escape(WindowText(g_target.dialog)) + " after " + std::to_string(ms) +
                         " ms, controls of " + (ControlsReady() ? "Ready" : "a copy");
    return found;
}

bool StepKey(const Step& step, std::string& result)
{
    if (step.rest != "ESC") {
        result = "FAILED: unknown key";
        return false;
    }
    // The dialog's message loop turns it into IDCANCEL.
    PostMessageA(g_target.dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(g_target.dialog, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    result = "ok";
    return true;
}

bool StepRealClick(const Step& step, std::string& result)
{
    // A click on the main dialog counts once the dialog takes input: enabled,
    // with no other dialog of the program left, not even one on its way out.
    if (!WaitFor(DEFAULT_WAIT_MS, [] { return IsWindowEnabled(g_target.dialog) && !AnyOtherDialog(); })) {
        result = "FAILED: the dialog takes no input";
        return false;
    }
    if (!RealClick(Control(std::atoi(step.rest.c_str())), result))
        return false;
    result = "ok";
    return true;
}

bool StepRealKey(const Step& step, std::string& result)
{
    const WORD key = VirtualKey(step.rest);
    if (key == 0) {
        result = "FAILED: unknown key";
        return false;
    }
    if (!SendEvents({KeyEvent(key, false), KeyEvent(key, true)}, result))
        return false;
    result = "ok";
    return true;
}

bool StepStopped(const Step& step, std::string& result)
{
    const DWORD limit = Milliseconds(step.rest, 0);
    // What the dialog is held to: the time after the input reached its queue
    // for which the controls of a copy were still seen. The clock is read
    // before each look, so a look that comes late (the driver not run on a
    // busy machine) adds nothing; polled at a fine grain, so that the time
    // measured is the dialog's, not the poll's.
    ULONGLONG stillCopying = g_inputQueuedTick;
    const bool ready = WaitFor(DEFAULT_WAIT_MS, [&stillCopying] {
        const ULONGLONG now = GetTickCount64();
        if (ControlsReady())
            return true;
        stillCopying = now;
        return false;
    });
    if (!ready) {
        result = "FAILED: the controls stayed as in a copy";
        return false;
    }
    const ULONGLONG took = stillCopying > g_inputQueuedTick ? stillCopying - g_inputQueuedTick : 0;
    if (took > limit) {
        result = "FAILED: still copying " + std::to_string(took) + " ms after the input";
        return false;
    }
    result = "ok";
    return true;
}

// That the display follows a running copy: a display that stopped (or never
// began) changing does not change again however long one waits. How often it
// changes is the pace of the blocks and of the machine, which no fixed rate
// describes.
bool StepChanges(const Step& step, std::string& result)
{
    char* end = nullptr;
    const unsigned long wanted = std::strtoul(step.rest.c_str(), &end, 10);
    const DWORD ms = static_cast<DWORD>(std::strtoul(end, nullptr, 10));
    std::string last = ProgressTexts();
    unsigned long changes = 0;
    const bool changed = WaitFor(ms, [&] {
        const std::string texts = ProgressTexts();
        if (texts != last) {
            last = texts;
            ++changes;
        }
        return changes >= wanted;
    });
    result = changed ? "ok"
                     : "FAILED: " + std::to_string(changes) + " changes in " + std::to_string(ms) + " ms, at " +
                           Escape(last);
    return changed;
}

bool StepPost(const Step& step, std::string& result)
{
    char* end = nullptr;
    const char* text = step.rest.c_str();
    const UINT message = static_cast<UINT>(std::strtoul(text, &end, 0));
    const WPARAM wParam = static_cast<WPARAM>(std::strtoul(end, &end, 0));
    const LPARAM lParam = static_cast<LPARAM>(std::strtoul(end, &end, 0));
    if (!PostMessageA(g_target.dialog, message, wParam, lParam)) {
        result = "FAILED: PostMessage error " + std::to_string(GetLastError());
        return false;
    }
    result = "ok";
    return true;
}

bool StepForeground(const Step&, std::string& result)
{
    HWND window = DriverWindow();
    if (window == nullptr) {
        result = "FAILED: no window of our own, error " + std::to_string(GetLastError());
        return false;
    }
    SetForegroundWindow(window);
    const bool front = WaitFor(DEFAULT_WAIT_MS, [window] {
        return GetForegroundWindow() == window && TargetActiveWindow() == nullptr;
    });
    result = front ? "ok" : "FAILED: foreground " + std::string(GetForegroundWindow() == window ? "ours" : "not ours") +
                                ", the program's active window " +
                                (TargetActiveWindow() == nullptr ? "none" : "still set");
    return front;
}

bool StepClose(const Step&, std::string& result)
{
    PostMessageA(g_target.dialog, WM_CLOSE, 0, 0);
    result = "ok";
    return true;
}

// Waits up to ms for the program's file dialog to be ready for a name: its
// file name box has the focus, which the dialog gives it at the end of its
// start (a window found earlier may still be filling its boxes). False, with
// why, when it is not.
bool WaitForFileNameBox(DWORD ms, HWND& dialog, HWND& box, std::string& why)
{
    const bool focused = WaitFor(ms, [&dialog, &box] {
        dialog = FindTargetWindow(Wanted::OtherDialog);
        box = dialog != nullptr ? GetDlgItem(dialog, FILE_NAME_BOX) : nullptr;
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return box != nullptr && GetGUIThreadInfo(g_target.process.dwThreadId, &info) &&
               (info.hwndFocus == box || IsChild(box, info.hwndFocus));
    });
    if (!focused) {
        HWND message = FindMessageBox();
        why = message != nullptr   ? "FAILED: a message box: " + DescribeBox(message)
              : dialog == nullptr ? "FAILED: no file dialog"
                                  : "FAILED: the file name box has no focus";
    }
    return focused;
}

bool StepFileDialog(const Step& step, std::string& result)
{
    HWND dialog = nullptr, box = nullptr;
    if (!WaitForFileNameBox(START_WAIT_MS, dialog, box, result))
        return false;
    if (step.rest == "cancel") {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    } else {
        // The file name box, then OK.
        DWORD_PTR ignored = 0;
        const std::wstring name = Widen(step.rest);
        SendMessageTimeoutW(box, WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL, SEND_TIMEOUT_MS, &ignored);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    if (!WaitFor(DEFAULT_WAIT_MS, [dialog] { return !IsWindow(dialog); })) {
        result = "FAILED: the file dialog stayed";
        return false;
    }
    result = "ok";
    return true;
}

bool StepFileName(const Step& step, std::string& result)
{
    HWND dialog = nullptr, box = nullptr;
    if (!WaitForFileNameBox(Milliseconds(step.rest, START_WAIT_MS), dialog, box, result))
        return false;
    result = Escape(WindowText(dialog)) + " | " + Escape(ControlText(box));
    return true;
}

bool StepFileClosed(const Step& step, std::string& result)
{
    const bool closed = WaitFor(Milliseconds(step.rest, DEFAULT_WAIT_MS), [] { return !AnyOtherDialog(); });
    result = closed ? "ok" : "FAILED: the file dialog stayed";
    return closed;
}

bool StepExit(const Step& step, std::string& result)
{
    const std::string& verb = step.verb;
    if (verb == "exit")
        PostMessageA(Control(IDCANCEL), BM_CLICK, 0, 0);
    if (WaitForSingleObject(g_target.process.hProcess, DEFAULT_WAIT_MS) != WAIT_OBJECT_0) {
        result = "FAILED: still running";
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(g_target.process.hProcess, &code);
    result = std::to_string(code);
    return true;
}

// Every verb: its name, whether it needs the program still running, and its step.
struct Verb {
    const char* name;
    bool needsProgram;
    bool (*run)(const Step& step, std::string& result);
};

const Verb VERBS[] = {
    {"sleep", false, StepSleep},
    {"reg", false, StepReg},
    {"regansi", false, StepRegAnsi},
    {"set", true, StepSet},
    {"scale", true, StepScale},
    {"click", true, StepClick},
    {"box", true, StepBox},
    {"waitbox", true, StepBox},
    {"boxinfo", true, StepBoxInfo},
    {"nobox", true, StepNoBox},
    {"ready", true, StepReady},
    {"enabled", true, StepEnabled},
    {"checked", true, StepChecked},
    {"focus", true, StepFocus},
    {"default", true, StepDefault},
    {"text", true, StepText},
    {"caption", true, StepCaption},
    {"rect", true, StepRect},
    {"waitcaption", true, StepWaitCaption},
    {"key", true, StepKey},
    {"realclick", true, StepRealClick},
    {"realkey", true, StepRealKey},
    {"stopped", true, StepStopped},
    {"changes", true, StepChanges},
    {"post", true, StepPost},
    {"foreground", true, StepForeground},
    {"close", true, StepClose},
    {"filedialog", true, StepFileDialog},
    {"filename", true, StepFileName},
    {"fileclosed", true, StepFileClosed},
    {"exit", true, StepExit},
    {"waitend", false, StepExit},   // the step before (Escape, WM_CLOSE) may have ended it already
};

// Runs one step; false when it failed (result says why).
bool RunStep(const Step& step, std::string& result)
{
    for (const Verb& verb : VERBS) {
        if (step.verb != verb.name)
            continue;
        if (verb.needsProgram && ProcessEnded()) {
            result = "FAILED: the program has ended";
            return false;
        }
        return verb.run(step, result);
    }
    result = "FAILED: unknown step";
    return false;
}

void Print(const std::string& step, const std::string& result)
{
    std::printf("%s => %s\n", step.c_str(), result.c_str());
    std::fflush(stdout);
}

void DeleteSettings()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, RegistryKeyPath().c_str());
}

}  // namespace

int main()
{
    // The wide command line, so that no argument passes through the code page.
    int argc = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (wideArgs == nullptr)
        return 2;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(Utf8(wideArgs[i]));
    LocalFree(wideArgs);

    std::size_t first = 1;
    bool fresh = false;
    if (first < args.size() && args[first] == "--fresh") {
        fresh = true;
        ++first;
    }
    if (first >= args.size()) {
        std::fprintf(stderr, "usage: dialog_driver [--fresh] HALVEK.exe STEP... | -\n");
        return 2;
    }
    const std::string exe = args[first++];

    bool fromInput = false;
    std::vector<std::string> steps;
    for (std::size_t i = first; i < args.size(); ++i) {
        if (args[i] == "-") {
            fromInput = true;
        } else if (args[i][0] == '@') {
            std::ifstream file(Widen(args[i].substr(1)).c_str());
            if (!file) {
                std::fprintf(stderr, "dialog_driver: cannot read %s\n", args[i].c_str() + 1);
                return 2;
            }
            for (std::string line; std::getline(file, line);) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    steps.push_back(line);
            }
        } else {
            steps.push_back(args[i]);
        }
    }

    g_target.appName = AppNameOf(exe);
    if (fresh)
        DeleteSettings();
    std::string why;
    if (!StartTarget(exe, why)) {
        Print("start", "FAILED: " + why);
        if (g_target.process.hProcess != nullptr && !ProcessEnded())
            TerminateProcess(g_target.process.hProcess, 1);
        return 1;
    }
    Print("start", Escape(WindowText(g_target.dialog)));

    int rc = 0;
    const auto runLine = [&rc](const std::string& line) {
        std::string result;
        const bool ok = RunStep(Parse(line), result);
        Print(line, result);
        if (!ok)
            rc = 1;
        return ok;
    };
    for (const std::string& line : steps) {
        if (!runLine(line))
            break;
    }
    if (fromInput && rc == 0) {
        char buffer[65536];
        while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (!line.empty() && !runLine(line))
                break;
        }
    }
    if (!ProcessEnded()) {
        TerminateProcess(g_target.process.hProcess, 1);
        WaitForSingleObject(g_target.process.hProcess, DEFAULT_WAIT_MS);
        Print("end", "terminated");
    }
    CloseHandle(g_target.process.hThread);
    CloseHandle(g_target.process.hProcess);
    return rc;
}
