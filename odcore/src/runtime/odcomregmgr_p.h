// What the served-object registry asks of the kernel root and of the class rights: the calling
// thread's current transaction, and whether that transaction's client may read a class.
#pragma once

#include <odtypes/odstring.h>

class OdLocalAdmin;
class OdLocalBucket;
class OdRoot;
class OdTransaction;

// The running kernel's root, or null.
OdRoot* OdComRegRoot();
// The calling thread's current transaction, null outside one or without a kernel.
OdTransaction* OdComRegCallingTransaction();

// Whether the calling thread's client may read the class of the local class storage: always with
// authorization off and for the kernel's own classes; otherwise by the rights the installed
// source gives the client's transaction (rights that depend on the object leave the class
// readable: the objects are checked one by one when they are read). No source: not readable.
bool OdComRegMayReadClass(OdLocalBucket& bucket);
// The same for the class a served name names before its storage exists:
// OdComRegMayReadServedClass (odcomregmgr.h).
