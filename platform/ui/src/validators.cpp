// Character sets, the filter validator and the picture validator.
#include "uiframe/validators.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "uiframe/application.h"
#include "uiframe/commdlg.h"

namespace uiframe {

// Decides whether text typed by a user is acceptable, either by a set of allowed characters or by
// a picture that describes its form. A picture is parsed into a tree by PicParser and compared by
// PicMatcher, whose result of 0, 1 or 2 becomes the outcome of Picture. IsValidInput judges text
// that is still being typed, so the picture validator accepts a mere beginning there, while
// IsValid wants a finished text or an empty one. Valid ties this together by calling IsValid and
// then Error on failure.
TCharSet::TCharSet(const std::string& chars)
{
    apply(chars, true);
}

TCharSet& TCharSet::operator+=(const std::string& chars)
{
    apply(chars, true);
    return *this;
}

TCharSet& TCharSet::operator-=(const std::string& chars)
{
    apply(chars, false);
    return *this;
}

// A range is written "a-z" between two digits or two letters of the same case; every other "-"
// stands for itself, so "0-9+-." is the digits, plus, minus and point.
void TCharSet::apply(const std::string& chars, bool on)
{
    auto sameKind = [](unsigned char a, unsigned char b) {
        return (std::isdigit(a) && std::isdigit(b)) || (std::islower(a) && std::islower(b)) ||
               (std::isupper(a) && std::isupper(b));
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(chars[i]);
        // "a-c" sets a, b and c. In "+-." the neighbours are of no common kind, so the three
        // characters are set one by one; the same happens to a reversed range such as "z-a".
        if (i + 2 < chars.size() && chars[i + 1] == '-' && sameKind(c, static_cast<unsigned char>(chars[i + 2])) &&
            c <= static_cast<unsigned char>(chars[i + 2])) {
            for (unsigned ch = c; ch <= static_cast<unsigned char>(chars[i + 2]); ++ch)
                bits_.set(ch, on);
            // Skips the dash and the upper end; the loop's own step passes the lower end.
            i += 2;
            continue;
        }
        bits_.set(c, on);
    }
}

// Shows the message on failure, whereas IsValid is silent and suits a quiet check.
bool TValidator::Valid(const std::string& text, TWindow* owner)
{
    if (IsValid(text))
        return true;
    Error(owner);
    return false;
}

namespace {

std::string moduleString(int id)
{
    TApplication* app = TApplication::Current();
    if (app)
        return app->LoadString(id);
    // Without a running application, a temporary module with an empty name looks the string up.
    TModule fallback("");
    return fallback.LoadString(id);
}

std::string caption()
{
    TApplication* app = TApplication::Current();
    return app ? app->GetName() : std::string();
}

} // namespace

void TFilterValidator::Error(TWindow* owner)
{
    MessageBox(owner, moduleString(IDS_VALINVALIDCHAR), caption(), MB_ICONEXCLAMATION | MB_OK);
}

bool TFilterValidator::IsValidInput(std::string& text, bool)
{
    // The text is not altered, and empty text passes because no character can fail.
    for (unsigned char c : text)
        if (!validChars_.Has(c))
            return false;
    return true;
}

bool TFilterValidator::IsValid(const std::string& text)
{
    std::string copy = text;
    // The qualified name bypasses virtual dispatch, so an override of IsValidInput in a derived
    // class has no effect here.
    return TFilterValidator::IsValidInput(copy, true);
}

namespace {

// The picture as a tree.
struct PicNode {
    // Sequence and Alternatives have any number of kids, Optional and Repeat exactly one, and the
    // single-character kinds none. ch matters for Literal alone.
    enum Kind { Literal, Digit, Letter, UpperLetter, AnyUpper, Any, Sequence, Alternatives, Optional, Repeat };
    PicNode(Kind k, char c = 0) : kind(k), ch(c) {}
    Kind kind;
    char ch;
    int count = -1; // Repeat: -1 any number
    std::vector<PicNode> kids;
};

// A recursive descent parser: alternatives are made of sequences, sequences of items, and an item
// may hold bracketed alternatives again. After a mistake ok_ turns false, which ends the loops on
// every level.
class PicParser {
public:
    explicit PicParser(const std::string& pic) : pic_(pic) {}
    bool Parse(PicNode& root)
    {
        root = alternatives();
        // Leftover text means a closing bracket that was never opened: in "a]b" the sequence stops
        // at position 1 and nothing consumes the bracket.
        return ok_ && pos_ == pic_.size();
    }

private:
    PicNode alternatives()
    {
        PicNode alt(PicNode::Alternatives);
        // A branch may be empty: "a," accepts either an a or nothing.
        alt.kids.push_back(sequence());
        while (ok_ && pos_ < pic_.size() && pic_[pos_] == ',') {
            ++pos_;
            alt.kids.push_back(sequence());
        }
        return alt;
    }
    PicNode sequence()
    {
        PicNode seq(PicNode::Sequence);
        while (ok_ && pos_ < pic_.size() && pic_[pos_] != ',' && pic_[pos_] != ']' && pic_[pos_] != '}')
            seq.kids.push_back(item());
        return seq;
    }
    PicNode item()
    {
        // Reads without a bounds check, so callers make sure that a character is left.
        char c = pic_[pos_++];
        switch (c) {
        case '#': return {PicNode::Digit};
        case '?': return {PicNode::Letter};
        case '&': return {PicNode::UpperLetter};
        case '!': return {PicNode::AnyUpper};
        case '@': return {PicNode::Any};
        // The semicolon takes the next character literally: ";#" is a number sign, not a digit. At
        // the end of the picture it has nothing to quote and is an error.
        case ';':
            if (pos_ >= pic_.size()) {
                ok_ = false;
                return {PicNode::Literal};
            }
            return {PicNode::Literal, pic_[pos_++]};
        case '*': {
            // "*3#" means exactly three digits, while "*#" keeps -1 and means any number,
            // including none.
            int count = -1;
            if (pos_ < pic_.size() && std::isdigit(static_cast<unsigned char>(pic_[pos_]))) {
                count = 0;
                while (pos_ < pic_.size() && std::isdigit(static_cast<unsigned char>(pic_[pos_])))
                    count = count * 10 + (pic_[pos_++] - '0');
            }
            if (pos_ >= pic_.size()) {
                ok_ = false;
                return {PicNode::Literal};
            }
            PicNode rep(PicNode::Repeat);
            rep.count = count;
            // The repeated part is one item, which may be a whole group: "*{ab}" repeats the pair.
            rep.kids.push_back(item());
            return rep;
        }
        case '[':
        case '{': {
            // Both brackets hold alternatives. Braces merely group and return them as they are;
            // square brackets wrap them in an Optional node.
            PicNode inner = alternatives();
            char close = c == '[' ? ']' : '}';
            if (pos_ >= pic_.size() || pic_[pos_] != close) {
                ok_ = false;
                return inner;
            }
            ++pos_;
            if (c == '{')
                return inner;
            PicNode opt(PicNode::Optional);
            opt.kids.push_back(std::move(inner));
            return opt;
        }
        default:
            return {PicNode::Literal, c};
        }
    }

