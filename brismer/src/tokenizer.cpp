// The in-place line splitter of the card-file reader (rules at the head of tokenizer.h).
#include <brismer/tokenizer.h>

#include <cstring>

Tokenizer::Tokenizer() = default;

void Tokenizer::SetSeparators(const char* characters) {
    separators = characters != nullptr ? characters : "";
}

void Tokenizer::SetQuotes(const char* characters) {
    quotes = characters != nullptr ? characters : "";
}

bool Tokenizer::IsSeparator(char c) const {
    return c != '\0' && separators.find(c) != std::string::npos;
}

bool Tokenizer::IsQuote(char c) const {
    return c != '\0' && quotes.find(c) != std::string::npos;
}

// Cuts the caller's buffer in place and keeps only a pointer and offsets into it, so the buffer
// has to outlive the tokens. The end is measured before any cut, which lets the second pass cross
// the zeros the first one wrote. "CARS 1200 55" ends as three strings at offsets 0, 5 and 10.
void Tokenizer::Tokenize(char* line) {
    starts.clear();
    cursor = nullptr;
    cursorToken = -1;
    lineStart = line;
    lineEnd = line != nullptr ? line + std::strlen(line) : nullptr;
    if (line == nullptr) return;
    for (char* p = line; p < lineEnd; ++p) {
        if (IsQuote(*p)) {
            const char quote = *p;
            *p = '\0';
            char* close = p + 1;
            while (close < lineEnd && *close != quote) ++close;
            // With no closing quote, just the opening one is cut and the rest of the line is split
            // as usual.
            if (close < lineEnd) {
                *close = '\0';
                // Separators before the closing quote go too: 'ROAD 1  ' gives "ROAD 1". It starts
                // at offset 1, so AtLineStart is false for it.
                for (char* back = close - 1; back > p && IsSeparator(*back); --back) *back = '\0';
                p = close;
            }
            continue;
        }
        if (IsSeparator(*p)) *p = '\0';
    }
    for (char* p = line; p < lineEnd; ++p) {
        if (*p != '\0' && (p == line || p[-1] == '\0')) starts.push_back(static_cast<std::size_t>(p - line));
    }
    if (!starts.empty()) {
        cursor = line + starts.front();
        cursorToken = 0;
    }
}

// An index out of range leaves the cursor where it was; a caller that must tell a missing token
// apart compares with Count().
Tokenizer& Tokenizer::Token(int i) {
    if (i >= 0 && i < Count()) {
        cursor = lineStart + starts[static_cast<std::size_t>(i)];
        cursorToken = i;
    }
    return *this;
}

void Tokenizer::Next() {
    if (cursor == nullptr) return;
    if (cursorToken + 1 < Count()) {
        Token(cursorToken + 1);
    } else {
        // Past the last token the cursor rests on the line's closing zero, so Current() gives ""
        // and further calls stay there.
        cursor = lineEnd;
        cursorToken = Count();
    }
}

const char* Tokenizer::Current() const {
    return cursor != nullptr ? cursor : "";
}

bool Tokenizer::Equals(const char* text) const {
    return cursor != nullptr && text != nullptr && std::strcmp(cursor, text) == 0;
}

bool Tokenizer::HasText() const {
    return cursor != nullptr && *cursor != '\0';
}

bool Tokenizer::AtLineStart() const {
    return cursor != nullptr && cursor == lineStart && *cursor != '\0';
}
