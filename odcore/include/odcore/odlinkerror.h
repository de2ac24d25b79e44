// Link errors of a class dictionary: the error objects a failed link leaves behind (which class,
// and which member, base relation or index could not be resolved), their texts, the manager each
// dictionary keeps them in, and the checks that mark a description or member with the first link
// error code found. Linking itself is in src/schema/odlink.cpp; the dictionary hands its manager
// out with OdClassDict::GetLinkErrorMgr.
//
// Ownership: an error object owns clones of the description, member, base relation or index
// description it names (made when the error is made; the originals may go away afterwards); the
// manager owns its error objects. The pointers the GetFailed... accessors return live as long as
// the error object.
//
// Texts are built from six process-wide formats, replaceable at any time (to translate them):
// a format may hold only "%s" placeholders (at most as many as its names; "%%" stands for one
// percent sign) and is checked when set, so a text never reads a value that is not there. Texts
// have no length limit of their own: only a text longer than a string can hold (65,534 8-bit
// characters) is cut at that length.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <vector>

class OdMetaType;
class OdMember;
class OdInherit;
class OdIndexDesc;
class OdClassIdentifier;

// Codes of the link errors the error objects carry (the update-mode codes -2081..-2086 are in
// odmeta.h).
inline constexpr int OdERR_LINK_INDEX = -2089;  // "problem with index description during dictionary link"
// A class that stays refers to a class deleted in a modify phase (the dictionary's check of
// deletions makes an OdLinkErrorRefToDelDesc with it).
inline constexpr int OdERR_REF_TO_DELETED_CLASS = -7005;

// Base of the error objects. Abstract: each kind supplies its text.
class ODCORE_EXPORT OdLinkError {
public:
    // Destroys the clone of the failed description.
    virtual ~OdLinkError();

    // The whole text of the error with the formats in force now.
    virtual OdString GetErrorString() const = 0;
    // The clone of the member, base relation or index description the error names; null in
    // this base and for a kind that names none.
    virtual OdMember* GetFailedMemberDesc() const { return nullptr; }
    virtual OdInherit* GetFailedInheritDesc() const { return nullptr; }
    virtual OdIndexDesc* GetFailedIndexDesc() const { return nullptr; }
    // The class part of the text: the class-part format ("Class: %s") filled with the failed
    // description's type name, followed by "@" and the dictionary's logical name when the
    // description belonged to a sub-dictionary of a master dictionary; an empty name without a
    // failed description.
    virtual OdString GetBaseErrorString() const;

    // The clone of the description that failed, or null.
    OdMetaType* GetFailedTypeDesc() const { return failedType; }
    int GetCode() const { return code; }

    // Replaces the class-part format for every error object, also those made before. 0, or
    // -2002 for a format with another conversion than "%s" or more than one "%s" (the format in
    // force stays).
    static int SetBaseErrorString(const OdString& format);

    OdLinkError(const OdLinkError&) = delete;
    OdLinkError& operator=(const OdLinkError&) = delete;

protected:
    // Takes a clone of type (none for null) and remembers the schema qualifier of its
    // dictionary.
    OdLinkError(OdMetaType* type, int code);
    // An error made from names alone: no failed description.
    explicit OdLinkError(int code) : code(code) {}

    OdMetaType* failedType = nullptr;
    int code = 0;
    // "@" and the logical name of the sub-dictionary the failed description came from, or
    // empty.
    OdString schemaQualifier;
};

// -2087: a description refers to one that was not found; with the member that refers when a
// member of a class does.
class ODCORE_EXPORT OdLinkErrorReferent : public OdLinkError {
public:
    // Clones of type (null: none) and member (null: none).
    OdLinkErrorReferent(OdMetaType* type, OdMember* member);
    ~OdLinkErrorReferent() override;

    // With a member: the class part, ", member: " and its name, ", undefined type: " and its link
    // name. Without: the class part, then for a lazy reference, a set of lazy references or a
    // class set the undefined-type part with its link name; nothing more for other kinds.
    OdString GetErrorString() const override;
    OdMember* GetFailedMemberDesc() const override { return failedMember; }

    // Replace the undefined-type format (", undefined type: %s") and the member format
    // (", member: %s"); one "%s" each. 0 or -2002 as SetBaseErrorString.
    static int SetErrorString(const OdString& format);
    static int SetErrorMemberString(const OdString& format);

private:
    OdMember* failedMember = nullptr;
};

// -2088: the base class of a base relation was not found.
class ODCORE_EXPORT OdLinkErrorInherit : public OdLinkError {
public:
    // Clones of type (null: none) and relation (null: none).
    OdLinkErrorInherit(OdMetaType* type, OdInherit* relation);
    ~OdLinkErrorInherit() override;

    // The class part followed directly by the undefined-base-class part with the relation's
    // base class name.
    OdString GetErrorString() const override;
    OdInherit* GetFailedInheritDesc() const override { return failedInherit; }

    // Replaces the undefined-base-class format (", undefined base class: %s"); one "%s".
    static int SetErrorString(const OdString& format);

private:
    OdInherit* failedInherit = nullptr;
};