    // A reference, so the picture string must outlive the parser.
    const std::string& pic_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Matching with backtracking. Results: 2 the whole text matches the whole picture, 1 the text is
// the beginning of a match, 0 no match.
class PicMatcher {
public:
    PicMatcher(std::string& text) : text_(text) {}
    using Next = std::function<int(size_t)>;

    int Match(const PicNode& root)
    {
        // Matching works with continuations: each node receives a function that matches the rest
        // of the picture from a given position. This outermost one runs when the picture is used
        // up, and text left over then means no match.
        return match(root, 0, [this](size_t pos) {
            if (pos != text_.size())
                return 0;
            // Copied at this moment because ups_ is emptied again while the calls return.
            best_ = ups_;
            return 2;
        });
    }
    // Positions that the complete match made upper case.
    const std::vector<size_t>& UpperPositions() const { return best_; }

private:
    int one(bool fits, size_t pos, bool upper, const Next& next)
    {
        // Tested before fits: when the text has run out and the picture wants more, the text is a
        // valid beginning. "12" against "##-" reaches the dash at position 2 and gives 1.
        if (pos >= text_.size())
            return 1;
        if (!fits)
            return 0;
        // Pushed and popped around the rest of the match, so ups_ describes the path being tried
        // and failed branches leave no trace.
        if (upper)
            ups_.push_back(pos);
        int r = next(pos + 1);
        if (upper)
            ups_.pop_back();
        return r;
    }

    int match(const PicNode& n, size_t pos, const Next& next)
    {
        unsigned char c = pos < text_.size() ? static_cast<unsigned char>(text_[pos]) : 0;
        switch (n.kind) {
        case PicNode::Literal:
            // Literals match in either case, and the text keeps the case it was typed in.
            return one(std::tolower(c) == std::tolower(static_cast<unsigned char>(n.ch)), pos, false, next);
        case PicNode::Digit:
            return one(std::isdigit(c) != 0, pos, false, next);
        case PicNode::Letter:
            return one(std::isalpha(c) != 0, pos, false, next);
        case PicNode::UpperLetter:
            return one(std::isalpha(c) != 0, pos, true, next);
        case PicNode::AnyUpper:
            return one(true, pos, true, next);
        case PicNode::Any:
            return one(true, pos, false, next);
        case PicNode::Sequence:
            return sequence(n, 0, pos, next);
        case PicNode::Alternatives: {
            int best = 0;
            for (const PicNode& k : n.kids) {
                // The best result of the branches counts: a complete match beats a beginning. The
                // search stops at 2, which also keeps best_ from being overwritten by a later
                // branch.
                best = std::max(best, match(k, pos, next));
                if (best == 2)
                    break;
            }
            return best;
        }
        case PicNode::Optional: {
            // Leaving the part out is tried first. For "[1]2" and the text "12" that fails on the
            // 1, and the second attempt with the part succeeds.
            int skip = next(pos);
            if (skip == 2)
                return 2;
            return std::max(skip, match(n.kids[0], pos, next));
        }
        case PicNode::Repeat:
            return repeat(n, n.count, pos, next);
        }
        return 0;
    }

