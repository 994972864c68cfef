/* Resource and control ids shared by the resource script, the dialog classes
   and the UI robot's checks. Plain #defines: windres reads this file too. */
#ifndef ODFLASH_RES_RESOURCE_IDS_H
#define ODFLASH_RES_RESOURCE_IDS_H

/* Dialog templates */
#define IDD_UPDATE_DIALOG 102   /* drive and firmware selection */
#define IDD_PROGRESS 131        /* captionless progress window */
#define IDD_MESSAGE 135         /* result / error message */
#define IDD_DEBUG 136           /* debug window with its rich edit */

/* Icons */
#define IDI_APPLICATION_ICON 128
#define IDI_ERROR_ICON 139
#define IDI_WARNING_ICON 140
#define IDI_SUCCESS_ICON 141

/* Selection dialog (102) */
#define IDC_DRIVE_LIST 1000
#define IDC_MODEL_LABEL 1017
#define IDC_TO_LABEL 1018
#define IDC_QUESTION 1019
#define IDC_MATCH_GROUP 1020
#define IDC_VENDOR_LABEL 1021
#define IDC_CURRENT_VERSION 1025
#define IDC_VENDOR 1026
#define IDC_MATCH_SCROLL 1027
#define IDC_NEW_VERSION 1028

/* Progress window (131) */
#define IDC_WARNING_LINE 1004
#define IDC_PROGRESS_BAR 1033
#define IDC_STATUS_LINE 1040

/* Message dialog (135) */
#define IDC_MESSAGE_TEXT 1015

/* Debug window (136) */
#define IDC_DEBUG_EDIT 1033

/* The selection dialog's title; the UI robot finds the dialog by it. */
#define ODFLASH_UPDATE_DIALOG_CAPTION "CD-ROM/RW Firmware Update"

/* Name of the window class registered with the application icon and of
   the single-instance mutex. */
#define ODFLASH_WINDOW_CLASS_NAME "ROREV"

#endif
