#pragma once
// The program's string table and the loader the run data model and the calculation take their
// message texts through. A string module answers texts by id; the program's own module holds the
// texts of the messages, prompts and progress lines of the run data model and the calculation.
// FResourceString loads one text at a time into a buffer of its own; a missing text is "".
#include <cstddef>
#include <map>
#include <string>

// A source of texts by id (the stand-in of a resource module's string table).
class FStringModule {
public:
    virtual ~FStringModule() = default;
    // Copies the text of id into buffer (size characters with the terminating zero; a longer text
    // is cut to size - 1 characters) and returns the number of characters copied; 0, with an empty
    // buffer, when there is no such text. Nothing is written when buffer is null or size is 0.
    virtual int LoadString(int id, char* buffer, int size) const;
    // The text of id, or null.
    virtual const char* Find(int id) const = 0;
};

// A table of texts in memory.
class FStringTable : public FStringModule {
public:
    const char* Find(int id) const override;
    // Adds or replaces the text of id.
    void Set(int id, std::string text) { texts[id] = std::move(text); }
    // Every text by id, in id order.
    const std::map<int, std::string>& Texts() const { return texts; }

    // The program's own texts. The same object for the whole program; read only.
    static const FStringTable& Program();

private:
    std::map<int, std::string> texts;
};

// Loader of one text at a time. With a module and a size of at least 1 it owns a buffer of
// size + 1 characters; without either it has no buffer and every Load answers "".
class FResourceString {
public:
    FResourceString(const FStringModule* module, int size);
    ~FResourceString();
    FResourceString(const FResourceString&) = delete;
    FResourceString& operator=(const FResourceString&) = delete;

    // The text of id, at most size - 1 characters; "" when there is no buffer or no such text. The
    // result stays valid until the next Load or the destruction of this object.
    const char* Load(int id);

private:
    const FStringModule* module;
    int size;
    char* buffer = nullptr;
};
