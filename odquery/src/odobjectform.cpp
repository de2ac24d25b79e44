// Result forms and the builder that fills them from a class description.
#include <odquery/odobjectform.h>
#include <odquery/odoqlconsole.h>

#include <odcore/odbase.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <memory>
#include <string>

#include "oqltext.h"

namespace {

// Turns a class description into a table layout of column names, type texts and widths, and prints
// that table to a console. A build request on the form goes to its builder, which walks the class
// members over a zeroed dummy object; each handler composes a type text, and the finished pair
// goes back to the form as a new column. During the walk the builder keeps the current name and
// type text as shared state, which nested members extend and then restore. Printing relies on the
// widths fixed when the columns were added.
const OdString* ClassNameOf(OdMetaTypeHandle* handle) {
    OdMetaType* desc = handle ? handle->GetClassDesc() : nullptr;
    return desc ? &desc->typeName : nullptr;
}

// The class a lazy-reference description refers to: through its handle, else its link name.
OdString ReferencedName(OdMetaOnDemand* ref) {
    if (!ref) return OdString();
    if (const OdString* name = ClassNameOf(ref->refHandle)) return *name;
    return ref->linkname;
}

}  // namespace

// ---- columns ------------------------------------------------------------------------------------

void OdFormColumn::Reset() {
    // Width and Visible go to zero as well, so a reset column is hidden until AddColumn fills it
    // again.
    Name = OdString();
    TypeText = OdString();
    Spare = OdString();
    Width = 0;
    Visible = 0;
}

// ---- the builder --------------------------------------------------------------------------------

OdFormBuilder::OdFormBuilder(OdBase* base) : OdObjectWalker(base ? base->GetTypeMgr() : nullptr) {}

OdFormBuilder::~OdFormBuilder() = default;

// Columns are appended to whatever the form already holds, because the form is not reset here. A
// missing form is reported before a missing class.
int OdFormBuilder::Build(OdMetaClass* cls, OdObjectForm* form, int16_t expandArrays,
                         int16_t followEmbedded) {
    if (!form) return -3032;
    if (!cls) return -2002;
    ExpandArrays = expandArrays;
    FollowEmbedded = followEmbedded;
    Form = form;
    ColumnName = OdString();
    TypeText = OdString();
    // Only the description is read; the handlers that look at a value (a pointer slot) find
    // zeros in this block, which covers the class's whole layout.
    const size_t size = static_cast<size_t>(cls->memSize) + 64;
    // The trailing parentheses zero the block, and the unique_ptr frees it once the walk has
    // returned, so no handler may keep an address into it.
    std::unique_ptr<unsigned char[]> dummy(new unsigned char[size]());
    return (*this)(cls, static_cast<void*>(dummy.get()));
}

// In type-only mode the handlers still set TypeText but add no column; HandleMember uses this to
// learn the element type of an array. A full form makes this return -1.
int OdFormBuilder::AddCurrent() {
    if (TypeOnly || !Form) return 0;
    return Form->AddColumn(ColumnName, TypeText);
}

// An invalid type id gives an empty text. Without a type manager from the base, a temporary
// default one supplies the name.
OdString OdFormBuilder::TypeName(char typeId) const {
    OdTypeMgr* types = GetTypeMgr();
    if (!OdTypeMgr::IsValidType(typeId)) return OdString();
    if (types) return OdString(types->NameGet(typeId));
    OdTypeMgr plain;
    return OdString(plain.NameGet(typeId));
}

// Appends the member name to the current column name, lets the inherited walk dispatch to the
// handlers below, then restores both texts. A member city inside an embedded member addr therefore
// becomes addr.city, and the next member starts again from the outer name.
int OdFormBuilder::HandleMember(void* address, OdMember* member) {
    if (MemberGuard) return 0;
    if (!member) return OdObjectWalker::HandleMember(address, member);
    const OdString savedName(ColumnName);
    const OdString savedType(TypeText);
    ColumnName << member->membername;
    // A pointer's own walk never reaches the members of the object it points to.
    if (member->AsPersClassMember() && member->accmeth == 2) MemberGuard = 1;
    int r = 0;
    // Bit 0x100 marks an array member; one without it is walked directly.
    if ((member->modifier & 0x100) == 0) {
        r = OdObjectWalker::HandleMember(address, member);
    } else if (!ExpandArrays) {
        // The old mode is saved rather than simply cleared, so an array met inside another
        // type-only walk does not switch columns back on too early.
        const int16_t typeOnly = TypeOnly;
        TypeOnly = 1;
        r = OdObjectWalker::HandleMember(address, member);
        TypeOnly = typeOnly;
        if (r >= 0) {
            // An unexpanded array becomes a single column: element type T with 4 items gives the
            // type text T[4].
            TypeText << "[" << static_cast<unsigned long>(member->NumArrItems) << "]";
            r = AddCurrent();
        }
    } else {
        // The # is a placeholder that HandleArrayElement replaces with the element index.
        ColumnName << "[#]";
        r = OdObjectWalker::HandleMember(address, member);
    }
    ColumnName = savedName;
    TypeText = savedType;
    // Zero is the value this call started with, since a set guard returns at the top. Leaving it
    // set would silently drop the members that follow.
    MemberGuard = 0;
    return r;
}

