// Helpers of the query tests: members named by one letter (the letter's index is the member
// position), infix queries written from a line of words, and prefix queries read back as words.
#pragma once

#include <odcore/odparams.h>
#include <odcore/odquery.h>

#include <odtypes/odstring.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Turns a short line of words into calls that write a query, and a written query back into such a
// line, so that a test can compare plain text instead of bytes. Writing and reading share one
// mapping, letter minus 'a' for the member position, and one class identifier. The reader takes an
// operation code and then calls the getter that belongs to it, because a record must be fetched
// before the next code can be asked for.
inline const OdClassId kQueryClass(120, 1);

// A member comparison "member = 7" of the member named by the letter.
inline int PutLetter(OdQuery& q, char letter) {
    // Four stored value bytes with count 1, so a letter makes a record of known size: 4 + 21 + 2 +
    // 4 = 31 bytes.
    const int32_t value = 7;
    return q.PutMember(kQueryClass, static_cast<uint16_t>(letter - 'a'), OdT_LONG, 1, &value, 1, 1,
                       0);
}

// Writes "a AND ( b OR c ) AND NOT d" word by word: letters are members, "1"/"0" constants,
// "S:x" a sort member of x, "ARG" a named argument. The first error is returned.
inline int WriteWords(OdQuery& q, const std::string& words) {
    std::istringstream in(words);
    std::string w;
    while (in >> w) {
        int err = 0;
        if (w == "AND") err = q.SetBoolOp(OdBOOL_AND);
        else if (w == "OR") err = q.SetBoolOp(OdBOOL_OR);
        else if (w == "XOR") err = q.SetBoolOp(OdBOOL_XOR);
        else if (w == "NOT") err = q.SetBoolOp(OdBOOL_NOT);
        else if (w == "NAND") err = q.SetBoolOp(OdBOOL_NAND);
        else if (w == "NOR") err = q.SetBoolOp(OdBOOL_NOR);
        else if (w == "NXOR") err = q.SetBoolOp(OdBOOL_NXOR);
        else if (w == "(") err = q.OpenBracket();
        else if (w == ")") err = q.CloseBracket();
        else if (w == "1" || w == "0") err = q.SetConstant(w == "1");
        else if (w == "ARG") err = q.PutArgument(kQueryClass, 0, OdString("text"), nullptr);
        else if (w.rfind("S:", 0) == 0)
            err = q.PutSortMember(kQueryClass, static_cast<uint16_t>(w[2] - 'a'), OdT_LONG, 1, 0,
                                  -1, -1, 0);
        else err = PutLetter(q, w[0]);
        // Stops at the first refused word; the words before it stay in the queue. A word that
        // matches no keyword counts by its first character alone, so "abc" writes member a.
        if (err) return err;
    }
    return 0;
}

// Reads a query from the start as words; sub-queries as "SUB[ ... ]" with their own words.
inline std::string ReadWords(OdQuery& q) {
    // Reading moves the position inside the query, so without this a second call on the same query
    // would start where the first one ended.
    q.Rewind();
    std::vector<std::string> words;
    for (;;) {
        OdOpId code = 0;
        // The code only announces the record. The cases below fetch its contents even where they
        // print little of them, since a pending record makes the next call fail.
        if (q.NextOperation(code) != 0) return "read error";
        if (code == OdOP_END) break;
        switch (code) {
            case OdOP_MEMBER: {
                OdClassId cid;
                uint16_t pos = 0, count = 0, op = 0, rel = 0;
                char type = 0;
                void* value = nullptr;
                uint32_t elements = 0;
                if (q.GetMember(cid, pos, type, count, value, op, elements, rel)) return "bad member";
                // The getter allocates the value for its caller, as an array of bytes; it is null
                // for a member with count 0, which delete[] accepts.
                delete[] static_cast<unsigned char*>(value);
                words.push_back(std::string(1, static_cast<char>('a' + pos)));
                break;
            }
            case OdOP_SORT_MEMBER: {
                OdClassId cid;
                uint16_t pos = 0, count = 0, flags = 0;
                char type = 0;
                OdSortOp order = 0;
                int16_t len = 0, max = 0;
                if (q.GetSortMember(cid, pos, type, count, order, len, max, flags)) return "bad sort";
                words.push_back("S:" + std::string(1, static_cast<char>('a' + pos)));
                break;
            }
            case OdOP_BOOL_OP: {
                uint8_t op = 0;
                if (q.GetBoolOp(op)) return "bad op";
                // The chain tests six operators by value and lets the rest fall to "NXOR", so a
                // new operator needs its own branch here or it would read as NXOR.
                const char* name = op == OdBOOL_AND    ? "AND"
                                   : op == OdBOOL_OR   ? "OR"
                                   : op == OdBOOL_XOR  ? "XOR"
                                   : op == OdBOOL_NOT  ? "NOT"
                                   : op == OdBOOL_NAND ? "NAND"
                                   : op == OdBOOL_NOR  ? "NOR"
                                                       : "NXOR";
                words.push_back(name);
                break;
            }
            case OdOP_CONSTANT: {
                uint16_t v = 0;
                if (q.GetConstant(v)) return "bad constant";
                words.push_back(v ? "1" : "0");
                break;
            }
            case OdOP_SUB_QUERY: {
                OdClassId sub, cid;
                uint16_t pos = 0, rel = 0;
                OdQuery* subQuery = nullptr;
                uint32_t elements = 0;
                if (q.GetSubQuery(sub, cid, pos, subQuery, elements, rel)) return "bad sub-query";
                // The recursion rewinds and reads the sub-query on its own position. A failure
                // inside it ends up between the brackets, as in "SUB[bad op]", while the outer
                // reading goes on.
                words.push_back("SUB[" + (subQuery ? ReadWords(*subQuery) : std::string()) + "]");
                break;
            }
            case OdOP_ARGUMENT: {
                OdClassId cid;
                uint16_t pos = 0;
                OdString name;
                OdParameterList* params = nullptr;
                if (q.GetArgument(cid, pos, name, params)) return "bad argument";
                delete params;
                words.push_back("ARG");
                break;
            }
            // Brackets consist of the code alone, so no getter follows them.
            case OdOP_OPEN: words.push_back("("); break;
            case OdOP_CLOSE: words.push_back(")"); break;
            default: return "unknown code";
        }
    }
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}
