// Windows, modal dialogs and dialog data exchange.
#include "afxwin.h"
#include "../numtext.h"

#include <vector>

std::wstring CWnd::GetWindowTextW() const
{
    const int length = ::GetWindowTextLengthW(m_hWnd);
    std::vector<wchar_t> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    ::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()));
    return std::wstring(text.data());
}

namespace {

// The focus on a control of the dialog after a failed exchange. A push button
// gets it through the dialog manager (WM_NEXTDLGCTL), which also makes it the
// default button, so that Enter presses it, as after Tab. Any other control
// (the number boxes) gets the focus alone, and its whole text selected when
// selectText is set: WM_NEXTDLGCTL would select an edit box's text always.
void FocusFailedControl(HWND dialog, int id, bool selectText)
{
    HWND control = ::GetDlgItem(dialog, id);
    if (control == nullptr)
        return;
    const LRESULT code = ::SendMessageW(control, WM_GETDLGCODE, 0, 0);
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
        ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        return;
    }
    ::SetFocus(control);
    if (selectText)
        ::SendMessageW(control, EM_SETSEL, 0, -1);
    // Enter in a box presses the dialog's default button: that button shows
    // as the default again, not one an earlier refusal gave the focus.
    const LRESULT defaultId = ::SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(defaultId) == DC_HASDEFID)
        ::SendMessageW(dialog, DM_SETDEFID, LOWORD(defaultId), 0);
}

}  // namespace

// --- Data exchange ---

HWND CDataExchange::PrepareCtrl(int id)
{
    m_idLastControl = id;
    m_bEditLastControl = false;
    return ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    HWND control = PrepareCtrl(id);
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail()
{
    m_failed = true;
    if (m_idLastControl != 0)
        FocusFailedControl(m_pDlgWnd->m_hWnd, m_idLastControl, m_bEditLastControl);
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    if (pDX->Failed())
        return;
    if (control.m_hWnd == nullptr)
        control.m_hWnd = pDX->PrepareCtrl(id);
}

void DDX_Radio(CDataExchange* pDX, int firstId, int& value)
{
    if (pDX->Failed())
        return;
    HWND button = pDX->PrepareCtrl(firstId);
    if (pDX->m_bSaveAndValidate)
        value = -1;
    // The group runs from its first button up to the next control that starts
    // a group; only its radio buttons count.
    int index = 0;
    for (bool first = true; button != nullptr; first = false, button = ::GetWindow(button, GW_HWNDNEXT)) {
        if (!first && (::GetWindowLongW(button, GWL_STYLE) & WS_GROUP))
            break;
        if (!(::SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
            continue;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = index;
        } else {
            ::SendMessageW(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_Text(CDataExchange* pDX, int id, std::uint64_t& value)
{
    if (pDX->Failed())
        return;
    HWND control = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowTextW(control, std::to_wstring(value).c_str());
        return;
    }
    CWnd box;
    box.m_hWnd = control;
    // A digit is ASCII: any other character makes the text no number, as it
    // stays when narrowed to a stand-in.
    std::string digits;
    for (wchar_t c : box.GetWindowTextW())
        digits += c < 0x80 ? static_cast<char>(c) : '?';
    if (!ParseUnsignedDecimal(digits, value)) {
        AfxMessageBox("Please enter a positive integer.", MB_OK);
        pDX->Fail();
    }
}

void DDX_Text(CDataExchange* pDX, int id, std::wstring& value)
{
    if (pDX->Failed())
        return;
    CWnd control;
    control.m_hWnd = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = control.GetWindowTextW();
    else
        control.SetWindowTextW(value);
}

// --- Modal dialogs ---

INT_PTR CDialog::DoModal()
{
    HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    // A Unicode dialog: its controls keep their texts in UTF-16.
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), parent, DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    if (exchange.Failed()) {
        m_failedControl = exchange.m_idLastControl;
        m_failedIsEdit = exchange.m_bEditLastControl;
        return FALSE;
    }
    return TRUE;
}

void CDialog::RestoreFailureFocus()
{
    if (m_failedControl != 0)
        FocusFailedControl(m_hWnd, m_failedControl, m_failedIsEdit);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

bool CDialog::OnDialogMessage(UINT, WPARAM, LPARAM, LRESULT&)
{
    return false;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* dialog;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->m_hWnd = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        return dialog->OnInitDialog();
    }
    dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (dialog == nullptr)
        return FALSE;
    LRESULT result = 0;
    if (dialog->OnDialogMessage(message, wParam, lParam, result)) {
        // These few return their value directly; the rest through DWLP_MSGRESULT.
        if (message == WM_QUERYDRAGICON || message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC ||
            message == WM_CTLCOLORBTN || message == WM_CTLCOLOREDIT)
            return static_cast<INT_PTR>(result);
        ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        return TRUE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            dialog->OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            dialog->OnCancel();
            return TRUE;
        }
    }
    if (message == WM_DESTROY)
        dialog->m_hWnd = nullptr;
    return FALSE;
}
