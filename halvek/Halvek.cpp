// CHalvekApp: prepares the common controls, keeps the settings in the
// registry, and runs the copier dialog; the program ends with the dialog.
#include "HalvekDlg.h"

#include <commctrl.h>

class CHalvekApp : public CWinApp {
public:
    BOOL InitInstance() override;
};

CHalvekApp theApp;

BOOL CHalvekApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("Local AppWizard-Generated Applications");

    CHalvekDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;   // no message loop of the application's own
}
