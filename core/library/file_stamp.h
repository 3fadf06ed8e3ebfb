// Inside the library: a file's identity as the platform layer keeps it, and as a caller holds it.
#pragma once
#include <string>

#include "core/platform/file_replace.h"
#include "trimvex/trimvex.h"

namespace trimvex {

FileStamp to_stamp(const platform::FileIdentity& identity, const std::string& sha256);
platform::FileIdentity to_identity(const FileStamp& stamp);

}  // namespace trimvex
