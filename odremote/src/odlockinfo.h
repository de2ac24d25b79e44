// The lock-file contents as the lock-file information reply carries them, through the kernel's
// view of the message layer (this file stays apart from the transport's headers, whose names
// the kernel's lock-file header shares):
//   application count (short); per application its logical and physical name (two strings),
//   open mode (word), protocol count (short) and per protocol five strings.
#pragma once

class OdCommunication;
class OdLockFileInfo;
class OdBase;

// Appends what the reply holds to info (a new info when null). 0 or the first read error; a
// count larger than the body left is refused (-2504) before anything is made for it.
int OdReadLockFileInfo(OdCommunication* communication, OdLockFileInfo*& info);
// Writes the contents (a count of 0 without info). 0 or the first write error.
int OdWriteLockFileInfo(OdCommunication* communication, const OdLockFileInfo* info);
// The lock-file contents of a handle's database.
int OdLockFileInfoOf(OdBase* handle, OdLockFileInfo*& info);
void OdFreeLockFileInfo(OdLockFileInfo* info);
