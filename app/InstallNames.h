// The names the update uses for its own work inside an installation folder. All of it lives in
// one hidden folder at the installation's top, so the search (which never enters hidden folders)
// never takes a staged or backed-up "Korvalinth.exe" for an installation, and the next run can
// find and finish or undo whatever an interrupted run left. A release may not carry an entry
// whose first path part is WorkFolderName (compared without regard to ASCII case): the release
// check refuses such names.
#pragma once

namespace install {

// The work folder: InstallFolder + WorkFolderName + "\", hidden.
inline constexpr char WorkFolderName[] = "~KorvUpd";
// Inside it:
inline constexpr char ArchiveFileName[] = "Setup.dat";  // the archive resource written out
inline constexpr char StagedFolderName[] = "new";       // every entry extracted and verified
inline constexpr char BackupFolderName[] = "old";       // each replaced file, same relative path
inline constexpr char AsideFolderName[] = "run";        // files in use moved aside, numbered
inline constexpr char JournalName[] = "journal";        // present while the installation is mixed
inline constexpr char PartSuffix[] = ".part";           // a file being written, not yet complete

// Names the archive must not use at the installation's top, for the same reason.
inline constexpr const char* ReservedTopNames[] = {WorkFolderName};

}  // namespace install
