// Our own small dialog-application framework: only what Halvek uses.
#pragma once

#include <windows.h>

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
// name, with the exclamation icon. The program links afx/msgbox.cpp; a test
// program may link its own definition to capture the text instead.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
