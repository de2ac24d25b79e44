// Result forms: the table layout in which query results are printed on the console.
//
// A form holds up to 99 columns, one per printable member of the result's class (or one for a
// result of a basic type), each with a header name (the member path), a type text and a width
// (the longer of the two texts plus 2). The header has three lines over the visible columns:
//
//   "|    | " then each column's name fitted to width - 1, followed by "| "
//   "|    | " then each column's type text fitted the same way, followed by "| "
//   "|----|" then width minus signs and "|" per column
//
// lines joined by "\n"; a data row is "|", the row number, then "| " before the first cell and
// each fitted value followed by "| ". Fitting pads with blanks or cuts to exactly width - 1.
//
// Type texts: the type manager's name of a basic type; "Person*" for a pointer to or a lazy
// reference of Person; the class name of an embedded object; "cset<", "lset<", "hset<",
// "allset<" or "set<" by the set kind, then the element (a type name, a class name, or a class
// name with "*" for persistent and lazy elements) and ">"; an array appends "[n]".
#pragma once

#include <odquery/odquery_export.h>

#include <odcore/odwalker.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdMetaClass;
class OdMetaSet;
class OdOqlConsole;
class OdObjectForm;

class ODQUERY_EXPORT OdFormColumn {
public:
    // Empty texts, width 0, not visible.
    void Reset();

    OdString Name;      // the member path
    OdString TypeText;
    OdString Spare;     // emptied on reset, not used otherwise
    int32_t Width = 0;  // max(length of Name, length of TypeText) + 2
    int16_t Visible = 0;
};

// Walks a class description and adds one column per printable member to a form. Only the
// description is read: the walk runs over a zeroed block, never over an object's values.
class ODQUERY_EXPORT OdFormBuilder : public OdObjectWalker {
public:
    // With the database's type manager (null database: none).
    explicit OdFormBuilder(OdBase* base);
    ~OdFormBuilder() override;

    // Fills form from cls: the walker's result; -3032 without form; -2002 without class.
    int Build(OdMetaClass* cls, OdObjectForm* form, int16_t expandArrays, int16_t followEmbedded);

    int HandleMember(void* address, OdMember* member) override;
    int HandleArrayElement(void* address, OdMember* member, unsigned long index) override;
    int HandleBaseType(void* address, char typeCode, unsigned long count) override;
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) override;
    int HandleEmbeddedObject(void* address, OdMetaClass* cls) override;
    int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) override;
    int HandleTypeSet(OdSet* set, OdMetaTypeSet* type) override;
    int HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) override;
    int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) override;
    int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) override;
    int HandlePersContainer(OdObject* container, OdMetaPersContainer* type) override;
    // TypeText by the set kind: 1 "cset<", 2 "lset<", 3 "hset<", 4 "allset<", else "set<". 0.
    virtual int SetSetKindText(OdMetaSet* desc);

private:
    // The column of the member being walked, unless only the type text is wanted.
    int AddCurrent();
    OdString TypeName(char typeId) const;

    OdString ColumnName;
    OdString TypeText;
    OdObjectForm* Form = nullptr;
    int16_t FollowEmbedded = 0;
    int16_t ExpandArrays = 0;
    int16_t TypeOnly = 0;     // type texts are computed, no column is added
    int16_t MemberGuard = 0;  // further members are skipped
};

class ODQUERY_EXPORT OdObjectForm {
public:
    static constexpr int32_t kSlots = 100;
    static constexpr int32_t kMaxColumns = 99;

    // All columns reset; a builder is made when base is given.
    explicit OdObjectForm(OdBase* base);
    virtual ~OdObjectForm();
    OdObjectForm(const OdObjectForm&) = delete;
    OdObjectForm& operator=(const OdObjectForm&) = delete;

    void Reset();
    // The next column: 0, or -1 when 99 columns are present (nothing added).
    int AddColumn(const OdString& name, const OdString& typeText);
    // One column named name whose type text is the type manager's name of typeId.
    int AddTypeColumn(char typeId, const OdString& name);
    // One column per printable member of cls (the builder's result), -3099 without builder.
    int Build(OdMetaClass* cls, int16_t expandArrays = 0, int16_t followEmbedded = 0);
    // Builds the header text and writes it followed by a line end.
    void PrintHeader(OdOqlConsole& console);
    // The column's flag and width; 0 outside 0..ColumnCount.
    int16_t IsVisible(int32_t column) const;
    int32_t GetWidth(int32_t column) const;
    // Makes text exactly width - 1 characters long (blanks added or the rest cut).
    void FitToColumn(int32_t column, OdString& text) const;
    // A visible column's cell ("| " first for column 0), the fitted text and "| ".
    void PrintCell(OdOqlConsole& console, int32_t column, const OdString& text);
    // "|" and the row number.
    void PrintRowStart(OdOqlConsole& console, int32_t row);
    // The text and "| ".
    void PrintText(OdOqlConsole& console, const OdString& text);

    const OdString& GetHeaderText() const { return HeaderText; }
    int32_t GetColumnCount() const { return ColumnCount; }
    const OdFormColumn& GetColumn(int32_t column) const { return Columns[column]; }
    OdBase* GetBase() const { return Base; }

private:
    static void Fit(OdString& text, int32_t width);

    OdBase* Base;
    OdFormBuilder* Builder = nullptr;
    OdFormColumn Columns[kSlots];
    OdString HeaderText;
    int32_t ColumnCount = 0;
};
