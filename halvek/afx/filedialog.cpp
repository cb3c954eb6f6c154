// The system's file-open and file-save dialogs.
#include "afxwin.h"

#include <commdlg.h>

#include <vector>

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags, CWnd* parent)
    : m_open(openFileDialog),
      m_defaultExtension(defaultExtension != nullptr ? defaultExtension : ""),
      m_path(fileName != nullptr ? fileName : ""),
      m_flags(flags),
      m_parent(parent)
{
}

INT_PTR CFileDialog::DoModal()
{
    std::vector<char> file(MAX_PATH * 4, '\0');
    if (m_path.size() < file.size())
        m_path.copy(file.data(), m_path.size());
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_parent != nullptr ? m_parent->m_hWnd : nullptr;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
    ofn.Flags = m_flags | OFN_EXPLORER;
    const BOOL chosen = m_open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    if (!chosen)
        return IDCANCEL;
    m_path = file.data();
    return IDOK;
}
