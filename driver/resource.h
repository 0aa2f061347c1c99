// Resource ids of the stub: the two dialog templates, their controls, the icon.
#ifndef QLM_DRIVER_RESOURCE_H
#define QLM_DRIVER_RESOURCE_H

#define IDD_PROGRESS 103     // progress window, extended template
#define IDD_INSTALL_DIR 104  // install-location dialog, classic template
#define IDI_APPICON 128      // the executable's icon group

#define IDC_PROGRESS 1000      // in IDD_PROGRESS: the progress bar
#define IDC_INSTALL_PATH 1000  // in IDD_INSTALL_DIR: the edit field
#define IDC_SETUP_TEXT 1004    // in IDD_INSTALL_DIR: the explanatory text

#endif
