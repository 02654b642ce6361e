// Where the station keeps its photo archive, decided once at start-up:
//   - `--archive DIR` names the archive folder itself;
//   - otherwise the archive lies beside the program, photos/ in the
//     program's folder, when that folder is writable (a portable copy);
//   - otherwise (an installed program) it is the user's pictures folder
//     with tavrin below it: $XDG_PICTURES_DIR/tavrin, else ~/Pictures/tavrin.
// Below the archive folder the layout is the same in every case:
// YEAR/MONTH/DAY/HOUR_MINUTE_SECOND.jpg.
#pragma once

#include <string>

#include "platform/scoped_override.h"

namespace station {

enum class ArchivePlace { BesideProgram, Pictures, Given };

struct ArchiveLocation {
    std::string Root;  // the folder that holds the year folders
    ArchivePlace Place = ArchivePlace::BesideProgram;
    // Empty, or the operator's note on why photos cannot be stored there.
    // Only a folder away from the program is looked at.
    std::string Problem;
};

// What the rule reads of the user's session.
struct UserFolders {
    std::string Home;         // $HOME, else the password database's entry
    std::string PicturesEnv;  // $XDG_PICTURES_DIR, when set
    std::string ConfigHome;   // $XDG_CONFIG_HOME, else HOME/.config (holds user-dirs.dirs)
};
UserFolders CurrentUserFolders();

// The user's pictures folder: $XDG_PICTURES_DIR from the environment or
// from user-dirs.dirs, else HOME/Pictures.
std::string PicturesFolder(const UserFolders& user);

// The archive beside a program in `programFolder`.
std::string PortableArchiveRoot(const std::string& programFolder);

// The rule above; `given` is the --archive folder, empty when none.
ArchiveLocation ChooseArchiveLocation(const std::string& given, const std::string& programFolder,
                                      const UserFolders& user);

// Empty when photos can be stored in `root`: it is a folder this process
// may write to, or it can be created (its nearest existing folder above it
// is writable). Otherwise the note for the operator. Nothing is created.
std::string ArchiveProblem(const std::string& root);

// The first event-list entry for an archive away from the program, such as
// "Photos are stored in /home/op/Pictures/tavrin"; empty beside the program.
std::string ArchiveEntry(const ArchiveLocation& location);

// The station's --archive option (empty: none): its main holds a
// TArchiveOption for the run, as tests do for theirs (see
// platform/scoped_override.h).
std::string ExchangeArchiveOption(std::string folder);
using TArchiveOption = platform::TScopedOverride<std::string, &ExchangeArchiveOption>;
// The rule for this process: the option, the program's folder and the user's folders.
ArchiveLocation StationArchiveLocation();

}  // namespace station
