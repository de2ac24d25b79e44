#pragma once
// The Convert Run dialog (ConvertDlg, template 1540): a run written by an earlier version of the
// program cannot be opened until its database is converted. The dialog offers a backup copy of the
// run (checked at first), converts the database and tells the user. It always ends with the Cancel
// code; the caller reads the converted flag.
#include <uiframe/dialog.h>

#include <string>

class OdBase;
class OdClassDict;
class OdParameterList;

inline constexpr int kConvertDialogResource = 1540;
inline constexpr int kConvertText1Id = 102;
inline constexpr int kConvertText2Id = 103;
inline constexpr int kConvertBackupId = 104;
inline constexpr int kConvertBackupLabelId = 105;

// The dialog's texts and the messages of a conversion.
inline constexpr int kMsgConvertPrompt = 25676;
inline constexpr int kMsgConvertWarning = 25677;
inline constexpr int kMsgConvertBackupLabel = 25678;
inline constexpr int kMsgConvertDone = 25679;
inline constexpr int kMsgConvertBackedUp = 25680;
inline constexpr int kMsgConvertBackupFailed = 25681;
inline constexpr int kMsgConvertInfoCaption = 25682;
inline constexpr int kMsgConvertWarningCaption = 25683;

// The tag written into the results and parallel-barrier designs of a converted run.
inline constexpr const char* kConvertedResultsVersionText = "RKV 1.0b or earlier";
// A file left in the run directory from just before the engine converts the database until the
// converted data has been brought up to date; an open that finds it finishes that work.
inline constexpr const char* kConversionMarkerFile = "conversion.pending";

// The text of one of the dialog's ids (25676 .. 25683): the dialog keeps its own table, since
// these ids name other texts in the program's table.
const char* ConvertDialogString(int id);

class ConvertDlg : public uiframe::TDialog {
public:
    // database: the run's handle (not owned, not open); dictionary: the master dictionary;
    // runPath: the run directory; converted: the caller's flag, set to false here.
    ConvertDlg(uiframe::TWindow* parent, OdBase* database, OdClassDict* dictionary,
               const std::string& runPath, bool* converted,
               int resId = kConvertDialogResource, uiframe::TModule* module = nullptr);
    ~ConvertDlg() override;

    // The three texts, the converted flag false, the backup box checked (a click on it toggles it).
    void SetupWindow() override;
    // Backup (when checked), conversion, the result's message; always closes with the Cancel code.
    void CmOk() override;
    // Nothing is copied or converted.
    void CmCancel() override;
    void CmHelp() {}

    // The first free backup directory of runPath: runPath + "_backup", "_backup01" .. "_backup09",
    // "_backup10" ...
    static std::string BackupPath(const std::string& runPath);
    // OdBase::Convert of the run's database with dictionary, flag and parameters: the engine's code.
    static int ConvertRun(OdBase* database, const std::string& runPath, OdClassDict* dictionary,
                          unsigned short flag, OdParameterList* parameters);
    // Copies the run's database (and its dictionary folder) into backupPath: 0 or the engine's code.
    static int BackupRun(OdBase* database, const std::string& runPath,
                         const std::string& backupPath);

    uiframe::TCheckBox& BackupBox() { return *backup; }
    std::string Text(int id) const;

    UI_RESPONSE_TABLE(ConvertDlg, TDialog, uiframe::EvCommand(uiframe::IDOK, &ConvertDlg::CmOk),
                      uiframe::EvCommand(uiframe::IDCANCEL, &ConvertDlg::CmCancel),
                      uiframe::EvCommand(998, &ConvertDlg::CmHelp))

private:
    uiframe::TStatic* text1;
    uiframe::TStatic* text2;
    uiframe::TStatic* text3;
    uiframe::TCheckBox* backup;
    OdBase* database;
    OdClassDict* dictionary;
    std::string runPath;
    bool* converted;
};
