#pragma once
// Validators of edit controls: the per-keystroke check (IsValidInput), the whole-text check
// (IsValid) with its error report (Error), the adjustment of a text (Adjust) and, under the
// transfer option, the conversion between the field's text and a value of the transfer buffer
// (Transfer). The filter validator allows a set of characters; the picture validator matches a
// picture.
//
// Picture syntax:  #  a digit          ?  a letter          &  a letter, made upper case
//                  !  any character, upper case            @  any character
//                  ;  the next character literally         *  repetition: *3# three digits, *# any
//                  [] optional part    {} group             ,  alternatives of a group or part
//                  any other character stands for itself (matched without regard to case and filled
//                  in when auto-fill is on)
#include <bitset>
#include <string>

namespace uiframe {

class TWindow;

// Transfer directions.
enum TTransferDirection { tdGetData = 0, tdSetData = 1, tdSizeData = 2 };

// Validator options.
constexpr unsigned voFill = 0x0001;
constexpr unsigned voTransfer = 0x0002;
constexpr unsigned voOnAppend = 0x0004;

// A set of characters, written as a text of characters and ranges ("0-9+-.").
class TCharSet {
public:
    TCharSet() = default;
    explicit TCharSet(const std::string& chars);
    bool Has(unsigned char c) const { return bits_.test(c); }
    TCharSet& operator+=(const std::string& chars);
    TCharSet& operator-=(const std::string& chars);
    void Enable(unsigned char c) { bits_.set(c); }
    void Disable(unsigned char c) { bits_.reset(c); }

private:
    void apply(const std::string& chars, bool on);
    std::bitset<256> bits_;
};

class TValidator {
public:
    TValidator() = default;
    virtual ~TValidator() = default;

    // Reports that the text is not valid (a message box); the base reports nothing.
    virtual void Error(TWindow* owner) {}
    // The keystroke check of the text being typed; may complete it (auto-fill) unless suppressFill.
    virtual bool IsValidInput(std::string& text, bool suppressFill) { return true; }
    // The whole-text check.
    virtual bool IsValid(const std::string& text) { return true; }
    // Moves a value between the field's text and data (direction tdGetData reads the field into
    // data, tdSetData writes data into the field). → the size of the data moved; 0 when this
    // validator does not transfer (the edit's own transfer applies).
    virtual unsigned Transfer(std::string& text, void* data, TTransferDirection direction) { return 0; }
    // Adjusts the text by amount (for spinning); the base changes nothing. → the amount used.
    virtual int Adjust(std::string& text, unsigned& begPos, unsigned& endPos, int amount) { return 0; }

    // IsValid, and Error when it fails. → IsValid's answer.
    bool Valid(const std::string& text, TWindow* owner = nullptr);
    void SetOption(unsigned option) { options_ |= option; }
    void UnsetOption(unsigned option) { options_ &= ~option; }
    bool HasOption(unsigned option) const { return (options_ & option) != 0; }

private:
    unsigned options_ = 0;
};

// Allows the characters of a set: typed characters and the whole text. Reports with the string
// IDS_VALINVALIDCHAR (32521) of the application's string table.
class TFilterValidator : public TValidator {
public:
    explicit TFilterValidator(const TCharSet& validChars) : validChars_(validChars) {}
    void Error(TWindow* owner) override;
    bool IsValidInput(std::string& text, bool suppressFill) override;
    bool IsValid(const std::string& text) override;

protected:
    TCharSet validChars_;
};

// Matches the whole text against a picture; typed text must be a beginning of a match. Reports
// with the string IDS_VALPXPCONFORM (32520), which quotes the picture.
class TPXPictureValidator : public TValidator {
public:
    enum TPicResult { prComplete, prIncomplete, prEmpty, prError, prSyntax, prAmbiguous, prIncompNoFill };

    TPXPictureValidator(const std::string& picture, bool autoFill = false);
    void Error(TWindow* owner) override;
    bool IsValidInput(std::string& text, bool suppressFill) override;
    bool IsValid(const std::string& text) override;
    // Matches text: prComplete for a whole match, prIncomplete for the beginning of one, prEmpty for
    // an empty text, prError otherwise, prSyntax for a bad picture. With autoFill, literal characters
    // that must follow are added to text.
    virtual TPicResult Picture(std::string& text, bool autoFill = false);
    bool SyntaxCheck() const;
    const std::string& GetPicture() const { return picture_; }

private:
    std::string picture_;
};

} // namespace uiframe