int OdFormBuilder::HandleArrayElement(void* address, OdMember* member, unsigned long index) {
    if (ExpandArrays) {
        const int open = ColumnName.Find('[');
        const int close = ColumnName.Find(']');
        if (open >= 0 && close > open) {
            // Whatever stands between the brackets is replaced, so the same name serves one
            // element after another: pos[#] becomes pos[0], then pos[1]. Here open is 3 and close
            // is 5, so one character is cut at position 4 and the index goes in there.
            ColumnName.Cut(static_cast<uint16_t>(open + 1), static_cast<short>(close - open - 1));
            ColumnName.Insert(OdString(index), static_cast<uint16_t>(open + 1));
        }
    }
    return OdObjectWalker::HandleArrayElement(address, member, index);
}

int OdFormBuilder::HandleBaseType(void*, char typeCode, unsigned long) {
    TypeText = TypeName(typeCode);
    return AddCurrent();
}

int OdFormBuilder::HandleOdObjectPtr(OdObject**, OdMetaPersClass* cls) {
    TypeText = cls ? cls->typeName : OdString();
    TypeText << "*";
    return AddCurrent();
}

// Without FollowEmbedded the object is one column showing its class name. Otherwise a dot is added
// and the inherited walk brings the object's members back through HandleMember.
int OdFormBuilder::HandleEmbeddedObject(void* address, OdMetaClass* cls) {
    if (!FollowEmbedded) {
        TypeText = cls ? cls->typeName : OdString();
        return AddCurrent();
    }
    const OdString savedName(ColumnName);
    ColumnName << ".";
    const int r = OdObjectWalker::HandleEmbeddedObject(address, cls);
    ColumnName = savedName;
    return r;
}

int OdFormBuilder::HandleOnDemand(OdOnDemand*, OdMetaOnDemand* type) {
    TypeText = ReferencedName(type);
    TypeText << "*";
    return AddCurrent();
}

// Leaves the angle bracket open; the calling handler appends the element name and the closing
// bracket. A null description counts as a plain set.
int OdFormBuilder::SetSetKindText(OdMetaSet* desc) {
    switch (desc ? desc->settype : 0) {
        case 1: TypeText = OdString("cset<"); break;
        case 2: TypeText = OdString("lset<"); break;
        case 3: TypeText = OdString("hset<"); break;
        case 4: TypeText = OdString("allset<"); break;
        default: TypeText = OdString("set<"); break;
    }
    return 0;
}

int OdFormBuilder::HandleTypeSet(OdSet*, OdMetaTypeSet* type) {
    const int r = SetSetKindText(type);
    if (r != 0) return r;
    TypeText << TypeName(type ? static_cast<char>(type->typeId) : static_cast<char>(OdT_CHAR)) << ">";
    return AddCurrent();
}

int OdFormBuilder::HandleNonPersClassSet(OdSet*, OdMetaNonPersClassSet* type) {
    const int r = SetSetKindText(type);
    if (r != 0) return r;
    // The name from the element's class description wins, and the link name stands in when the
    // handle leads to none.
    const OdString* name = type ? ClassNameOf(type->elementHandle) : nullptr;
    TypeText << (name ? *name : (type ? type->linkname : OdString())) << ">";
    return AddCurrent();
}

int OdFormBuilder::HandlePersClassSet(OdObjectSet*, OdMetaPersClassSet* type) {
    const int r = SetSetKindText(type);
    if (r != 0) return r;
    const OdString* name = type ? ClassNameOf(type->elementHandle) : nullptr;
    // The star tells a set of references from a set of embedded values: lset<Person*> here,
    // lset<Person> in HandleNonPersClassSet.
    TypeText << (name ? *name : (type ? type->linkname : OdString())) << "*>";
    return AddCurrent();
}

int OdFormBuilder::HandleOnDemandSet(OdObjectSet*, OdMetaOnDemandSet* type) {
    const int r = SetSetKindText(type);
    if (r != 0) return r;
    // The element description is itself a lazy reference, so the class name lies one step further,
    // behind that reference's own handle or link name.
    OdMetaType* element = type && type->elementHandle ? type->elementHandle->GetClassDesc() : nullptr;
    TypeText << ReferencedName(element ? element->AsMetaOnDemand() : nullptr) << "*>";
    return AddCurrent();
}

