// What a file carries besides its bytes, moved from a file to the fresh file that replaces it:
// extended attributes (user.* attributes, POSIX ACLs, security labels) on POSIX; the access
// control list, attributes, creation time and alternate data streams on Windows.
#pragma once
#include <string>

namespace platform {

#ifdef _WIN32
// Gives the open file target_handle (opened with WRITE_DAC and FILE_WRITE_ATTRIBUTES access;
// target_path names it) what the file at source carries: its access control list (its own
// entries, and whether it inherits the folder's), its hidden, system and not-indexed attributes,
// its creation time, and its alternate data streams. Returns false when one of them could not be
// read or set, so that the caller can keep the source rather than lose it. A file system without
// access control lists or streams is no failure.
bool copy_file_metadata(const std::wstring& source, void* target_handle, const std::wstring& target_path);
#else
// Gives the open file target_fd the attributes of the file at source_path: every attribute the
// process can read there is set on the target, and attributes the target has that the source
// lacks (an ACL inherited from the folder, say) are removed where the system allows. Returns
// false when an attribute of the source could not be read or set, so that the caller can keep the
// source rather than lose the attribute. A file system without attributes is no failure.
bool copy_extended_attributes(const std::string& source_path, int target_fd);
#endif

}  // namespace platform
