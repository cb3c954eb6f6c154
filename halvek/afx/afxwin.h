// Our own small dialog-application framework: the application object, modal
// dialogs from templates with data exchange, file dialogs, worker threads and
// message boxes; only what Halvek uses. No exceptions: a failed data exchange
// is a flag that the exchange functions check. Windows, texts and names are
// wide (UTF-16) throughout: no text passes through a code page.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>

// The profile operations below are members of CWinApp; the system's macros
// of the same names (for its own INI-file calls, unused here) would rename them.
#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString

// --- Windows ---

class CWnd {
public:
    virtual ~CWnd() = default;
    void SetWindowTextW(const std::wstring& text) { ::SetWindowTextW(m_hWnd, text.c_str()); }
    std::wstring GetWindowTextW() const;
    BOOL EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
    LRESULT SendMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    HWND m_hWnd = nullptr;
};

// The wide text of ASCII (names of settings, messages of our own).
std::wstring WidenAscii(const char* text);

// A progress bar control.
class CProgressCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper) { SendMessageW(PBM_SETRANGE32, lower, upper); }
    int SetPos(int position) { return static_cast<int>(SendMessageW(PBM_SETPOS, position)); }
};

// --- Dialog data exchange ---

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    // The control that takes the focus if the exchange fails from here on;
    // an edit box prepared with PrepareEditCtrl also gets its whole text
    // selected. A push button takes the focus through the dialog manager, so
    // that it becomes the default button and Enter presses it.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Ends the exchange: the prepared control takes the focus. Every later
    // exchange function does nothing.
    void Fail();
    bool Failed() const { return m_failed; }

    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;

private:
    bool m_failed = false;
};

void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// The index of the checked button of the radio group that starts at firstId, -1 for none.
void DDX_Radio(CDataExchange* pDX, int firstId, int& value);
// Unsigned decimal numbers: a box that is empty, holds anything but digits,
// or a number past 18446744073709551615 is refused with
// "Please enter a positive integer." and takes the focus.
void DDX_Text(CDataExchange* pDX, int id, std::uint64_t& value);
void DDX_Text(CDataExchange* pDX, int id, std::wstring& value);

// --- Modal dialogs ---

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_templateId(templateId), m_pParentWnd(parent) {}
    INT_PTR DoModal();
    void EndDialog(int result) { ::EndDialog(m_hWnd, result); }
    // Runs DoDataExchange: TRUE saves the controls into the members. FALSE
    // when the exchange failed; the failing control is remembered for
    // RestoreFailureFocus.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Puts the focus back on the control of the last failed exchange (after
    // its controls were re-enabled: a disabled control takes no focus).
    void RestoreFailureFocus();

protected:
    virtual BOOL OnInitDialog();       // loads the members into the controls
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK();
    virtual void OnCancel();
    // The message map: a message this dialog handles, with its result.
    virtual bool OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    UINT m_templateId;
    CWnd* m_pParentWnd;
    int m_failedControl = 0;
    bool m_failedIsEdit = false;
};

// --- File dialogs ---

class CFileDialog {
public:
    // No file-type filter: every file is listed.
    CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, CWnd* parent = nullptr);
    INT_PTR DoModal();
    std::wstring GetPathName() const { return m_path; }

private:
    BOOL m_open;
    std::wstring m_defaultExtension;
    std::wstring m_path;
    DWORD m_flags;
    CWnd* m_parent;
};

// --- The application ---

class CWinApp {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    virtual ~CWinApp() = default;
    virtual BOOL InitInstance() { return TRUE; }

    // Keeps the profile in HKEY_CURRENT_USER\Software\<key>\<application name>.
    void SetRegistryKey(LPCSTR key) { m_registryKey = WidenAscii(key); }
    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    // Strings are REG_SZ values, read and written whole as UTF-16.
    std::wstring GetProfileString(LPCSTR section, LPCSTR entry, const std::wstring& defaultValue = L"");
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, const std::wstring& value);
    // Software\<key>\<application name>\<section>, the path under
    // HKEY_CURRENT_USER of a section's key; empty when there is no profile.
    std::wstring GetProfileSectionPath(LPCSTR section) const;

    std::wstring m_appName;   // the executable's file name without extension
    CWnd* m_pMainWnd = nullptr;

private:
    std::wstring m_registryKey;
};

CWinApp* AfxGetApp();
// No ActiveX controls are hosted: nothing to prepare.
inline void AfxEnableControlContainer() {}

// --- Worker threads ---

typedef UINT (*AFX_THREADPROC)(LPVOID);

// One worker thread. With m_bAutoDelete TRUE (the default) the object deletes
// itself when the thread ends; set it FALSE to keep the object and its handle
// until the owner deletes it (the destructor closes the handle).
class CWinThread {
public:
    CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);
    static unsigned __stdcall Start(void* self);
    AFX_THREADPROC m_pfnThreadProc;
    LPVOID m_pThreadParams;
};

// Starts proc(param) on a new thread; with CREATE_SUSPENDED in flags it waits
// for ResumeThread. Null when the thread cannot be created.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);

// --- Message boxes ---

// A message box owned by the active window, captioned with the application's
// name, with the exclamation icon unless type names another. The program
// links afx/msgbox.cpp; a test program may link its own definition to
// capture the text instead.
// The texts are the program's own, in ASCII.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK);
