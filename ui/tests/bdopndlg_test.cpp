// The design pickers of both families on real runs: the list in extent order, the first of two
// designs of one name, the unknown name, the remember-as check by identity, double clicks.
#include <ui/dialogs/bdopndlg.h>

#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <uiframe/commdlg.h>
#include <uiframe/testing.h>

#include <QListWidget>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "inputdlg_fixture.h"

using namespace uiframe;

namespace {

// A double click on row index of a list box, as the mouse gives it to the list's viewport.
void DoubleClickRow(TListBox& list, int index) {
    // The row's rectangle below comes from the list's items, so the widget has to be a
    // QListWidget. A failed ASSERT leaves only this helper; the calling test goes on.
    auto* widget = qobject_cast<QListWidget*>(list.GetWidget());
    ASSERT_NE(widget, nullptr);
    QWidget* viewport = widget->viewport();
    // visualItemRect answers in the viewport's coordinates, so the events go to the viewport and
    // not to the list widget itself.
    const QPoint at = widget->visualItemRect(widget->item(index)).center();
    // Qt reports a double click as press, release, double click, release: the second press arrives
    // as MouseButtonDblClick. A list sees the row pressed once before the double click reaches it.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The held buttons are the state after the event, so a release reports none, while the
        // button that caused the event stays the left one in all four.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                          Qt::NoModifier);
        // sendEvent delivers at once and leaves ownership here, which an event on the stack needs;
        // the list has handled each step before the next one is built.
        QApplication::sendEvent(viewport, &event);
    }
}

// One family's dialogs and texts, so that every case runs over both.
struct Family {
    const char* what;
    // Stores a design named name; the stored object stays in memory for the run's life.
    std::function<OdObject*(FGVSDocument&, const char*)> store;
    // Runs the open (role 0), delete (1) or remember-as (2) dialog; named is the design to be
    // named (role 2). Returns the end code, the chosen design, and the remember-as result.
    struct Result {
        int endCode;
        // Comes back with a reference that the caller gives up: the tests call Forget() on it
        // after their last comparison. It stays null for role 2 and for a cancelled dialog.
        OdObject* chosen;
        bool accepted;
        std::string name;
    };
    using Executor = std::function<int(TDialog&)>;
    // Only the fields of the role are filled: endCode and chosen for roles 0 and 1, endCode,
    // accepted and name for role 2. The others keep the values set before the dialog runs.
    std::function<Result(FGVSDocument&, int role, OdObject* named, const Executor& execute)> run;
    // The extent's design at position (given back at once: only its identity is used).
    std::function<OdObject*(FGVSDocument&, long position)> at;
    // Indexed by role, so captions[1] belongs to the delete dialog.
    const char* captions[3];
    const char* notFound;
    const char* nameTaken;
};

