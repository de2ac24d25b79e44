/*
 * Cuts the text into lexemes by longest match and acts on each at once. At every position the
 * rules open to the current state propose a length; the winner's action may change the state, the
 * current node or the pending key, and the scan moves on by that length. A key and its value are
 * separate lexemes, so the key waits in pendingKey until its value is read.
 */
#include "odcfgscan.h"

#include <odcore/odconfigstore.h>
#include <odcore/odconfigtree.h>

#include <odbasics/oderror.h>

namespace {

// kInitial and kLine admit the same rules; kSection lasts from '[' to ']', kValue from '=' to the
// line end.
enum State { kInitial, kLine, kSection, kValue };

constexpr int kPathSize = 20;

bool IsBinary(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != 0x1A;
}

}  // namespace

int odcfgscan(const std::string& text, OdConfigMemoryTree* tree) {
    if (!tree) return OdERR_ILLEGAL_PARAM;
    // Checked before the tree is touched; a NUL let through would also cut short the copies made
    // from c_str() below.
    for (unsigned char c : text)
        if (IsBinary(c)) return OdERR_CONFIG_CANT_OPEN;

    State state = kInitial;
    OdConfigTreeNode* current = nullptr;
    std::string pendingKey;
    const std::size_t n = text.size();
    std::size_t p = 0;

    while (p < n) {
        const bool bol = p == 0 || text[p - 1] == '\n';
        std::size_t best = 0;
        int rule = 0;
        // Rules are tried in their order; a later rule wins only with a longer match.
        auto consider = [&](int r, std::size_t length) {
            if (length > best) {
                best = length;
                rule = r;
            }
        };
        auto runWhile = [&](auto accept) {
            std::size_t q = p;
            while (q < n && accept(text[q])) ++q;
            return q - p;
        };

        // 1: a comment line (blanks, a comment mark, the rest of the line).
        if (bol) {
            std::size_t q = p;
            while (q < n && (text[q] == ' ' || text[q] == '\t')) ++q;
            // For "# a=b" this rule offers 5 characters and rule 9 only the 3 before '='; for "#
            // a" both offer 3 and the earlier rule keeps the tie.
            if (q < n && (text[q] == '#' || text[q] == ';')) {
                while (q < n && text[q] != '\n') ++q;
                consider(1, q - p);
            }
        }
        if (state == kSection) {
            consider(2, runWhile([](char c) { return c != ']' && c != '\n'; }));
            // Takes everything up to the line end, so text behind the bracket is dropped.
            if (text[p] == ']') consider(3, runWhile([](char c) { return c != '\n'; }));
        }
        if (state == kValue) {
            consider(4, runWhile([](char c) { return c != '#' && c != ';' && c != '\n'; }));
            if (text[p] == '#' || text[p] == ';') consider(5, runWhile([](char c) { return c != '\n'; }));
            if (text[p] == '\n') consider(6, 1);
        }
        // Three characters beat the single '[' of rule 8, so an empty section name selects the
        // root.
        if (p + 2 < n && text[p] == '[' && text[p + 1] == ']' && text[p + 2] == '\n') consider(7, 3);
        if (state == kInitial || state == kLine) {
            if (text[p] == '[') consider(8, 1);
            consider(9, runWhile([](char c) { return c != '=' && c != '[' && c != '\n'; }));
            if (text[p] == '=') consider(10, 1);
        }
        if (state != kValue && text[p] == '\n') consider(11, 1);

        if (best == 0) {  // every character matches some rule; stay safe regardless
            ++p;
            continue;
        }
        if (best + 1 > OdCFGSCAN_BUFFER_SIZE) return OdERR_CONFIG_CANT_OPEN;  // input buffer overflow

        const std::string lexeme = text.substr(p, best);
        switch (rule) {
            case 2: {
                OdString parts[kPathSize];
                OdConfigStore::SplitPath(OdString(lexeme.c_str()), parts, kPathSize);
                current = tree->MakeSection(parts);
                break;
            }
            case 3:
            case 6:
                state = kLine;
                break;
            case 4: {
                OdString key(pendingKey.c_str());
                OdString value(lexeme.c_str());
                // For "port = 80 # x" the lexemes are "port " and " 80 "; trimming leaves "port"
                // and "80" to be stored.
                key.Trim();
                value.Trim();
                // A key is needed to address the value; a value without one is dropped.
                if (current && !key.IsEmpty()) current->keys.Set(key, value);
                break;
            }
            case 7:
                current = &tree->GetRoot();
                break;
            case 8:
                state = kSection;
                break;
            case 9:
                // Keys ahead of the first section header go to the root.
                if (!current) current = &tree->GetRoot();
                pendingKey = lexeme;
                break;
            case 10:
                state = kValue;
                break;
            default:  // 1, 5, 11: nothing
                break;
        }
        p += best;
    }
    return 0;
}
