#pragma once
// Tokenizer: splits one text line of an older card-file in place into tokens. Separators (blank,
// comma and tab) and quote characters (the apostrophe) that it consumes are overwritten with NULs,
// so that every token is a NUL-terminated text inside the line; a quoted text keeps its inner blanks
// and commas and its leading blanks but loses its trailing ones. The tokenizer keeps a cursor on
// one token, from which the readers take their fields.
//
// Rules of a line (p runs from the first to the last character):
//   1. p on a quote q: q becomes NUL and the next q after it is looked for. Found: it becomes NUL,
//      so do the separators directly before it, and p moves to it. Not found: nothing else
//      changes (the opening quote is gone, the rest is split normally).
//   2. p on a separator: it becomes NUL.
//   3. p advances by one.
// Then every maximal run of non-NUL characters is one token; '' gives no token at all, and
// consecutive separators give no empty tokens.
#include <cstddef>
#include <string>
#include <vector>

class Tokenizer {
public:
    Tokenizer();

    // The separator and the quote characters (each character of the text is one).
    void SetSeparators(const char* characters);
    void SetQuotes(const char* characters);

    // Splits line (NUL-terminated; it is changed and must outlive the tokenizer's use of it),
    // counts the tokens and puts the cursor on the first one (none for a line without tokens).
    void Tokenize(char* line);

    // Puts the cursor on token i when 0 <= i < Count(); otherwise the cursor stays where it is.
    // Returns the tokenizer, so that Current() can follow.
    Tokenizer& Token(int i);
    void Seek(int i) { Token(i); }
    // Moves the cursor to the next token; after the last one it stands at the line's end, where
    // the current text is empty. Without a cursor nothing happens.
    void Next();
    // The text at the cursor; empty without a cursor.
    const char* Current() const;
    // True when the text at the cursor is exactly text (case-sensitive); false without a cursor.
    bool Equals(const char* text) const;
    // True when the text at the cursor is not empty; false without a cursor.
    bool HasText() const;
    // True when the cursor stands on the line's first character: the first token begins in
    // column 1 and the cursor is on it.
    bool AtLineStart() const;
    int Count() const { return static_cast<int>(starts.size()); }
    // The number of the token under the cursor; Count() at the line's end, -1 without a cursor.
    int CursorToken() const { return cursorToken; }

private:
    bool IsSeparator(char c) const;
    bool IsQuote(char c) const;

    std::string separators;
    std::string quotes;
    char* lineStart = nullptr;
    char* lineEnd = nullptr;
    char* cursor = nullptr;
    int cursorToken = -1;
    std::vector<std::size_t> starts;  // offsets of the tokens in the line
};
