#pragma once
// The rows of a table. A table view (gentbl.h) holds its content as a list of row objects, one per
// grid row: the header block (run title rows, column titles, units, blank and separator rows), the
// data rows of the objects, note rows and the empty-table line. A row writes its cells into a
// tablestream (Write) and shows itself in a grid row (Display: the stream's text pasted with
// SSClipIn). Rows keep only references to stored objects and load them afresh on every Write.
//
// Row kinds (GetRowKind): -2 the empty-table line, -1 any other row, 0 header block, 1 data row of
// an object, 2 note row, 3 segment note row, 4 total-cost row. Flags: bit 0 hidden (the user hid
// the row), bit 1 loaded (its text is in the grid's row buffer), bit 2 changed (show it again).
#include <tables/tablestream.h>

#include <spread/spread.h>

#include <odcore/odondemand.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OdObject;

class FSpreadRow {
public:
    static constexpr uint32_t kHidden = 0x1;
    static constexpr uint32_t kLoaded = 0x2;
    static constexpr uint32_t kChanged = 0x4;

    FSpreadRow() = default;
    virtual ~FSpreadRow() = default;
    FSpreadRow(const FSpreadRow&) = delete;
    FSpreadRow& operator=(const FSpreadRow&) = delete;

    // The reference of the object the row shows, and of its point or second object; null for none.
    virtual OdOnDemand* GetObjectRef() { return nullptr; }
    virtual OdOnDemand* GetSecondRef() { return nullptr; }
    // Writes the row's cells into the stream; nothing in the base.
    virtual void Write(tablestream& stream) {}
    // Shows the row in grid row r: the whole row at normal weight, FormatCells, then Write's text
    // pasted from column 1 to the last.
    virtual void Display(spread::TSpread& grid, int row, tablestream& stream);
    // Cell kinds and fonts of the row; nothing in the base.
    virtual void FormatCells(spread::TSpread& grid, int row) {}
    // Loads the row's objects and hands them out with one extra use each (OdObject::Remember);
    // the caller releases them with OdObject::Forget. None in the base.
    virtual void GetRowObjects(OdObject*& object, OdObject*& second) {
        object = nullptr;
        second = nullptr;
    }
    virtual int GetRowKind() const { return -1; }
    // The row's part of a cost total; 0.
    virtual double GetCost() { return 0.0; }
    // Recomputes values that depend on other rows; nothing.
    virtual void Recalculate() {}

    bool IsHidden() const { return (flags & kHidden) != 0; }
    void SetHidden(bool on) { Set(kHidden, on); }
    bool IsLoaded() const { return (flags & kLoaded) != 0; }
    void SetLoaded(bool on) { Set(kLoaded, on); }
    bool IsChanged() const { return (flags & kChanged) != 0; }
    void SetChanged(bool on) { Set(kChanged, on); }
    uint32_t GetFlags() const { return flags; }

private:
    void Set(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
    uint32_t flags = 0;
};

// The row list of one table: owns its rows; deleting a row through the list deletes it.
class FSpreadRowList {
public:
    int GetItemsInContainer() const { return static_cast<int>(rows.size()); }
    FSpreadRow* operator[](int index) const {
        return index >= 0 && index < GetItemsInContainer() ? rows[static_cast<size_t>(index)].get() : nullptr;
    }
    // Inserts at index (rows behind move up); an index past the end appends.
    void AddAt(FSpreadRow* row, int index);
    void Add(FSpreadRow* row) { AddAt(row, GetItemsInContainer()); }
    // Removes the row at index and deletes it (rows behind move down).
    void Destroy(int index);
    void Flush() { rows.clear(); }
    // Shows the row at index r - 1 in grid row r when r is inside the list.
    void DisplayRow(spread::TSpread* grid, int gridRow, tablestream& stream);
    // The hidden flag of the row at index; false beyond the end.
    bool IsRowHidden(int index) const;

private:
    std::vector<std::unique_ptr<FSpreadRow>> rows;
};

// Font weight of a cell, or of a whole row with column -1.
void SetCellsNormal(spread::TSpread& grid, int col, int row);
void SetCellsBold(spread::TSpread& grid, int col, int row);

// A row of the run title block: its template (the cells as the table wrote them, TAB between
// cells, CR LF at the end, placeholder codes unexpanded), the last expansion, the border type of
// each column and the font weight.
class FHeaderRow : public FSpreadRow {
public:
    // Captures grid row r: column count, its whole text as the template, borders 6 (right and
    // top) in every column, bold.
    FHeaderRow(spread::TSpread& grid, int row);
    // Expands the template into the stream (placeholders, spanning and boxing) and keeps the text.
    void Write(tablestream& stream) override;
    // Borders of every column, the font on the row's first showing, the expanded text.
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;
    int GetRowKind() const override { return 0; }

