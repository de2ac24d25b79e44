#pragma once
// "Define Contour Levels" (19500, command 101): the two ranges of contour levels in the run's
// preferences, absolute (dBA, sound-level contours: 0..999 each) and relative (dB, noise-reduction
// and level-difference contours: minimum and maximum -999..999, step 0..999). OK, Cancel and Help
// are the preference dialogs' (prefbase.h): the fields are checked before anything is stored.
// Stored levels that fail the preferences' own check open as the defaults 0, 150, 5 and -30, 30,
// 1 (in memory only: Cancel keeps what is stored). A minimum above its maximum is swapped, in the
// edits too, when OK takes the values.
#include <ui/dialogs/prefbase.h>

inline constexpr int kContourLevelsResource = 19500;

class FContourLevelsDialog : public FPreferencesBaseDialog {
public:
    FContourLevelsDialog(uiframe::TWindow* parent, FGVSDocument* document, int resId = kContourLevelsResource,
                         uiframe::TModule* module = nullptr);

    void SetupWindow() override;
    void TransferData(int direction) override { TransferPrefs(nullptr, direction); }
    // tdSetData shows the six values, tdGetData takes them (reversed ranges swapped first); the
    // buffer is not used. 24 (the bytes of the six values); 0 without document or preferences.
    int TransferPrefs(void* buffer, int direction);

    // Controls 101..106: absolute minimum, maximum, step; relative minimum, maximum, step.
    uiframe::TEdit& LevelEdit(int index) { return *edits[index]; }

private:
    uiframe::TEdit* edits[6];
};
