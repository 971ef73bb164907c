// Resource numbers of the main program: commands, dialogs, controls, icons
// and bitmaps. Commands keep the numbers the program has always used, so
// that the string table's fly-by texts and stored toolbar layouts match.
#pragma once

namespace orv::res {

// Menus, the program icon, the toolbar bitmap and the document template's
// string share one number, as the single document template expects.
inline constexpr unsigned IDR_MAINFRAME = 128;
inline constexpr unsigned IDR_SRVR_EMBEDDED = 5;
inline constexpr unsigned IDR_SRVR_INPLACE = 4;

// Commands of the program.
inline constexpr unsigned ID_WIZARD = 32786;
inline constexpr unsigned ID_SELECT_CDWRITER = 32773;
inline constexpr unsigned ID_DISC_INFO = 32776;
inline constexpr unsigned ID_EJECT_TRAY = 32780;
inline constexpr unsigned ID_CD_FILE_HISTORY = 32788;
inline constexpr unsigned ID_WRITE = 32774;
inline constexpr unsigned ID_DELETE = 32791;
inline constexpr unsigned ID_DELETE_ALL = 32792;
inline constexpr unsigned ID_MOVE_UP = 32772;
inline constexpr unsigned ID_MOVE_DOWN = 32777;
inline constexpr unsigned ID_REPARENTING = 32785;
inline constexpr unsigned ID_REFRESH_TOTALS = 32781;
inline constexpr unsigned ID_CD_DECK = 32787;
inline constexpr unsigned ID_HELP_TOPICS = 32783;
inline constexpr unsigned ID_CANCEL_EDIT_SRVR = 32769;

// Framework commands.
inline constexpr unsigned ID_FILE_NEW = 57600;
inline constexpr unsigned ID_FILE_OPEN = 57601;
inline constexpr unsigned ID_FILE_SAVE = 57603;
inline constexpr unsigned ID_FILE_SAVE_AS = 57604;
inline constexpr unsigned ID_FILE_PRINT_SETUP = 57606;
inline constexpr unsigned ID_FILE_PRINT = 57607;
inline constexpr unsigned ID_FILE_PRINT_DIRECT = 57608;
inline constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr unsigned ID_FILE_UPDATE = 57610;
inline constexpr unsigned ID_FILE_SAVE_COPY_AS = 57611;
inline constexpr unsigned ID_FILE_MRU_FILE1 = 57616;  // up to 57619
inline constexpr unsigned ID_EDIT_COPY = 57634;
inline constexpr unsigned ID_EDIT_CUT = 57635;
inline constexpr unsigned ID_EDIT_PASTE = 57637;
inline constexpr unsigned ID_EDIT_UNDO = 57643;
inline constexpr unsigned ID_APP_ABOUT = 57664;
inline constexpr unsigned ID_APP_EXIT = 57665;
inline constexpr unsigned ID_HELP_USING = 57668;
inline constexpr unsigned ID_CONTEXT_HELP = 57669;
inline constexpr unsigned ID_VIEW_TOOLBAR = 59392;
inline constexpr unsigned ID_VIEW_STATUS_BAR = 59393;

// Status bar panes.
inline constexpr unsigned ID_INDICATOR_RECORDER = 59142;

// Dialogs.
inline constexpr unsigned IDD_ABOUTBOX = 100;
inline constexpr unsigned IDD_CD_TYPE = 130;
inline constexpr unsigned IDD_GENERAL_PAGE = 134;
inline constexpr unsigned IDD_WELCOME = 172;
inline constexpr unsigned IDD_SELECT_WRITER = 144;
inline constexpr unsigned IDD_COMPLIANT_NAMING = 163;
inline constexpr unsigned IDD_REPARENTING = 164;
inline constexpr unsigned IDD_READ_ERROR = 169;

// Controls.
inline constexpr int IDC_ABOUT_DETAILS = 1085;
inline constexpr int IDC_CD_TYPE_FRAME = 1073;
inline constexpr int IDC_CD_TYPE_DESCRIPTION = 1087;
inline constexpr int IDC_CD_TYPE_LIST = 1088;
inline constexpr int IDC_WELCOME_NEW = 1100;
inline constexpr int IDC_WELCOME_OPEN = 1101;
inline constexpr int IDC_WELCOME_WIZARD = 1102;
inline constexpr int IDC_WELCOME_STATIC1 = 1104;
inline constexpr int IDC_WELCOME_STATIC2 = 1105;
inline constexpr int IDC_WRITER_LIST = 1006;
inline constexpr int IDC_NAMING_SUBSTITUTE = 1006;
inline constexpr int IDC_NAMING_YES = 1011;
inline constexpr int IDC_NAMING_YES_TO_ALL = 1012;
inline constexpr int IDC_NAMING_GIVEN = 1042;
inline constexpr int IDC_NAMING_MESSAGE = 1044;
inline constexpr int IDC_REPARENT_TEXT = 1085;
inline constexpr int IDC_READ_ERROR_RESTART = 1086;
inline constexpr int IDC_READ_ERROR_SKIP = 1087;

// Icons of the CD types, in type order.
inline constexpr unsigned kCdTypeIcons[8] = {146, 147, 148, 149, 150, 168, 177, 178};

// Help topics of the dialogs.
inline constexpr unsigned kHelpCdTypeList = 3000;
inline constexpr unsigned kHelpCdTypeText = 3001;
inline constexpr unsigned kHelpWelcomeWizard = 3120;
inline constexpr unsigned kHelpWelcomeNew = 3121;
inline constexpr unsigned kHelpWelcomeOpen = 3122;

}  // namespace orv::res
