// Resource and control IDs of Halvek.
#pragma once

#define IDD_HALVEK_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_INPUT 1000
#define IDC_OUTPUT 1001
#define IDC_BS 1002
#define IDC_SKIP 1003
#define IDC_COUNT 1004
#define IDC_BYTES 1005
#define IDC_KBYTES 1006
#define IDC_MBYTES 1007
#define IDC_GBYTES 1008
#define IDC_INFILE 1009
#define IDC_OUTFILE 1010
#define IDC_SEEK 1011
#define IDC_PROGRESS 1012
#define IDC_STOP 1013
#define IDC_BLOCKS 1014
#define IDC_PERCENT 1015
#define IDC_GO 1016
#define IDC_INSTRUCTIONS 1017
