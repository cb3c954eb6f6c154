#include "afxwin.h"

int AfxMessageBox(LPCSTR text, UINT type)
{
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONEXCLAMATION;
    CWinApp* app = AfxGetApp();
    // Owned by the main window whenever there is one, so that the box is modal
    // to it even when another program is in the foreground (the end of a long copy).
    HWND owner = app != nullptr && app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr
                     ? app->m_pMainWnd->m_hWnd
                     : GetActiveWindow();
    return MessageBoxW(owner, WidenAscii(text).c_str(), app != nullptr ? app->m_appName.c_str() : L"", type);
}