// Family is no template, so the lambdas made here hide the concrete design type behind OdObject*.
// Taking the captions as a reference to an array of three makes a list of another length fail to
// compile.
template <class Design, class AllSet, class Open, class Delete, class SaveAs>
Family MakeFamily(const char* what, const char* const (&captions)[3], const char* notFound, const char* nameTaken) {
    Family family;
    family.what = what;
    family.store = [](FGVSDocument& run, const char* name) -> OdObject* {
        auto* design = new Design();
        design->theName = name;
        // The design is assigned to the run's database before it is stored; a negative status from
        // either call is the failure.
        EXPECT_GE(design->Assign(run.GetBase()), 0);
        EXPECT_GE(design->Store(OdDEEP), 0);
        return design;
    };
    family.run = [](FGVSDocument& run, int role, OdObject* named, const Family::Executor& execute) {
        // The dialogs take the address of a typed design pointer, so the common base pointer is
        // cast back first. A null named stays null here.
        Design* design = dynamic_cast<Design*>(named);
        Family::Result result{0, nullptr, false, {}};
        if (role == 2) {
            // For this role the pointer is input: it tells the dialog which design is being named,
            // so that finding the same object under the typed name is no conflict.
            SaveAs dialog(nullptr, &design, &run);
            result.endCode = execute(dialog);
            result.accepted = dialog.IsAccepted();
            result.name = dialog.GetName();
            return result;
        }
        // For the other two roles the pointer is output. It starts as null, so a cancelled dialog
        // can be told from a choice, and it is declared outside the dialogs' blocks because it is
        // read after they are destroyed.
        design = nullptr;
        if (role == 0) {
            Open dialog(nullptr, &design, &run);
            result.endCode = execute(dialog);
        } else {
            Delete dialog(nullptr, &design, &run);
            result.endCode = execute(dialog);
        }
        result.chosen = design;
        return result;
    };
    family.at = [](FGVSDocument& run, long position) -> OdObject* {
        AllSet designs(run.GetBase());
        Design* design = nullptr;
        EXPECT_EQ(designs.Get(design, position, OdSTART), 0);
        // Gives back the reference that Get took. The address is then good only for comparing,
        // while someone else, here the test with its chosen design, still holds the object.
        if (design != nullptr) designs.Unget(design);
        return design;
    };
    for (int i = 0; i < 3; ++i) family.captions[i] = captions[i];
    family.notFound = notFound;
    family.nameTaken = nameTaken;
    return family;
}

const char* const kBarrierCaptions[3] = {"Open Barrier Design", "Delete Barrier Design", "Remember Barrier Design As"};
const char* const kParallelCaptions[3] = {"Open Parallel Barrier Design", "Delete Parallel Barrier Design",
                                          "Remember Parallel Barrier Design As"};

// Each call builds the list anew. A range-for keeps the returned vector alive for the whole loop,
// so the lambdas in a test may hold family by reference.
std::vector<Family> Families() {
    return {MakeFamily<FBarrierDesign, FBarrierDesignAllSet, FBarrierDesignDialog, FBarrierDesignDeleteDialog, FBarrierDesignSaveAsDialog>(
                "barrier", kBarrierCaptions, "Barrier Design not Found.",
                "A different Barrier Design with that Name already exists."),
            MakeFamily<RVDesign, RVDesignAllSet, FParallelDesignDialog, FParallelDesignDeleteDialog, FParallelDesignSaveAsDialog>(
                "parallel", kParallelCaptions, "Parallel Barrier Design not Found.",
                "A different Parallel Barrier Design with that Name already exists.")};
}

class DesignPickers : public inputdlg_test::InputDialogTest {
protected:
    TEdit& NameEdit(TDialog& dialog) { return *dynamic_cast<TEdit*>(dialog.ChildWithId(kDesignNameEdit)); }
    TListBox& List(TDialog& dialog) { return *dynamic_cast<TListBox*>(dialog.ChildWithId(kDesignNameList)); }
    std::vector<std::string> Names(TDialog& dialog) {
        std::vector<std::string> names;
        for (int i = 0; i < List(dialog).GetCount(); ++i) names.push_back(List(dialog).GetString(i));
        return names;
    }
    // Runs a dialog modally with act inside; a dialog still open afterwards is cancelled.
    Family::Executor Act(std::function<void(TDialog&)> act) {
        // act is copied because the executor runs after Act has returned. The hook is set before
        // Execute(), which does not return until the dialog ends; the dialog itself can be held by
        // reference since the hook runs inside that call.
        return [this, act](TDialog& dialog) {
            script->OnNextModal([&dialog, act](TWindow*) {
                Pump();
                act(dialog);
                Pump();
                // A dialog that refused its input would otherwise keep Execute() from returning.
                // This cancel is also what gives such a run the end code IDCANCEL.
                if (dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible()) dialog.CmCancel();
            });
            return dialog.Execute();
        };
    }
    void Ok(TDialog& dialog) {
        uiframe::testing::ClickId(dialog, IDOK);
        Pump();
    }
};

