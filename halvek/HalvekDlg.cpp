// The copier dialog: takes the values, stores them, prepares the copy, starts
// and joins the worker, and shows its progress and result.
#include "HalvekDlg.h"

#include "copyengine.h"
#include "endtext.h"
#include "resource.h"
#include "settings.h"

#include <cstdio>

namespace {

const wchar_t INSTRUCTIONS[] =
    L"The purpose of this utility is to perform a partial copy of a one (presumably large) file to another, "
    L"allowing you to start the copy from somewhere other than the beginning of the file (via the 'Skip' "
    L"parameter) and copying it to somewhere other than over top of the beginning of the output file (via the "
    L"'Seek' parameter), just like the Linux 'dd' utility allows you to do.\n\n"
    L"The only reason it's a dialog application instead of a command-line program like 'dd' is, is simply "
    L"because it's in my opinion easier to use and understand than entering the 'dd' command via the command "
    L"line (i.e. it's a heck of a lot easier to see what the heck you're doing!).";

int FocusControlId(CopyControl control)
{
    switch (control) {
    case CopyControl::BsBox: return IDC_BS;
    case CopyControl::InputButton: return IDC_INPUT;
    case CopyControl::SkipBox: return IDC_SKIP;
    case CopyControl::OutputButton: return IDC_OUTPUT;
    case CopyControl::CountBox: return IDC_COUNT;
    default: return 0;
    }
}

}  // namespace

CHalvekDlg::CHalvekDlg(CWnd* parent) : CDialog(IDD_HALVEK_DIALOG, parent)
{
    icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    InitializeCopyJob();
}

void CHalvekDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_INPUT, inputButton);
    DDX_Control(pDX, IDC_OUTPUT, outputButton);
    DDX_Radio(pDX, IDC_BYTES, settings.scale);
    DDX_Control(pDX, IDC_GO, goButton);
    DDX_Control(pDX, IDC_STOP, stopButton);
    DDX_Control(pDX, IDCANCEL, exitButton);
    for (int i = 0; i < 4; ++i)
        DDX_Control(pDX, IDC_BYTES + i, scaleButtons[i]);
    DDX_Text(pDX, IDC_BS, settings.bs);
    DDX_Text(pDX, IDC_SKIP, settings.skip);
    DDX_Text(pDX, IDC_SEEK, settings.seek);
    DDX_Text(pDX, IDC_COUNT, settings.count);
    DDX_Control(pDX, IDC_BS, bsBox);
    DDX_Control(pDX, IDC_SKIP, skipBox);
    DDX_Control(pDX, IDC_SEEK, seekBox);
    DDX_Control(pDX, IDC_COUNT, countBox);
    DDX_Text(pDX, IDC_INFILE, settings.infile);
    DDX_Text(pDX, IDC_OUTFILE, settings.outfile);
    DDX_Control(pDX, IDC_PROGRESS, progressBar);
    DDX_Control(pDX, IDC_INFILE, infileText);
    DDX_Control(pDX, IDC_OUTFILE, outfileText);
    DDX_Control(pDX, IDC_BLOCKS, blocksText);
    DDX_Control(pDX, IDC_PERCENT, percentText);
    if (pDX->m_bSaveAndValidate && !pDX->Failed()) {
        WriteSettings(*AfxGetApp(), settings);
        CopyControl focus;
        if (!PrepareCopy(settings, focus)) {
            const int id = FocusControlId(focus);
            // The BS box takes the focus alone; Skip and Count get their text selected.
            if (id == IDC_SKIP || id == IDC_COUNT)
                pDX->PrepareEditCtrl(id);
            else
                pDX->PrepareCtrl(id);
            pDX->Fail();
        }
    }
    DDX_Control(pDX, IDC_INSTRUCTIONS, instructionsText);
}

