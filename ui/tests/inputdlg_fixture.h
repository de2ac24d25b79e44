#pragma once
// What the input dialog tests share: a run in a temporary directory with a chosen unit system and
// results state (made, saved, closed and opened again, as a user's run is), a view that records
// the notifications of the run, helpers that open a dialog on the run as a view and read or type
// into its grid and pages, and pictures of dialogs kept as PNG.
#include "odaxdoc_fixture.h"

#include <ui/dialogs/sgcntdlg.h>
#include <ui/gvsview.h>

#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

#include <spread/testing.h>

#include <uiframe/testing.h>

#include <QImage>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace inputdlg_test {

// A view of the run that keeps every notification it gets (id, kind, object reference) and
// answers as a plain view.
class RecordingView : public FGVSView {
public:
    struct Entry {
        int event;
        int kind;
        OdOnDemand object;
        OdOnDemand second;
    };
    explicit RecordingView(uiframe::TDocument& document) : FGVSView(document) {}
    const char* GetViewName() const override { return "Recorder"; }
    const char* GetViewType() const override { return "Recorder"; }
    bool VnIsDirty() override { return false; }
    bool VnRevert(bool) override { return true; }
    bool VnCommit(bool) override { return true; }
    bool Notify(int event, intptr_t item) override {
        Entry entry{event, -1, {}, {}};
        if (event >= 21 && event <= 27 && item != 0) {
            auto* record = reinterpret_cast<ViewNotificationStruct*>(item);
            entry.kind = record->kind;
            entry.object = record->object;
            entry.second = record->second;
        }
        entries.push_back(entry);
        return FGVSView::Notify(event, item);
    }
    // The ids received, in order, leaving out the framework's own (below 21).
    std::vector<int> Events() const {
        std::vector<int> ids;
        for (const Entry& e : entries)
            if (e.event >= 21) ids.push_back(e.event);
        return ids;
    }
    int Count(int event) const {
        int n = 0;
        for (const Entry& e : entries) n += e.event == event ? 1 : 0;
        return n;
    }
    std::vector<Entry> entries;
};

class InputDialogTest : public rundoc_test::RunDocumentTest {
protected:
    // A run named name with unit system units (0 English, 1 metric) and the given results state,
    // filled by fill (inside the run's editing transaction), saved, closed and opened again.
    FGVSDocument* MakeRun(const std::string& name, int units, int resultsState = 0,
                          const std::function<void(FGVSDocument&)>& fill = {}) {
        FGVSDocument* run = NewRun(name);
        if (run == nullptr) return nullptr;
        FPreferences* preferences = run->GetRunPreferences();
        if (preferences == nullptr) return nullptr;
        preferences->theUnits = units;
        preferences->theResultsState = resultsState;
        const int stored = preferences->Store(OdDEEP);
        preferences->Forget();
        if (stored < 0) return nullptr;
        if (fill) fill(*run);
        run->SetModified(false, false);
        if (!run->Commit(true) || !run->Close()) return nullptr;
        manager->CloseDoc(*run);
        return OpenRun(name);
    }

    // Stores a building row named name with the given points (number, x, y, z in feet).
    static FBuilding* StoreBuilding(FGVSDocument& run, const char* name,
                                    const std::vector<std::array<float, 4>>& points, float height = 0.0f) {
        auto* building = new FBuilding();
        building->theName = name;
        building->theAverageHeight.Value() = height;
        EXPECT_GE(building->Assign(run.GetBase()), 0);
        for (const auto& p : points) {
            auto* point = new FNamedPoint();
            EXPECT_GE(point->Assign(run.GetBase()), 0);
            point->theNumber = static_cast<int16_t>(p[0]);
            point->X().Value() = p[1];
            point->Y().Value() = p[2];
            point->Z().Value() = p[3];
            EXPECT_GE(building->thePoints.Append(point, 1), 0);
            point->Forget();
        }
        EXPECT_GE(building->Store(OdDEEP), 0);
        return building;
    }

    // Opens dialog (made with new on run) as a view: its window is made and the events are handled.
    template <class Dialog>
    Dialog* Open(FGVSDocument& run) {
        auto* dialog = new Dialog(run);
        dialog->Attr.visible = true;
        dialog->Create();
        uiframe::testing::Pump();
        return dialog;
    }

    static void Pump() { uiframe::testing::Pump(); }

    // Types text into an edit of the current page as key presses (replacing what it held).
    static void Retype(uiframe::TEdit& edit, const std::string& text) {
        edit.SetText("");
        uiframe::testing::Type(edit, text);
        Pump();
    }

    // Saves the dialog's picture as name.png in the test's directory and, when RKV_UI_SHOTS names a
    // directory, there too; returns it for probing.
    QImage Shot(uiframe::TWindow& window, const std::string& name) {
        Pump();
        QImage image = uiframe::GrabWindow(window);
        image.save(QString::fromStdString((directory / (name + ".png")).string()));
        if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0' &&
                                                            std::filesystem::is_directory(keep))
            image.save(QString::fromStdString((std::filesystem::path(keep) / (name + ".png")).string()));
        return image;
    }

    // The number of objects of the extent set (a fresh read of the database).
    template <class AllSet>
    static int Count(FGVSDocument& run) {
        AllSet set(run.GetBase());
        return static_cast<int>(set.GetNum());
    }
};

}  // namespace inputdlg_test
