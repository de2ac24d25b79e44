// The module's resources, the program directory, and the lookup of response tables.
#include "uiframe/core.h"

#include <cstring>
#include <filesystem>

namespace uiframe {

// These defaults go into the same table that SetString and SetStrings write to, so a program
// replaces one by setting its id again. A replacement must keep the same format placeholders, in
// the same order.
TModule::TModule(std::string name) : name_(std::move(name))
{
    // The framework's own reports; the program's string table may give other texts.
    strings_[IDS_VALPXPCONFORM] = "Input does not conform to picture:\n\"%s\"";
    strings_[IDS_VALINVALIDCHAR] = "Invalid character in input";
    strings_[IDS_VALNOTINRANGE] = "Value is not in the range %ld to %ld.";
    strings_[IDS_VALNOTINLIST] = "Input is not in valid-list";
    strings_[IDS_VALBADSYNTAX] = "Validator syntax error";
    strings_[IDS_SAVECHANGES] = "Save changes to %s?";
    strings_[IDS_UNTITLED] = "Untitled";
}

TModule::~TModule() = default;

// Returns the characters copied without the terminator: "Untitled" with size 5 stores "Unti" and
// returns 4.
int TModule::LoadString(int id, char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    // The buffer is made an empty string first, so it can be read even when the id is unknown.
    buffer[0] = '\0';
    auto it = strings_.find(id);
    if (it == strings_.end())
        return 0;
    size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// An unknown id and an empty text both give an empty string; HasString tells them apart.
std::string TModule::LoadString(int id) const
{
    auto it = strings_.find(id);
    return it == strings_.end() ? std::string() : it->second;
}

bool TModule::HasString(int id) const
{
    return strings_.count(id) != 0;
}

void TModule::SetString(int id, std::string text)
{
    strings_[id] = std::move(text);
}

// Adds to the table without clearing it. For an id that occurs twice the later text stays.
void TModule::SetStrings(std::initializer_list<std::pair<const int, std::string>> strings)
{
    for (const auto& s : strings)
        strings_[s.first] = s.second;
}

void TModule::SetBitmap(int id, QImage image)
{
    bitmaps_[id] = std::move(image);
}

// An unknown id gives a null QImage, which callers can test with isNull().
QImage TModule::LoadBitmap(int id) const
{
    auto it = bitmaps_.find(id);
    return it == bitmaps_.end() ? QImage() : it->second;
}

void TModule::SetCursor(int id, QImage image, TPoint hotSpot)
{
    cursors_[id] = CursorImage{std::move(image), hotSpot};
}

bool TModule::HasCursor(int id) const
{
    return cursors_.count(id) != 0;
}

// The pointer leads into the module's own table and is null for an unknown id. Setting the same id
// again changes the cursor it points to.
const TModule::CursorImage* TModule::FindCursor(int id) const
{
    auto it = cursors_.find(id);
    return it == cursors_.end() ? nullptr : &it->second;
}

// Follows Linux's /proc/self/exe link, so the result does not depend on the working directory. It
// ends in a slash, ready for a file name: /opt/app/prog gives /opt/app/. On failure it is empty,
// and no exception is thrown for an unreadable link.
std::string GetProgramDirectory()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return {};
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// Searches this table, then its bases, so an entry in a derived class hides the base's entry for
// the same id and code. An entry without a handler is passed over and hides nothing.
const TResponseEntry* TResponseTable::FindHandler(uint32_t id, uint32_t notify) const
{
    for (const TResponseTable* t = this; t; t = t->base_)
        for (const TResponseEntry& e : t->entries_)
            if (e.id == id && e.notify == notify && e.handler)
                return &e;
    return nullptr;
}

// Matches on the id alone, since enabling does not depend on a notification code. Handler and
// enabler of one command may thus come from different tables.
const TResponseEntry* TResponseTable::FindEnabler(uint32_t id) const
{
    for (const TResponseTable* t = this; t; t = t->base_)
        for (const TResponseEntry& e : t->entries_)
            if (e.id == id && e.enabler)
                return &e;
    return nullptr;
}

// Returns false if no table has a handler, so that the caller can offer the command elsewhere. The
// handler's own outcome is not reported.
bool TEventHandler::DispatchCommand(uint32_t id)
{
    const TResponseTable* table = GetResponseTable();
    const TResponseEntry* entry = table ? table->FindHandler(id) : nullptr;
    if (!entry)
        return false;
    entry->handler(this);
    return true;
}

bool TEventHandler::DispatchEnable(TCommandEnabler& enabler)
{
    const TResponseTable* table = GetResponseTable();
    const TResponseEntry* entry = table ? table->FindEnabler(enabler.GetId()) : nullptr;
    if (!entry)
        return false;
    entry->enabler(this, enabler);
    return true;
}

// The handler receives just this object; which child and code it serves is fixed by its table
// entry.
bool TEventHandler::DispatchNotify(uint32_t childId, uint32_t code)
{
    const TResponseTable* table = GetResponseTable();
    const TResponseEntry* entry = table ? table->FindHandler(childId, code) : nullptr;
    if (!entry)
        return false;
    entry->handler(this);
    return true;
}

} // namespace uiframe
