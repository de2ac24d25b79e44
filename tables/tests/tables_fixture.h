#pragma once
// What the table tests share: runs made through File New, receivers (and other objects) stored as
// a user enters them, the run saved, closed and opened again through the kernel; a table opened
// through its open function; the rows' texts as a stream writes them; the grid's cells as shown.
#include "odaxdoc_fixture.h"
#include "dialogtest.h"

#include <tables/gentbl.h>
#include <tables/tabletemplates.h>

#include <ui/gvsview.h>

#include <nobject/dictclasses.h>

#include <spread/testing.h>

#include <uiframe/printing.h>
#include <uiframe/testing.h>

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

namespace tables_test {

namespace fs = std::filesystem;

struct ReceiverSpec {
    const char* name = "R1";
    int32_t number = 3;
    int16_t dwellings = 1;
    float x = 100, y = 200, z = 10.5f;
    float height = 4.92f;
    float existing = 0, criterion = 66, substantial = 10, goal = 8;
    bool active = true;
    const char* notes = "";
    float adjustment = 0;
};

// Stores a receiver with its one point, inside the caller's transaction. → status.
inline int StoreReceiver(OdBase* base, const ReceiverSpec& spec) {
    auto* receiver = new FReceiver();
    int r = receiver->Assign(base);
    receiver->theName = spec.name;
    receiver->theNotes = spec.notes;
    receiver->theNumber = spec.number;
    receiver->theDwellingUnits = spec.dwellings;
    receiver->theHeight = spec.height;
    receiver->theExistingLevel = spec.existing;
    receiver->theImpactCriteria = spec.criterion;
    receiver->theSubstantialIncrease = spec.substantial;
    receiver->theNoiseReductionGoal = spec.goal;
    receiver->theInactive = spec.active ? 0 : 1;
    receiver->theAdjustmentFactor = spec.adjustment;
    auto* point = new FPoint();
    if (r >= 0) r = point->Assign(base);
    point->X() = spec.x;
    point->Y() = spec.y;
    point->Z() = spec.z;
    point->theNumber = 1;
    if (r >= 0) r = receiver->thePoint.Append(point, 1);
    point->Forget();
    if (r >= 0) r = receiver->Store(OdDEEP);
    receiver->Forget();
    return r;
}

class TableTest : public rundoc_test::RunDocumentTest {
protected:
    void SetUp() override {
        rundoc_test::RunDocumentTest::SetUp();
        RegisterTableTemplates();
        printer = std::make_unique<uiframe::TPrinter>();
        FTableView::SetPrinter(printer.get());
    }
    void TearDown() override {
        FTableView::SetPrinter(nullptr);
        rundoc_test::RunDocumentTest::TearDown();
        printer.reset();
    }

    // A run "name" with what store writes, saved, closed and opened again.
    FGVSDocument* SavedRun(const std::string& name, const std::function<int(OdBase*)>& store) {
        FGVSDocument* made = NewRun(name);
        EXPECT_NE(made, nullptr);
        if (made == nullptr) return nullptr;
        EXPECT_GE(store(made->GetBase()), 0);
        made->SetModified(true, true);
        EXPECT_TRUE(made->Commit(false));
        EXPECT_TRUE(made->Close());
        manager->CloseDoc(*made);
        uiframe::testing::Pump();
        FGVSDocument* opened = OpenRun(name);
        // New runs are metric: the tests start in English units.
        if (opened != nullptr) SetRunUnits(*opened, 0);
        return opened;
    }

    // The names of the run's receivers in extent order.
    static std::vector<std::string> ReceiverNames(FGVSDocument* run) {
        std::vector<std::string> names;
        FReceiverAllSet all(run->GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            if (auto* receiver = dynamic_cast<FReceiver*>(object)) names.push_back(receiver->theName.StrGet());
            object->Forget();
            status = all.Seek(1, OdCURRENT);
        }
        return names;
    }

