#include "afxwin.h"

int AfxMessageBox(LPCSTR text, UINT type, UINT /*helpId*/)
{
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONEXCLAMATION;
    CWinApp* app = AfxGetApp();
    return MessageBoxA(GetActiveWindow(), text, app != nullptr ? app->m_pszAppName.c_str() : "", type);
}
