#pragma once
// Views of the view-framework tests: a window view of a run that records every notification it
// is sent (and what the object records carried), and an input dialog stand-in that holds
// unapplied changes on request and answers query 37 as a dialog does.
#include <ui/gvsview.h>

#include <uiframe/window.h>

#include <string>
#include <vector>

namespace gvsview_test {

// What a view saw of one notification.
struct Seen {
    int event = 0;
    int32_t kind = -2;          // -2: no object record came with it
    bool objectEmpty = true;
    bool secondEmpty = true;
    uint8_t flag = 0;
    OdOnDemand object;  // a copy of the record's reference
    OdOnDemand second;
};

class RecordingView : public uiframe::TWindow, public FGVSView {
public:
    RecordingView(uiframe::TDocument& document, std::string name, std::string type = "Object View")
        : uiframe::TWindow(nullptr), FGVSView(document), name(std::move(name)), type(std::move(type)) {}

    const char* GetViewName() const override { return name.c_str(); }
    const char* GetViewType() const override { return typeIsNull ? nullptr : type.c_str(); }
    uiframe::TWindow* GetWindow() override { return this; }
    bool SetDocTitle(const std::string& documentName, int index) override {
        return FGVSView::SetDocTitle(documentName, index);
    }
    bool CanClose() override { return true; }
    bool VnIsDirty() override { return dirty; }
    bool VnRevert(bool) override {
        SetDirty(false);
        return true;
    }
    bool VnCommit(bool) override {
        SetDirty(false);
        return true;
    }

    bool Notify(int event, intptr_t item) override {
        Seen seen;
        seen.event = event;
        if (IsObjectEvent(event) && item != 0) {
            auto* record = reinterpret_cast<ViewNotificationStruct*>(item);
            seen.kind = record->kind;
            seen.objectEmpty = !record->object.IsValid();
            seen.secondEmpty = !record->second.IsValid();
            seen.object = record->object;
            seen.second = record->second;
            seen.flag = record->flag;
        }
        received.push_back(seen);
        // Query 37: a dialog with unapplied changes answers; with the ask flag it would ask first.
        if (event == vnQueryEditing) {
            auto* query = reinterpret_cast<EditingQueryStruct*>(item);
            if (query != nullptr && query->ask != 0) ++asked;
            return holdsUnapplied;
        }
        if (event == vnCentre) return true;
        return FGVSView::Notify(event, item);
    }

    static bool IsObjectEvent(int event) {
        return (event >= vnSelect && event <= vnCentre) || event == vnPerturbation ||
               event == vnQueryApplyForObject || event == vnVehiclesChanged;
    }
    int Count(int event) const {
        int n = 0;
        for (const Seen& s : received) n += s.event == event ? 1 : 0;
        return n;
    }
    const Seen* Last(int event) const {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->event == event) return &*it;
        return nullptr;
    }

    std::string name;
    std::string type;
    bool typeIsNull = false;
    bool holdsUnapplied = false;
    int asked = 0;
    std::vector<Seen> received;
};

}  // namespace gvsview_test
