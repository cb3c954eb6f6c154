// The system's file-open and file-save dialogs, wide: the chosen name comes
// back exactly as the user gave it.
#include "afxwin.h"

#include <commdlg.h>

#include <vector>

namespace {

// Room for the longest path the system takes (32767 characters and the null).
const std::size_t FILE_BUFFER_CHARS = 32768;

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags, CWnd* parent)
    : m_open(openFileDialog),
      m_defaultExtension(defaultExtension != nullptr ? defaultExtension : L""),
      m_path(fileName != nullptr ? fileName : L""),
      m_flags(flags),
      m_parent(parent)
{
}

INT_PTR CFileDialog::DoModal()
{
    std::vector<wchar_t> file(FILE_BUFFER_CHARS, L'\0');
    if (m_path.size() < file.size())
        m_path.copy(file.data(), m_path.size());
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_parent != nullptr ? m_parent->m_hWnd : nullptr;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
    ofn.Flags = m_flags | OFN_EXPLORER;
    const BOOL chosen = m_open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!chosen)
        return IDCANCEL;
    file.back() = L'\0';
    m_path = file.data();
    return IDOK;
}
