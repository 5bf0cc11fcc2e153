#pragma once
// Control ids and the window class of the Windows program's main window: stable, so that the
// program and the driver of its tests agree on them.

#define KESTRANE_MAIN_WINDOW_CLASS L"KestraneSfxMain"

#define IDC_MAIN_GROUP 1000
#define IDC_ENTER_PASSWORD_LABEL 1001
#define IDC_TITLE_LABEL 1002
#define IDC_ERROR_LABEL 1003
#define IDC_SENDER_LABEL 1004
#define IDC_FROM_LABEL 1005
#define IDC_PROMPT_LABEL 1006
#define IDC_NAME_CAPTION_LABEL 1007
#define IDC_NAME_LABEL 1008
#define IDC_PROGRESS_BAR 1009
#define IDC_PASSWORD_EDIT 1010
#define IDC_HIDE_TYPING_CHECK 1011
#define IDC_DOWNLOAD_GROUP 1012
#define IDC_DOWNLOAD_LABEL 1013
#define IDC_DOWNLOAD_BUTTON 1014
#define IDC_PICTURE_PANEL 1015
#define IDC_PICTURE_BOX 1016
#define IDC_OPEN_AFTER_CHECK 1017
#define IDC_DECRYPT_BUTTON 1018
#define IDC_CANCEL_BUTTON 1019
