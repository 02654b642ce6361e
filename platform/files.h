// Files and folders over POSIX, as the programs use them: the names in a
// folder, what stands at a path, a file read in pieces, a name given to a
// file without replacing another, a file written whole and put in place,
// a folder's entries synced to the disk, and a lock on a folder for one
// program at a time. Failures are error numbers (errno values) or, for the
// whole-file write, an exception with the text the operator sees; nothing
// here shows a note.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/scoped_override.h"

namespace platform {

// The names in a folder, "." and ".." left out, in byte order; none when
// the folder cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// What stands at a path, a symbolic link taken as it is.
enum class TPathKind { None, File, Folder, Link, Other };
TPathKind PathKind(const std::string& path);
// What a path leads to through any symbolic links; None, with the error in
// *error when asked for, when it leads nowhere.
TPathKind ResolvedKind(const std::string& path, int* error = nullptr);
// True when the path leads to something, through any symbolic links.
bool PathResolves(const std::string& path);
// 0 when this process may make and remove names in the folder (write and
// search rights, by its effective ids), else the error.
int FolderWriteAccess(const std::string& folder);
// The home folder the password database gives this process's user; empty
// when it has none.
std::string AccountHomeFolder();

// The folder a path lies in: the path up to its last "/" ("." without one).
std::string ParentFolder(const std::string& path);

// The system's text for an error number.
std::string ErrorText(int error);

// Hands the bytes of a file to `piece`, in order. False when the file cannot
// be opened or read, with the system's text for it in *error.
bool ReadFileInPieces(const std::string& path, const std::function<void(const uint8_t* data, size_t size)>& piece,
                      std::string* error);

// Gives the file `from` the name `to` unless something has that name: 0
// when done, EEXIST when the name is taken (nothing changed), else the
// error. On file systems without no-replace renames a hard link takes the
// name, and without hard links (FAT on a memory stick) a look comes first;
// the look and the rename are then two steps, which only another program
// writing the same name in the same instant could come between.
int RenameNoReplace(const std::string& from, const std::string& to);
// Removes a file; 0 or the error.
int RemoveFile(const std::string& path);

// Puts a folder's entries on the disk: a new name in it survives a power
// cut only once the folder itself is synced. 0 or the error; a file system
// that cannot sync folders has nothing more to do (0).
int SyncFolder(const std::string& folder);

// Writes data to a new temporary file beside path, named path + ".XXXXXX"
// (six of mkstemp's letters and digits), and syncs it; returns its name. A
// failed write leaves nothing behind. Throws std::runtime_error
// "Cannot create <path>: ..." or "Cannot write <path>: ..." with the
// system's text. Only a process killed meanwhile leaves the file: its name
// tells it from every other.
std::string WriteTemporaryBeside(const std::string& path, const std::vector<uint8_t>& data);

// Writes data to a temporary file beside path, syncs it, and puts it in
// place under path, then syncs path's folder: a failed write leaves no
// half-written file and an earlier file at path stays whole. With replace
// false the file is only put in place when path is free; false then, and
// nothing is changed. Throws std::runtime_error "Cannot create <path>: ..."
// or "Cannot write <path>: ..." with the system's text.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data, bool replace);

// Makes a folder and the parents it lacks: 0 when it stands (made now or
// before), else the error (ENOTDIR when a file is in the way).
int MakeFolders(const std::string& folder);

// Opens a folder for reading: 0 with the open folder in *fd, to be closed
// with CloseFile, or the error (*fd -1).
int OpenFolder(const std::string& folder, int* fd);
// Takes an exclusive advisory lock (flock) on an open file or folder without
// waiting. The lock belongs to that open until it is closed: another open of
// the same folder, in this process or another, cannot take it meanwhile,
// and the system drops it with a process that dies. 0, EWOULDBLOCK when
// another open holds it, else the error (a file system without such locks).
int LockExclusive(int fd);
// Closes what OpenFolder opened (nothing for -1), dropping its lock.
void CloseFile(int fd);

// Overrides (see scoped_override.h). What the file system offers to
// RenameNoReplace: all it has, hard links but no no-replace renames, or
// neither; each folder sync, the call getting the open folder in place of
// fsync (empty: fsync), which tests watch and may fail; and in the same
// way each sync of a written file's data.
enum class TNoReplaceWays { Any, HardLinksOnly, Neither };
TNoReplaceWays ExchangeNoReplaceWays(TNoReplaceWays ways);
using FolderSync = std::function<int(int folder)>;
FolderSync ExchangeFolderSync(FolderSync sync);
using FileSync = std::function<int(int file)>;
FileSync ExchangeFileSync(FileSync sync);
using TTestNoReplaceWays = TScopedOverride<TNoReplaceWays, &ExchangeNoReplaceWays>;
using TTestFolderSync = TScopedOverride<FolderSync, &ExchangeFolderSync>;
using TTestFileSync = TScopedOverride<FileSync, &ExchangeFileSync>;

}  // namespace platform
