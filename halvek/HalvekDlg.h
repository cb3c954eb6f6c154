// CHalvekDlg: the program's only window, the copier dialog.
#pragma once

#include "afx/afxwin.h"
#include "copyengine.h"

#include <string>

class CHalvekDlg : public CDialog {
public:
    explicit CHalvekDlg(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void EnableControls(bool enable);
    void ResetProgress();
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnGo();
    void OnStop();
    LRESULT OnCopyDone();
    LRESULT OnCopyProgress(WPARAM permille, LPARAM blocksAddress);
    bool OnPaint();
    void OnDestroy();

    HICON icon;
    std::wstring title;
    CopySettings settings;   // infile, outfile, scale, bs, skip, seek, count: empty or 0, then stored
    CWinThread* workerThread = nullptr;
    bool copyPending = false;   // a worker was started and its WM_COPY_DONE not yet handled

    CWnd inputButton, outputButton, goButton, stopButton, exitButton;
    CWnd scaleButtons[4];
    CWnd bsBox, skipBox, seekBox, countBox;
    CProgressCtrl progressBar;
    CWnd infileText, outfileText, blocksText, percentText, instructionsText;
};