int OdFormBuilder::HandlePersContainer(OdObject*, OdMetaPersContainer* type) {
    if (type) TypeText << type->typeName;
    return AddCurrent();
}

// ---- the form -----------------------------------------------------------------------------------

OdObjectForm::OdObjectForm(OdBase* base) : Base(base) {
    Reset();
    // Without a base there is no builder and Build fails with -3099, yet columns can still be
    // added by hand.
    if (base) Builder = new OdFormBuilder(base);
}

OdObjectForm::~OdObjectForm() { delete Builder; }

void OdObjectForm::Reset() {
    for (OdFormColumn& c : Columns) c.Reset();
    ColumnCount = 0;
}

int OdObjectForm::AddColumn(const OdString& name, const OdString& typeText) {
    if (ColumnCount >= kMaxColumns) return -1;
    OdFormColumn& c = Columns[ColumnCount];
    c.Name = name;
    c.TypeText = typeText;
    // With a name of 4 and a type text of 6 characters the width is 8: Fit makes the cell 7
    // characters long, and the blank after the preceding bar is the eighth.
    c.Width = static_cast<int32_t>(std::max(name.Len(), typeText.Len())) + 2;
    c.Visible = 1;
    ++ColumnCount;
    return 0;
}

int OdObjectForm::AddTypeColumn(char typeId, const OdString& name) {
    OdTypeMgr plain;
    OdTypeMgr* types = Base && Base->GetTypeMgr() ? Base->GetTypeMgr() : &plain;
    const OdString typeName(OdTypeMgr::IsValidType(typeId) ? types->NameGet(typeId) : "");
    return AddColumn(name, typeName);
}

int OdObjectForm::Build(OdMetaClass* cls, int16_t expandArrays, int16_t followEmbedded) {
    if (!Builder) return -3099;
    return Builder->Build(cls, this, expandArrays, followEmbedded);
}

// Cuts or pads the text in place to one character less than the width. A width of zero or below
// leaves an empty text.
void OdObjectForm::Fit(OdString& text, int32_t width) {
    const int32_t length = width > 0 ? width - 1 : 0;
    if (static_cast<int32_t>(text.Len()) > length)
        text.Cut(static_cast<uint16_t>(length));
    else if (static_cast<int32_t>(text.Len()) < length)
        text.Expand(static_cast<uint16_t>(length), ' ');
}

void OdObjectForm::PrintHeader(OdOqlConsole& console) {
    // Assigning here discards the header of an earlier call. Names, type texts and the rule are
    // collected first and written in one go.
    HeaderText = OdString("|    | ");
    for (int32_t i = 0; i < ColumnCount; ++i) {
        if (!Columns[i].Visible) continue;
        OdString cell(Columns[i].Name);
        Fit(cell, Columns[i].Width);
        HeaderText << cell << "| ";
    }
    HeaderText << "\n|    | ";
    for (int32_t i = 0; i < ColumnCount; ++i) {
        if (!Columns[i].Visible) continue;
        OdString cell(Columns[i].TypeText);
        Fit(cell, Columns[i].Width);
        HeaderText << cell << "| ";
    }
    HeaderText << "\n|----|";
    for (int32_t i = 0; i < ColumnCount; ++i) {
        if (!Columns[i].Visible) continue;
        // The rule uses the full width, while the cells above use one less plus the blank that
        // follows each bar, so the bars line up.
        HeaderText << std::string(static_cast<size_t>(Columns[i].Width), '-').c_str() << "|";
    }
    console << OqlBytes(HeaderText).c_str();
    endl(console);
}

int16_t OdObjectForm::IsVisible(int32_t column) const {
    if (column < 0 || column > ColumnCount || column >= kSlots) return 0;
    return Columns[column].Visible;
}

int32_t OdObjectForm::GetWidth(int32_t column) const {
    if (column < 0 || column > ColumnCount || column >= kSlots) return 0;
    return Columns[column].Width;
}

void OdObjectForm::FitToColumn(int32_t column, OdString& text) const { Fit(text, GetWidth(column)); }

void OdObjectForm::PrintCell(OdOqlConsole& console, int32_t column, const OdString& text) {
    if (!IsVisible(column)) return;
    // Closes the row number cell that PrintRowStart left open, so that call has to come first.
    if (column == 0) console << "| ";
    OdString cell(text);
    FitToColumn(column, cell);
    console << OqlBytes(cell).c_str() << "| ";
}

void OdObjectForm::PrintRowStart(OdOqlConsole& console, int32_t row) { console << "|" << row; }

// The text is written at its own length, without being fitted to a column.
void OdObjectForm::PrintText(OdOqlConsole& console, const OdString& text) {
    console << OqlBytes(text).c_str() << "| ";
}