    int sequence(const PicNode& seq, size_t index, size_t pos, const Next& next)
    {
        if (index == seq.kids.size())
            return next(pos);
        // The rest of the sequence becomes the continuation of this kid, so a kid with several
        // ways to match can try another when the rest fails. Capturing by reference works because
        // the lambda is not used after this call returns.
        return match(seq.kids[index], pos, [&](size_t p) { return sequence(seq, index + 1, p, next); });
    }

    int repeat(const PicNode& rep, int left, size_t pos, const Next& next)
    {
        if (left == 0)
            return next(pos);
        if (left < 0) {
            // An unlimited repeat first tries to stop here, then tries one more round.
            int stop = next(pos);
            if (stop == 2 || pos >= text_.size())
                return std::max(stop, pos >= text_.size() ? 1 : 0);
            return std::max(stop, match(rep.kids[0], pos, [&](size_t p) {
                                // A round that consumed nothing is refused; otherwise a picture
                                // like "*[#]" would recurse forever at the same position.
                                return p == pos ? 0 : repeat(rep, -1, p, next);
                            }));
        }
        // A counted repeat must use up its rounds: "*2#" with the text "1" matches one digit, then
        // finds the text at its end and gives 1.
        return match(rep.kids[0], pos, [&](size_t p) { return repeat(rep, left - 1, p, next); });
    }

    std::string& text_;
    std::vector<size_t> ups_;
    std::vector<size_t> best_;
};

// The literal characters of a picture (the candidates of auto-fill).
void literals(const PicNode& n, std::set<char>& out)
{
    if (n.kind == PicNode::Literal)
        out.insert(n.ch);
    for (const PicNode& k : n.kids)
        literals(k, out);
}

} // namespace

TPXPictureValidator::TPXPictureValidator(const std::string& picture, bool autoFill) : picture_(picture)
{
    if (autoFill)
        SetOption(voFill);
}

bool TPXPictureValidator::SyntaxCheck() const
{
    PicNode root(PicNode::Sequence);
    // The parser itself accepts an empty picture, so that case is ruled out separately.
    return !picture_.empty() && PicParser(picture_).Parse(root);
}

TPXPictureValidator::TPicResult TPXPictureValidator::Picture(std::string& text, bool autoFill)
{
    PicNode root(PicNode::Sequence);
    // Syntax is checked before empty text, so a broken picture is reported even when nothing has
    // been typed.
    if (!PicParser(picture_).Parse(root))
        return prSyntax;
    if (text.empty())
        return prEmpty;
    PicMatcher matcher(text);
    int r = matcher.Match(root);
    if (r == 2) {
        // Capitals are applied on a complete match: picture "&&" turns "ab" into "AB", while an
        // unfinished text stays as typed.
        for (size_t p : matcher.UpperPositions())
            text[p] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[p])));
        return prComplete;
    }
    if (r == 0)
        return prError;
    if (autoFill) {
        // Add literal characters while exactly one of them continues the text.
        std::set<char> candidates;
        literals(root, candidates);
        // With "##-##" and the text "12" the dash is the sole literal that fits, giving "12-";
        // then no literal fits and the loop ends. The limit stops pictures such as "*-#", which
        // would accept another dash forever.
        for (int guard = 0; guard < 256; ++guard) {
            std::string chosen;
            int found = 0;
            for (char c : candidates) {
                std::string trial = text + c;
                PicMatcher m(trial);
                if (m.Match(root) > 0) {
                    ++found;
                    chosen = trial;
                }
            }
            // None means that the user has to type something, and several mean a choice that is
            // the user's to make.
            if (found != 1)
                break;
            text = chosen;
            PicMatcher m(text);
            if (m.Match(root) == 2)
                return prComplete;
        }
    }
    return prIncomplete;
}

bool TPXPictureValidator::IsValidInput(std::string& text, bool suppressFill)
{
    std::string work = text;
    TPicResult r = Picture(work, HasOption(voFill) && !suppressFill);
    if (r == prError || r == prSyntax)
        return false;
    // The caller's text is replaced only on acceptance, with any filled-in literals and capitals;
    // a rejected text is left as it was.
    text = work;
    return true;
}

bool TPXPictureValidator::IsValid(const std::string& text)
{
    std::string work = text;
    TPicResult r = Picture(work, false);
    // Empty text counts as valid, so a field that must be filled in needs a check of its own.
    return r == prComplete || r == prEmpty;
}

void TPXPictureValidator::Error(TWindow* owner)
{
    std::string format = moduleString(IDS_VALPXPCONFORM);
    std::string text;
    // The picture is inserted by searching rather than by printf, so percent signs inside it stay
    // plain text. A message without the placeholder is shown unchanged.
    size_t at = format.find("%s");
    if (at == std::string::npos)
        text = format;
    else
        text = format.substr(0, at) + picture_ + format.substr(at + 2);
    MessageBox(owner, text, caption(), MB_ICONEXCLAMATION | MB_OK);
}

} // namespace uiframe
