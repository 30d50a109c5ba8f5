// File-system services below the framework's file tools: folder scans, the plug-in's own file,
// the temporary folder, private temporary files and files written beside their target.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace os {

enum class EntryKind { Files, Subfolders };

// Not on the audio thread. Every regular file (links followed) or every subfolder whose name does
// not begin with '.', in the file system's order; names are appended to `names`. False when the
// folder cannot be opened.
bool listFolder(const char* folder, EntryKind kind, std::vector<std::string>& names);

// The file of the library (or program) holding this code; empty when the system cannot tell.
std::string moduleFilePath();

// $TMPDIR when it names a folder by an absolute path, else /tmp; no trailing '/'.
std::string tempFolder();

// Not on the audio thread. Makes a new folder of mode 0700 in the temporary folder (its name
// begins with `folderPrefix`) and in it the new file `name` of mode 0600, never through a link,
// writes the bytes and closes the file. On success `fullPath` names the file; on any failure
// nothing is left behind.
bool writePrivateTempFile(const char* folderPrefix, const char* name, const void* data, size_t size,
                          std::string& fullPath);

// Opens a regular file for reading (a FIFO or device is refused, never waited on); -1 otherwise.
int openRegularForReading(const char* path);

// Creates a new empty file for writing beside the file that a write to `path` replaces: `path`
// itself, or the file its symbolic links lead to, so that the links stay and their target gets
// the bytes. `target` names that file. The new file has the permissions of the file it replaces,
// or `mode` less the umask when there is none yet; its name is short, so a target whose name is
// at the system's limit can be replaced too. -1 on failure, and -1 with EACCES for a
// write-protected target (one without write permission for us, or without any write bit, which
// also stops root). Write it, close it, then replaceWith(tempPath, target).
int createFileBeside(const std::string& path, mode_t mode, std::string& tempPath,
                     std::string& target);

// Renames the finished temporary file over the target; on failure the temporary file is removed.
bool replaceWith(const std::string& tempPath, const std::string& target);

// Writes every byte, retrying short writes; false on any error.
bool writeAll(int fd, const void* data, size_t size);

} // namespace os