TEST_F(DesignPickers, RunWithoutDesignsKnowsNoNameButAcceptsAnyNewOne) {
    FGVSDocument* run = MakeRun("nodesigns", 0);
    ASSERT_NE(run, nullptr);
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.what);
        for (int role : {0, 1}) {
            // The box appears while the dialog is running, so its answer has to be queued before.
            // The script's list of boxes grows through the whole test, hence the count taken first
            // and compared as boxes + 1.
            script->AnswerMessageBoxes({IDOK});
            const std::size_t boxes = script->MessageBoxes().size();
            std::string caption;
            const Family::Result result = family.run(*run, role, nullptr, Act([&](TDialog& dialog) {
                caption = dialog.GetCaption();
                EXPECT_TRUE(Names(dialog).empty());
                uiframe::testing::Type(NameEdit(dialog), "Nothing");
                Ok(dialog);
                EXPECT_TRUE(dialog.GetWidget()->isVisible());  // stays open
            }));
            EXPECT_EQ(caption, family.captions[role]);
            EXPECT_EQ(result.chosen, nullptr);
            // The unknown name left the dialog open, so it was ended by the cancel in Act and not
            // by OK.
            EXPECT_EQ(result.endCode, IDCANCEL);
            ASSERT_EQ(script->MessageBoxes().size(), boxes + 1);
            EXPECT_EQ(script->MessageBoxes().back().text, family.notFound);
            EXPECT_EQ(script->MessageBoxes().back().caption, "Error");
        }
        const Family::Result named = family.run(*run, 2, nullptr, Act([&](TDialog& dialog) {
            EXPECT_EQ(dialog.GetCaption(), family.captions[2]);
            uiframe::testing::Type(NameEdit(dialog), "Fresh");
            Ok(dialog);
        }));
        EXPECT_TRUE(named.accepted);
        EXPECT_EQ(named.name, "Fresh");
    }
}

TEST_F(DesignPickers, TwoDesignsOfOneNameGiveTheFirstInExtentOrder) {
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.what);
        // Each family gets a run of its own name, and the callback gives up each design after
        // storing it, so the dialogs load them from the database.
        FGVSDocument* run = MakeRun(std::string("twins-") + family.what, 0, 0, [&](FGVSDocument& r) {
            for (const char* name : {"Twin", "Other", "Twin"}) family.store(r, name)->Forget();
        });
        ASSERT_NE(run, nullptr);
        for (int role : {0, 1}) {
            SCOPED_TRACE(role);
            std::vector<std::string> names;
            const Family::Result result = family.run(*run, role, nullptr, Act([&](TDialog& dialog) {
                names = Names(dialog);
                // Row 2 is the second "Twin". Selecting it only puts the name into the edit; OK
                // then looks the name up and comes back with the design at position 0, not the one
                // of the selected row.
                uiframe::testing::Select(List(dialog), 2);
                Pump();
                EXPECT_EQ(NameEdit(dialog).GetText(), "Twin");
                Ok(dialog);
            }));
            EXPECT_EQ(names, (std::vector<std::string>{"Twin", "Other", "Twin"}));
            ASSERT_NE(result.chosen, nullptr);
            EXPECT_EQ(result.endCode, IDOK);
            // The first in extent order: the extent's element 0 is the same object in memory.
            EXPECT_EQ(result.chosen, family.at(*run, 0));
            // Shows that the two twins are different objects, without which the match with
            // position 0 would prove nothing about the order.
            EXPECT_NE(result.chosen, family.at(*run, 2));
            result.chosen->Forget();
        }
    }
}