BOOL CHalvekDlg::OnInitDialog()
{
    settings = ReadSettings(*AfxGetApp(), settings);

    CDialog::OnInitDialog();
    instructionsText.SetWindowTextW(INSTRUCTIONS);
    SendMessageW(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    g_copyJob.dialog = m_hWnd;
    title = GetWindowTextW();
    ResetProgress();
    EnableControls(true);
    return TRUE;
}

void CHalvekDlg::EnableControls(bool enable)
{
    CWnd* controls[] = {&inputButton, &outputButton, &goButton, &exitButton, &scaleButtons[0], &scaleButtons[1],
                        &scaleButtons[2], &scaleButtons[3], &bsBox, &skipBox, &seekBox, &countBox};
    for (CWnd* control : controls)
        control->EnableWindow(enable ? TRUE : FALSE);
    stopButton.EnableWindow(enable ? FALSE : TRUE);
}

void CHalvekDlg::ResetProgress()
{
    progressBar.SetRange32(0, PERMILLE_DONE);
    progressBar.SetPos(0);
    blocksText.SetWindowTextW(L"0");
    percentText.SetWindowTextW(L"0.0%");
}

void CHalvekDlg::OnBrowseInput()
{
    CFileDialog dialog(TRUE, nullptr, settings.infile.c_str(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, this);
    if (dialog.DoModal() == IDOK) {
        settings.infile = dialog.GetPathName();
        infileText.SetWindowTextW(settings.infile);
    }
}

void CHalvekDlg::OnBrowseOutput()
{
    CFileDialog dialog(FALSE, nullptr, settings.outfile.c_str(), OFN_HIDEREADONLY, this);
    if (dialog.DoModal() == IDOK) {
        settings.outfile = dialog.GetPathName();
        outfileText.SetWindowTextW(settings.outfile);
    }
}

void CHalvekDlg::OnGo()
{
    EnableControls(false);
    if (!UpdateData(TRUE)) {
        EnableControls(true);
        RestoreFailureFocus();   // the control at fault was disabled when the exchange failed
        return;
    }
    ResetProgress();
    workerThread = StartCopyWorker();
    if (workerThread == nullptr) {
        AfxMessageBox("Could not start the copy", MB_OK);
        EnableControls(true);
        return;
    }
    copyPending = true;
    // Go! had the focus and is disabled now: keyboard users can still Stop.
    SendMessageW(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(stopButton.m_hWnd), TRUE);
}

void CHalvekDlg::OnStop()
{
    stopButton.EnableWindow(FALSE);
    JoinWorker(workerThread);
    workerThread = nullptr;
    EnableControls(true);
}

LRESULT CHalvekDlg::OnCopyDone()
{
    if (!copyPending || !g_copyJob.workerEnded.load())
        return 0;   // not from a worker of ours, which says so before it posts
    copyPending = false;
    OnStop();
    AfxMessageBox(CopyEndText(g_copyJob.lastOk != 0, g_copyJob.lastError).c_str(), MB_OK);
    return 0;
}

LRESULT CHalvekDlg::OnCopyProgress(WPARAM, LPARAM blocksAddress)
{
    ProgressShown shown;
    if (!TakeProgress(blocksAddress, shown))
        return 0;
    const unsigned value = shown.permille;
    char text[64];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(shown.blocks));
    blocksText.SetWindowTextW(WidenAscii(text));
    progressBar.SetPos(static_cast<int>(value));
    std::snprintf(text, sizeof text, "%u.%u%%", value / 10, value % 10);
    percentText.SetWindowTextW(WidenAscii(text));
    SetWindowTextW(title + L"  --  " + WidenAscii(text));
    return 0;
}

// The dialog has no OK button; an IDOK sent by anyone else would run the
// whole exchange and preparation, under a running copy too. Go! does that.
void CHalvekDlg::OnOK()
{
}

// Cancel (Exit, or Escape at any time) never ends the dialog while the worker
// runs: the worker would go on posting to a window that is gone.
void CHalvekDlg::OnCancel()
{
    if (workerThread != nullptr)
        return;
    CDialog::OnCancel();
}

// A WM_QUIT that another program posts ends the dialog's loop whatever the
// dialog says, under a running copy too. The worker finishes the block it
// started and ends before the dialog and then the program do, so that its
// writes are whole and both files closed.
void CHalvekDlg::OnDestroy()
{
    if (workerThread == nullptr)
        return;
    JoinWorker(workerThread);
    workerThread = nullptr;
    copyPending = false;
}

bool CHalvekDlg::OnPaint()
{
    if (!IsIconic(m_hWnd))
        return false;   // the system's own painting
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon);
    EndPaint(m_hWnd, &paint);
    return true;
}

bool CHalvekDlg::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_PAINT:
        return OnPaint();
    case WM_QUERYDRAGICON:
        result = reinterpret_cast<LRESULT>(icon);
        return true;
    case WM_COPY_DONE:
        result = OnCopyDone();
        return true;
    case WM_COPY_PROGRESS:
        result = OnCopyProgress(wParam, lParam);
        return true;
    case WM_DESTROY:
        OnDestroy();
        return false;   // the framework's own handling too
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam)) {
        case IDC_INPUT: OnBrowseInput(); return true;
        case IDC_OUTPUT: OnBrowseOutput(); return true;
        case IDC_GO: OnGo(); return true;
        case IDC_STOP: OnStop(); return true;
        default: return false;
        }
    default:
        return false;
    }
}
