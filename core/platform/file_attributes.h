// Extended attributes (user.* attributes, POSIX ACLs, security labels) carried from a file to the
// fresh file that replaces it.
#pragma once
#include <string>

namespace platform {

// Gives the open file target_fd the attributes of the file at source_path: every attribute the
// process can read there is set on the target, and attributes the target has that the source
// lacks (an ACL inherited from the folder, say) are removed where the system allows. Returns
// false when an attribute of the source could not be read or set, so that the caller can keep the
// source rather than lose the attribute. A file system without attributes is no failure.
bool copy_extended_attributes(const std::string& source_path, int target_fd);

}  // namespace platform