// -2089: an index description of a class could not be linked.
class ODCORE_EXPORT OdLinkErrorIndex : public OdLinkError {
public:
    // Clones of type (null: none) and index (null: none).
    OdLinkErrorIndex(OdMetaType* type, OdIndexDesc* index);
    ~OdLinkErrorIndex() override;

    // The class part, then the undefined-index part with the index description's name (empty
    // without one).
    OdString GetErrorString() const override;
    OdIndexDesc* GetFailedIndexDesc() const override { return failedIndex; }

    // Replaces the undefined-index format (", undefined index: %s"); one "%s".
    static int SetErrorString(const OdString& format);

private:
    OdIndexDesc* failedIndex = nullptr;
};

// A class that stays refers to a class deleted in the same modify phase (code given by the
// maker, -7005 from the dictionary's check of deletions). It names no description.
class ODCORE_EXPORT OdLinkErrorRefToDelDesc : public OdLinkError {
public:
    OdLinkErrorRefToDelDesc(int code, const OdString& className, const OdString& deletedClassName);

    // The reference format ("Class <%s> has a reference to deleted class <%s>") filled with the
    // referencing class, then the deleted one; no class part.
    OdString GetErrorString() const override;
    const OdString& GetClassName() const { return className; }
    const OdString& GetDeletedClassName() const { return deletedClassName; }

    // Replaces the reference format; at most two "%s", filled in that order.
    static int SetErrorString(const OdString& format);

private:
    OdString className;
    OdString deletedClassName;
};

// The link errors of one dictionary, in the order they were added. Not locked: the dictionary's
// link steps are serialised by the dictionary.
class ODCORE_EXPORT OdLinkErrorMgr {
public:
    OdLinkErrorMgr() = default;
    // Clear.
    virtual ~OdLinkErrorMgr();

    uint32_t GetCount() const { return static_cast<uint32_t>(errors.size()); }
    // 0 with the error at position (null for a null entry); -502 past the end or below 0, error
    // left as it was.
    int Get(OdLinkError*& error, int position) const;
    // Appends the pointer, null included; the manager owns the object from then on. 0, or -501
    // when memory runs out (the object is destroyed then).
    int Add(OdLinkError* error);
    // Makes the error object of code and appends it: -2089 an OdLinkErrorIndex of type and
    // index, -2088 an OdLinkErrorInherit of type and relation (each only when both are given),
    // -2087 an OdLinkErrorReferent of type and member (member may be null; only when type is
    // given). When the objects needed are missing a null entry is appended. Add's result; -2002
    // for any other code, nothing appended.
    int MakeError(int code, OdMetaType* type, OdMember* member, OdInherit* relation,
                  OdIndexDesc* index);
    // Makes an OdLinkErrorRefToDelDesc and appends it: Add's result.
    int MakeRefToDelDescError(int code, const OdString& className,
                              const OdString& deletedClassName);
    // Destroys every error object, last first (null entries skipped), then empties the list. 0.
    int Clear();
    // Empties the list without destroying the objects (another manager owns them now). 0.
    int Detach();

    // ---- checks: each marks the description's linkErrors (a member's linkError) with its code
    // when the check fails and nothing was marked before, so the first error stays ----
    // -2081 when other is not the same description as type.
    void CheckUnique(OdMetaType* type, OdMetaType* other);
    // -2082 when current is not null and is not wanted.
    void CheckLinkedTo(OdMetaType* type, OdMetaType* current, OdMetaType* wanted);
    void CheckLinkedTo(OdMember* member, OdMetaType* current, OdMetaType* wanted);
    // -2083 when linkName is not desc's type name (nothing for a null desc).
    void CheckLinkName(OdMetaType* type, OdMetaType* desc, OdString linkName);
    void CheckLinkName(OdMember* member, OdMetaType* desc, OdString linkName);
    // -2084 when desc is not of the expected kind: for OdMetaClass's identity a persistent or
    // non-persistent class; for OdMetaContainer's a set of persistent objects, of embedded
    // objects, of values, of lazy references or of containers; for any other identity exactly
    // that kind. A null desc is of no kind.
    void CheckKind(OdMetaType* type, OdMetaType* desc, const OdClassIdentifier& expected);
    void CheckKind(OdMember* member, OdMetaType* desc, const OdClassIdentifier& expected);
    // -2085 when desc's class id is not classId (nothing for a null desc).
    void CheckVersion(OdMetaType* type, OdMetaType* desc, OdClassId classId);
    // -2086 when the type still records the class id of a linked type (LinkOdReg of the kinds
    // that have one) other than the null class id.
    void CheckLinkReg(OdMetaType* type);
    // -2086 when the type's link name is not empty.
    void CheckLinkNameEmpty(OdMetaType* type);

    OdLinkErrorMgr(const OdLinkErrorMgr&) = delete;
    OdLinkErrorMgr& operator=(const OdLinkErrorMgr&) = delete;

private:
    std::vector<OdLinkError*> errors;
};