    // The data row whose first cell is text (null when none).
    static FSpreadRow* RowNamed(FTableView& table, const std::string& text) {
        for (int i = 0; i < table.GetRows().GetItemsInContainer(); ++i) {
            FSpreadRow* row = table.GetRows()[i];
            if (row->GetRowKind() == 1 && Cells(row)[0] == text) return row;
        }
        return nullptr;
    }
    static int GridRowOf(FTableView& table, FSpreadRow* row) {
        for (int i = 0; i < table.GetRows().GetItemsInContainer(); ++i)
            if (table.GetRows()[i] == row) return i + 1;
        return 0;
    }

    // The newest table view of document.
    template <class Table = FTableView>
    Table* LastTable(FGVSDocument* document) {
        Table* found = nullptr;
        for (uiframe::TView* view : document->Views())
            if (auto* table = dynamic_cast<Table*>(view)) found = table;
        return found;
    }

    // The text a row writes into a grid stream, split into its cells.
    static std::vector<std::string> Cells(FSpreadRow* row, int units = 0) {
        spreadstream stream(units);
        row->Write(stream);
        std::string text = stream.str();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::vector<std::string> cells;
        size_t start = 0;
        while (true) {
            size_t tab = text.find('\t', start);
            cells.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        return cells;
    }
    static std::string ExportLine(FSpreadRow* row, int units = 0) {
        exportstream stream(units);
        row->Write(stream);
        return stream.str();
    }
    // The export lines of the rows below the header, without their line ends.
    static std::vector<std::string> ExportLines(FTableView& table, int units = 0) {
        std::vector<std::string> lines;
        for (int i = table.GetHeaderRows(); i < table.GetRows().GetItemsInContainer(); ++i) {
            std::string line = ExportLine(table.GetRows()[i], units);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // Notifies the run's views of object event with a record of kind and the object.
    static void NotifyObject(FGVSDocument* run, int event, int kind, OdObject* object) {
        ViewNotificationStruct record;
        record.kind = kind;
        record.object.SetReference(object, 0);
        record.flag = 1;
        static_cast<uiframe::TDocument*>(run)->NotifyViews(event, reinterpret_cast<intptr_t>(&record));
    }

    // The receiver named name, loaded (the caller forgets it).
    static FReceiver* FindReceiver(FGVSDocument* run, const char* name) {
        FReceiverAllSet all(run->GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            auto* receiver = dynamic_cast<FReceiver*>(object);
            if (receiver != nullptr && std::string(receiver->theName.StrGet()) == name) return receiver;
            object->Forget();
            status = all.Seek(1, OdCURRENT);
        }
        return nullptr;
    }

    // Fetches the rows in view and the rows around row into the grid.
    static void Show(FTableView& table, int row = 1) {
        spread::testing::ScrollToRow(*table.GetGrid(), row);
        uiframe::testing::Pump();
    }

    // The window as a picture, kept as <name>.png in the test directory and $RKV_UI_SHOTS.
    QImage Picture(uiframe::TWindow& window, const std::string& name) {
        uiframe::testing::Pump();
        QImage image = uiframe::GrabWindow(window).convertToFormat(QImage::Format_RGB32);
        image.save(QString::fromStdString((directory / (name + ".png")).string()));
        if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0' && fs::is_directory(keep))
            image.save(QString::fromStdString((fs::path(keep) / (name + ".png")).string()));
        return image;
    }

    // Prints to a PDF in the test directory. → the path.
    std::string PrintToPdf(const std::string& name) {
        std::string path = (directory / (name + ".pdf")).string();
        printer->GetSetup().OutputName = path;
        return path;
    }
    // pdftotext -layout of path (the PDF is kept in $RKV_UI_SHOTS when that names a directory).
    static std::string PdfText(const std::string& path) {
        if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0' && fs::is_directory(keep)) {
            std::error_code ignored;
            fs::copy_file(path, fs::path(keep) / fs::path(path).filename(), fs::copy_options::overwrite_existing, ignored);
        }
        std::string command = "pdftotext -layout '" + path + "' - 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    }

    std::unique_ptr<uiframe::TPrinter> printer;
};

}  // namespace tables_test
