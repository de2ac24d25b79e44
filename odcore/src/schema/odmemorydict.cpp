// The dictionary built in memory: the steps of a new dictionary after its storage step.
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>

namespace {

constexpr uint16_t kUserClass = 79;  // OdUser: present once the kernel's classes are in

// The row of a factory table with exactly that class id and version, or null.
const OdFactoryTab* RowOf(const OdFactoryTab* row, const OdClassId& descid) {
    while (row) {
        // A row without a class identifier ends one run of rows, and its next leads to the
        // following run. A null next ends the search.
        if (!row->classIdentifier) {
            row = row->next;
            continue;
        }
        if (row->classIdentifier->GetLocalClassId() == descid) return row;
        ++row;
    }
    return nullptr;
}

int AddClasses(OdClassDict& dict, OdMetaTypeFactory* const* classes, const OdFactoryTab* rows) {
    OdMetaClasses& app = dict.GetAppClasses();
    for (; classes && *classes; ++classes) {
        OdMetaType* desc = (*classes)->Make(&dict);
        if (!desc) return OdERR_ILLEGAL_PARAM;
        OdBindToDictionary(desc, &dict);
        const int rc = app.AddDesc(desc, RowOf(rows, desc->descid));
        if (rc != 0) {
            // A description that has a handle is left to the class list, which
            // OdBuildMemoryDictionary clears on failure. One without a handle is discarded here.
            if (!desc->handle) OdMetaClasses::DiscardDescription(desc);
            return rc;
        }
    }
    return 0;
}

int Build(OdClassDict& dict, OdMetaTypeFactory* const* classes, const OdFactoryTab* rows) {
    OdMetaClasses& system = dict.GetSystemClasses();
    OdMetaClasses& app = dict.GetAppClasses();
    int rc = system.RegisterStaticHandles(&dict);
    if (rc != 0) return rc;
    {
        // The block closes this link step before the application classes are touched. A second
        // scope below covers their linking.
        OdLinkStepScope step(&dict);
        if (step.Result() < 0) return step.Result();
        rc = system.BuildSystemClasses(&dict, 1);
    }
    if (rc != 0) return rc;

    app.OwnMembers();
    if (rows) dict.SetFactoryTab(rows);
    OdMetaTypeFactory::MakeDefaultTypeDescs(&dict);
    OdMetaTypeHandle* user = nullptr;
    // Stops before the caller's classes are added if the default descriptions did not bring in
    // this class.
    if (app.GetCurrentHandle(user, kUserClass) != 0) return OdERR_INTERNAL_DETAILS;
    rc = AddClasses(dict, classes, rows);
    if (rc != 0) return rc;
    // Linking starts once the given classes are all listed, so they may refer to one another
    // whatever their order. The scope lasts over both LinkAll and PrepareAll.
    OdLinkStepScope step(&dict);
    if (step.Result() < 0) return step.Result();
    rc = app.LinkAll();
    if (rc == 0) rc = app.PrepareAll();
    return rc;
}

}  // namespace

int OdBuildMemoryDictionary(OdClassDict& dict, OdMetaTypeFactory* const* classes,
                            const OdFactoryTab* rows, const OdString& name) {
    if (dict.GetState() == OdOPENED) return OdERR_ALREADY_OPENED;
    // Both lists must start empty, because the failure path below clears them whole and would take
    // earlier entries along.
    if (dict.GetSystemClasses().GetNumEntries() != 0 || dict.GetAppClasses().GetNumEntries() != 0)
        return OdERR_ILLEGAL_PARAM;
    const bool connectedHere = dict.GetState() == OdINITIALIZED;
    if (connectedHere) {
        const int rc = dict.Connect(OdString());
        if (rc != 0) return rc;
    }
    if (dict.GetCommMode() != OdCM_LOCAL) return OdERR_ILLEGAL_PARAM;
    int rc = Build(dict, classes, rows);
    if (rc == 0) rc = dict.OpenInMemory(name);
    if (rc != 0) {
        dict.GetAppClasses().Clear();
        dict.GetSystemClasses().Clear();
        dict.SetFactoryTab(nullptr);
        // Undoes a connection made by this call; one that the caller had already made stays.
        if (connectedHere) dict.DisConnect();
    }
    return rc;
}
