#pragma once
// Ids of the program's texts: the Windows program's string table, and the built-in copy every
// other front end uses. Plain defines: the resource compiler reads this file.

#define IDS_FORM_CAPTION 100
#define IDS_SAVE_DIALOG_TITLE 101
#define IDS_OPEN_DIALOG_TITLE 102
#define IDS_ENTER_PASSWORD 103
#define IDS_FROM 104
#define IDS_HIDE_TYPING 105
#define IDS_DOWNLOAD 106
#define IDS_CANCEL 107
#define IDS_DOWNLOAD_OFFER 108
#define IDS_OPEN_FILTER 109
#define IDS_SAVE_FILTER 110
#define IDS_OPEN_AFTER 111
#define IDS_DECRYPT 112
#define IDS_TITLE_EMAIL 113
#define IDS_TITLE_FILE 114
#define IDS_SUBJECT 115
#define IDS_FILE 116
#define IDS_EMAIL 117
#define IDS_PROMPT_FORMAT 118
#define IDS_INVALID_FILE 119
#define IDS_OPEN_VERB 120
#define IDS_INCORRECT_PASSWORD_CAPTION 121
#define IDS_INCORRECT_PASSWORD_TEXT 122
#define IDS_DECRYPTION_ERROR_CAPTION 123
#define IDS_REPLACE_PROMPT 124
#define IDS_SAVE_FAILED 125
#define IDS_FALLBACK_SAVE_NAME 126
#define IDS_SAVED_AS 127
#define IDS_UNEXPECTED_ERROR 128
#define IDS_COMPRESSION_ERROR 129
#define IDS_EMPTY_RESULT 130
#define IDS_VIEW_DONE 131
#define IDS_DELETED_AT_CLOSE 132
#define IDS_DISK_FULL 133
#define IDS_UNVERIFIED_CAPTION 134
#define IDS_UNVERIFIED_NO_DIGEST 135
#define IDS_UNVERIFIED_NOTHING 136
#define IDS_TOO_LARGE 137
// The last id: the tests check every id up to it.
#define IDS_LAST IDS_TOO_LARGE