TEST_F(DesignPickers, RememberAsRefusesTheNameOfAnotherDesignOnly) {
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.what);
        FGVSDocument* run = MakeRun(std::string("remember-") + family.what, 0, 0, [&](FGVSDocument& r) {
            for (const char* name : {"Twin", "Other", "Twin"}) family.store(r, name)->Forget();
        });
        ASSERT_NE(run, nullptr);
        // The designs as the views hold them: loaded from the extent.
        std::vector<OdObject*> designs;
        {
            // Row 0 gives the first "Twin" as designs[0] and row 1 gives "Other" as designs[1].
            // Both references are kept until all cases have run, because the check compares
            // objects and not names.
            const Family::Result first = family.run(*run, 0, nullptr, Act([&](TDialog& dialog) {
                uiframe::testing::Select(List(dialog), 0);
                Ok(dialog);
            }));
            ASSERT_NE(first.chosen, nullptr);
            designs.push_back(first.chosen);
            const Family::Result other = family.run(*run, 0, nullptr, Act([&](TDialog& dialog) {
                uiframe::testing::Select(List(dialog), 1);
                Ok(dialog);
            }));
            ASSERT_NE(other.chosen, nullptr);
            designs.push_back(other.chosen);
        }
        struct Case {
            const char* what;
            int named;  // index into designs
            const char* typed;
            bool doubleClick;
            bool accepted;
        };
        // Typing "Twin" looks up the first design of that name, designs[0]. Named is 0 in the
        // first case, so it finds itself and is accepted, although a second "Twin" exists; named
        // is 1 in the next case, so it finds another object and is refused.
        const Case cases[] = {
            {"its own name", 0, "Twin", false, true},
            {"another design's name", 1, "Twin", false, false},
            {"a new name", 1, "Brand New", false, true},
            {"double click on its own name", 1, nullptr, true, true},
            {"double click on another's name", 0, nullptr, true, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (!c.accepted) script->AnswerMessageBoxes({IDOK});
            const std::size_t boxes = script->MessageBoxes().size();
            std::string shown;
            const Family::Result result = family.run(*run, 2, designs[c.named], Act([&](TDialog& dialog) {
                // Read before anything is typed or clicked, since both ways of answering change
                // the edit's text.
                shown = NameEdit(dialog).GetText();
                if (c.doubleClick) {
                    DoubleClickRow(List(dialog), 1);  // "Other"
                } else {
                    NameEdit(dialog).SetText(c.typed);
                    Ok(dialog);
                }
            }));
            EXPECT_EQ(shown, c.named == 0 ? "Twin" : "Other");
            EXPECT_EQ(result.accepted, c.accepted);
            if (c.accepted) {
                EXPECT_EQ(script->MessageBoxes().size(), boxes);
                // The double-click cases have no typed text; there the accepted name is that of
                // row 1, the row clicked.
                EXPECT_EQ(result.name, c.typed != nullptr ? c.typed : "Other");
            } else {
                ASSERT_EQ(script->MessageBoxes().size(), boxes + 1);
                EXPECT_EQ(script->MessageBoxes().back().text, family.nameTaken);
                EXPECT_EQ(script->MessageBoxes().back().caption, "Error");
            }
        }
        for (OdObject* design : designs) design->Forget();
    }
}

TEST_F(DesignPickers, DoubleClickOpensAndAnEmptyNameKeepsTheDialogSilently) {
    FGVSDocument* run = MakeRun("doubleclick", 0, 0, [&](FGVSDocument& r) {
        // Both families store "Only" in the same run. Each picker lists the designs of its own
        // family, so the name is row 0 in both.
        for (const Family& family : Families()) family.store(r, "Only")->Forget();
    });
    ASSERT_NE(run, nullptr);
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.what);
        const std::size_t boxes = script->MessageBoxes().size();
        bool openAfterEmpty = false;
        const Family::Result result = family.run(*run, 0, nullptr, Act([&](TDialog& dialog) {
            // Nothing has been typed or selected yet, so this is OK with an empty name. The dialog
            // has to survive it, as the double click further down needs it open.
            Ok(dialog);
            openAfterEmpty = dialog.GetWidget()->isVisible();
            Shot(dialog, std::string("design-picker-") + family.what);
            DoubleClickRow(List(dialog), 0);
        }));
        EXPECT_TRUE(openAfterEmpty);
        // Covers both steps: neither the empty name nor the double click may bring up a message.
        EXPECT_EQ(script->MessageBoxes().size(), boxes);
        ASSERT_NE(result.chosen, nullptr);
        result.chosen->Forget();
    }
}

}  // namespace
