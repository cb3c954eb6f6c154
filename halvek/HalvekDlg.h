// CHalvekDlg: the program's only window, the copier dialog.
#pragma once

#include "afx/afxwin.h"

#include <cstdint>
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

    HICON icon;
    std::wstring title;
    std::wstring infile;
    std::wstring outfile;
    int scale = 0;
    std::uint64_t bs = 0;
    std::uint64_t skip = 0;
    std::uint64_t seek = 0;
    std::uint64_t count = 0;
    CWinThread* workerThread = nullptr;
    bool copyPending = false;   // a worker was started and its WM_COPY_DONE not yet handled

    CWnd inputButton, outputButton, goButton, stopButton, exitButton;
    CWnd scaleButtons[4];
    CWnd bsBox, skipBox, seekBox, countBox;
    CProgressCtrl progressBar;
    CWnd infileText, outfileText, blocksText, percentText, instructionsText;
};