    const std::string& GetTemplate() const { return templateText; }
    const std::string& GetText() const { return text; }
    const std::vector<int16_t>& GetBorders() const { return borders; }
    bool HasTemplate() const { return hasTemplate; }

protected:
    FHeaderRow() = default;
    void Capture(spread::TSpread& grid, int row);

    int32_t columnCount = 0;
    bool hasTemplate = false;
    std::string templateText;
    bool hasText = false;
    std::string text;
    std::vector<int16_t> borders;
    // The borders as captured: every expansion starts from them.
    std::vector<int16_t> originalBorders;
    bool bold = true;
};

// A column-title row: its borders are read back from the grid.
class FColumnTitleRow : public FHeaderRow {
public:
    FColumnTitleRow(spread::TSpread& grid, int row);
};

// The units row: as a column-title row, at normal weight.
class FUnitsRow : public FColumnTitleRow {
public:
    FUnitsRow(spread::TSpread& grid, int row);
};

// An empty row with right edges on every column but the last.
class FBlankRow : public FSpreadRow {
public:
    explicit FBlankRow(int columns) : columnCount(columns) {}
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;
    int GetRowKind() const override { return 0; }

protected:
    int32_t columnCount;
};

// A blank row 2.15 points high.
class FSeparatorRow : public FBlankRow {
public:
    explicit FSeparatorRow(int columns) : FBlankRow(columns) {}
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;
};

// The one row of a table without rows of its kind.
class FEmptyLine : public FSpreadRow {
public:
    static constexpr const char* kText = "  <<  This table is empty  >>  ";
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;
    int GetRowKind() const override { return -2; }
};

// The note of an object: its name, two blanks and its description, in the first cell.
class FNoteRow : public FSpreadRow {
public:
    // Each reference is set from its object when the object is given.
    FNoteRow(OdObject* object, OdObject* point);
    OdOnDemand* GetObjectRef() override { return &object; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override {}
    void GetRowObjects(OdObject*& objectOut, OdObject*& secondOut) override;
    int GetRowKind() const override { return 2; }

protected:
    OdOnDemand object;
    OdOnDemand point;
};

// What the rows share: a reference set from an object (none for null), loading one reference for
// a row (a failure reported under source and line, null then), and handing objects out with one
// extra use (GetRowObjects).
void SetRefFrom(OdOnDemand& ref, OdObject* object);
// The referenced object, or null when the reference is unset; a load error is reported with
// ReportDbError (source, line) and *failed set.
OdObject* LoadRef(OdOnDemand& ref, const char* source, int line, bool* failed = nullptr);
// Gives back an object LoadRef handed out (nothing for null).
void UnloadRef(OdOnDemand& ref, OdObject* object);
// Loads ref, remembers the object once and gives the row's own load back: the caller owns one
// use. Null when unset or on a load error (reported).
OdObject* HandOutRef(OdOnDemand& ref, const char* source, int line);
// Reports a database status from the tables (ReportDbError with the program's main window).
void ReportTableError(int status, const char* source, int line);
