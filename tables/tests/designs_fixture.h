#pragma once
// What the tests of the barrier design tables share: the stored designs of a run, found by name
// and held for the test, and a segment's step changed as the barrier design view changes it
// (stored, then 28 with the step before and 29).
#include "tables_fixture.h"

#include <nobject/barrierdesign.h>

#include <string>
#include <vector>

namespace tables_test {

class DesignTableTest : public TableTest {
protected:
    void TearDown() override {
        for (FBarrierDesign* design : held) design->Forget();
        held.clear();
        TableTest::TearDown();
    }

    // The stored design named name, loaded and held until the test ends; null when none.
    FBarrierDesign* Design(FGVSDocument* run, const char* name) {
        FBarrierDesignAllSet designs(run->GetBase());
        for (long i = 0; i < static_cast<long>(designs.GetNum()); ++i) {
            FBarrierDesign* design = nullptr;
            if (designs.Get(design, i, OdSTART) != 0) continue;
            const bool match = std::string(design->theName.StrGet()) == name;
            if (match) {
                design->Remember();
                held.push_back(design);
            }
            designs.Unget(design);
            if (match) return design;
        }
        return nullptr;
    }

    // Sets the step of perturbation index of the design's wrapper w, stores it, and sends 28
    // (with the step before) and 29.
    static void Step(FGVSDocument* run, FBarrierDesign* design, int w, int index, int step) {
        FBarrierWrapper* wrapper = nullptr;
        ASSERT_EQ(design->theBarrierWrappers.Get(wrapper, w, OdSTART), 0);
        FPerturb* perturb = nullptr;
        ASSERT_EQ(wrapper->thePerturbations.Get(perturb, index, OdSTART), 0);
        const auto before = static_cast<int16_t>(perturb->theStep);
        perturb->theStep = step;
        EXPECT_GE(perturb->Store(OdDEEP), 0);
        PerturbNotificationStruct record;
        record.design.SetReference(design, 0);
        record.wrapper.SetReference(wrapper, 0);
        record.perturbation.SetReference(perturb, 0);
        record.step = before;
        wrapper->thePerturbations.Unget(perturb);
        design->theBarrierWrappers.Unget(wrapper);
        auto* document = static_cast<uiframe::TDocument*>(run);
        document->NotifyViews(vnPerturb, reinterpret_cast<intptr_t>(&record));
        document->NotifyViews(vnPerturbation, 0);
    }

    // The cells of every row below the header.
    static std::vector<std::vector<std::string>> Body(FTableView& table, int units = 0) {
        std::vector<std::vector<std::string>> body;
        for (int i = table.GetHeaderRows(); i < table.GetRows().GetItemsInContainer(); ++i)
            body.push_back(Cells(table.GetRows()[i], units));
        return body;
    }
    // The expanded texts of the header rows.
    static std::string HeaderText(FTableView& table) {
        std::string text;
        for (int i = 0; i < table.GetHeaderRows(); ++i)
            if (auto* row = dynamic_cast<FHeaderRow*>(table.GetRows()[i])) text += row->GetText();
        return text;
    }

    std::vector<FBarrierDesign*> held;
};

}  // namespace tables_test
