// The second step of a prepared file, and the way back: both write through the per-file layer's
// guarded replacement, so nothing the user changed since is ever written over.
#include "core/files/file_digest.h"
#include "core/files/prepare_file.h"
#include "core/library/file_stamp.h"
#include "core/library/settings.h"
#include "trimvex/trimvex.h"

namespace trimvex {

std::string content_sha256(const uint8_t* data, size_t size) { return sha256_hex(data, size); }

// The digest comes in separately because the platform's identity has no field for it.
FileStamp to_stamp(const platform::FileIdentity& identity, const std::string& sha256) {
  FileStamp stamp;
  stamp.valid = identity.valid;
  stamp.device = identity.device;
  stamp.inode = identity.inode;
  stamp.size = identity.size;
  stamp.mtime_ns = identity.mtime_ns;
  stamp.links = identity.links;
  stamp.sha256 = sha256;
  return stamp;
}

// Drops the digest, which is why replace_checked hands stamp.sha256 on as an argument of its own.
platform::FileIdentity to_identity(const FileStamp& stamp) {
  platform::FileIdentity identity;
  identity.valid = stamp.valid;
  identity.device = stamp.device;
  identity.inode = stamp.inode;
  identity.size = stamp.size;
  identity.mtime_ns = stamp.mtime_ns;
  identity.links = stamp.links;
  return identity;
}

namespace {

ApplyResult replace_checked(const std::string& path, const std::vector<uint8_t>& data, const FileStamp& stamp,
                            bool must_be_smaller, int64_t mtime_ns, const BeforeReplace& before) {
  ApplyResult result;
  // prepare_file leaves data empty when there is no smaller version, so applying such a result
  // stops here instead of emptying the file.
  if (data.empty()) {
    result.error = "nothing to write; left untouched";
    return result;
  }
  // Both halves are needed: the identity and the digest are what the file is compared with before
  // it is replaced.
  if (!stamp.valid || stamp.sha256.empty()) {
    result.error = "the file's state when it was read is not known; left untouched";
    return result;
  }
  platform::FileIdentity written;
  const ApplyOutcome outcome = ::replace_if_unchanged(path, data, to_identity(stamp), stamp.sha256, must_be_smaller,
                                                      mtime_ns, before, &written);
  switch (outcome) {
    case ApplyOutcome::kReplaced:
      result.replaced = true;
      // The new stamp describes the file as just written, so the caller can pass it to
      // restore_file to undo this very replacement.
      result.stamp = to_stamp(written, sha256_hex(data));
      break;
    case ApplyOutcome::kNotSmaller: result.error = "not smaller than the file; left untouched"; break;
    case ApplyOutcome::kSourceChanged:
      // The only case that sets changed, so a caller can tell a file that needs preparing again
      // from other refusals without reading the text.
      result.changed = true;
      result.error = "changed since it was read; left as it now is";
      break;
    case ApplyOutcome::kInUse: result.error = "in use by another program; left untouched"; break;
    case ApplyOutcome::kVetoed: result.error = "the caller stopped the replacement; left untouched"; break;
    case ApplyOutcome::kFailed: result.error = "could not be replaced; left as it was"; break;
  }
  return result;
}

}  // namespace

ApplyResult apply_prepared(const std::string& path, const std::vector<uint8_t>& data, const FileStamp& stamp,
                           const Settings& settings, const BeforeReplace& before) {
  Options options;
  std::string reason;
  // All settings are checked again, although only dry_run and keep_time matter from here on.
  if (!to_options(settings, true, options, reason)) {
    ApplyResult refused;
    refused.error = reason;
    return refused;
  }
  if (settings.dry_run) {
    ApplyResult dry;
    dry.error = "a dry run writes nothing";
    return dry;
  }
  // -1 stands for no time to keep; otherwise the file gets back the modification time it had when
  // it was read.
  return replace_checked(path, data, stamp, true, options.keep_time ? stamp.mtime_ns : -1, before);
}

ApplyResult restore_file(const std::string& path, const std::vector<uint8_t>& data, const FileStamp& stamp,
                         int64_t mtime_ns, const BeforeReplace& before) {
  // The size rule is off because going back normally makes the file larger: restoring 1000 bytes
  // over an 800-byte result would otherwise be refused. The stamp must be that of the file now on
  // disk, not of the original.
  return replace_checked(path, data, stamp, false, mtime_ns, before);
}

}  // namespace trimvex
