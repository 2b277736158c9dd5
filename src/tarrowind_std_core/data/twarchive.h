#pragma once
// Folder archive: every file of a folder packed into one file as a plain sequence of records
// "FILE", name length, name, data length, data (lengths 32-bit signed little-endian). Sub-folders
// travel as nested archives named after the folder with the extension "twa".

#include <functional>
#include <string>

#include "tarrowind_std_core/data/twstring.h"

// Deepest folder nesting packed or unpacked; deeper archives are refused.
constexpr int kFolderArchiveMaxDepth = 64;

// Writes the archive of the folder to archivePath, replacing an existing file. False when the folder
// cannot be listed, the archive cannot be written, or a file is too large for the format.
bool packFolderArchive(const TWString& folder, const TWString& archivePath);
bool packFolderArchive(const std::string& folder, const std::string& archivePath);

// Writes every file of the archive into the destination folder (made with its parents when the
// archive holds a record), recreating sub-folders from the nested archives, which are read in
// place: every byte of the archive is read twice at most, whatever the nesting. An entry name
// that would leave the folder ("", ".", "..", separators), a negative length or nesting beyond
// kFolderArchiveMaxDepth refuses the archive before anything of it is written; a truncated archive
// (cut anywhere inside a record, its tag included, at any depth) keeps what was read and reports
// false. Only a cut between two records of the outermost archive cannot be told from an archive
// that ends there.
bool unpackFolderArchive(const TWString& archivePath, const TWString& destinationFolder);
// cancelled (when given) is asked, from this thread, between records and between pieces of 64 KiB
// of a record's data: true stops the unpacking, which then keeps what was written and gives false.
using ArchiveCancel = std::function<bool()>;
bool unpackFolderArchive(const std::string& archivePath, const std::string& destinationFolder,
                         const ArchiveCancel& cancelled = ArchiveCancel());
