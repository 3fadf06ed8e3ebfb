// What only the Windows twin of the platform layer has to get right: UTF-16 names, long paths,
// sharing modes, and what a file carries besides its bytes (attributes, creation time, streams,
// access control list). Built into the Windows test program only; it runs under Wine.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <aclapi.h>
#include <filesystem>
#include <sddl.h>
#include <windows.h>

#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/platform/utf16.h"
#include "core/platform/windows_file.h"
#include "core/platform/windows_text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using platform::OwnedHandle;
using platform::ReplaceOutcome;
using platform::system_path;
using testsupport::TempDir;

namespace {

const std::vector<uint8_t> kOriginal = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};
const std::vector<uint8_t> kNew(5000, 0x5A);

// Bytes written and read through the wide calls alone, so that the test does not lean on the
// code under test.
void put(const std::string& path, const std::vector<uint8_t>& bytes) {
  OwnedHandle h(CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(h.valid()) << path << " error " << GetLastError();
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(h.get(), bytes.data(), DWORD(bytes.size()), &put, nullptr));
}
std::vector<uint8_t> get(const std::string& path) {
  OwnedHandle h(CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return {};
  std::vector<uint8_t> bytes(1 << 20);
  DWORD got = 0;
  ReadFile(h.get(), bytes.data(), DWORD(bytes.size()), &got, nullptr);
  bytes.resize(got);
  return bytes;
}
size_t entries_in(const std::string& dir) {
  std::vector<std::string> entries;
  platform::walk_tree(dir, entries);
  return entries.size();
}

struct PathCase {
  const char* given;
  const wchar_t* expected;
};

TEST(WindowsPaths, LongFormOfEveryKindOfPath) {
  const PathCase cases[] = {
      {"C:/photos/2024/../a.png", L"\\\\?\\C:\\photos\\a.png"},
      {"C:\\photos\\.\\a.png", L"\\\\?\\C:\\photos\\a.png"},
      {"\\\\server\\share\\a.png", L"\\\\?\\UNC\\server\\share\\a.png"},
      {"\\\\?\\C:\\already\\long.png", L"\\\\?\\C:\\already\\long.png"},
      {"", L""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(system_path(c.given), c.expected) << c.given;
  // A relative path is taken from the current folder.
  const std::wstring relative = system_path("sub/a.png");
  EXPECT_EQ(relative.compare(0, 4, L"\\\\?\\"), 0);
  EXPECT_EQ(relative.substr(relative.size() - 10), L"\\sub\\a.png");
}

// Latin with accents, Cyrillic, CJK, and one beyond the Basic Multilingual Plane.
const char* const kNames[] = {"caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu.png", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.png",
                              "\xE5\x86\x99\xE7\x9C\x9F\xE3\x81\xAE\xE7\x8C\xAB.jpg", "\xF0\x9F\x93\xB7.png"};

TEST(WindowsPaths, NamesInEveryScript) {
  TempDir dir;
  for (const char* name : kNames) {
    const std::string path = dir.file(name);
    put(path, kOriginal);
    // The name the system holds is the UTF-16 of the UTF-8 name.
    EXPECT_NE(GetFileAttributesW((system_path(dir.path()) + L"\\" + platform::wide(name)).c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(platform::file_size(path), int32_t(kOriginal.size())) << name;
    EXPECT_TRUE(platform::is_writable(path));
    std::vector<uint8_t> read;
    platform::FileIdentity identity;
    ASSERT_TRUE(platform::read_file(path, read, &identity));
    EXPECT_EQ(read, kOriginal);
    EXPECT_EQ(platform::replace_file_if_unchanged(path, kNew, identity), ReplaceOutcome::kReplaced);
    EXPECT_EQ(get(path), kNew);
  }
  // The walk gives the names back in UTF-8.
  std::vector<std::string> entries;
  ASSERT_TRUE(platform::walk_tree(dir.path(), entries));
  EXPECT_EQ(entries.size(), std::size(kNames));
  for (const char* name : kNames)
    EXPECT_NE(std::find(entries.begin(), entries.end(), platform::join_path(dir.path(), name)), entries.end()) << name;
}

TEST(WindowsPaths, PathLongerThanTheOldLimit) {
  TempDir dir;
  std::string folder = dir.path();
  std::vector<std::string> made;
  // The runtime's own calls cannot remove what lies past the limit: the test clears it up.
  struct Cleanup {
    std::vector<std::string>& folders;
    std::string file;
    ~Cleanup() {
      DeleteFileW(system_path(file).c_str());
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(system_path(*it).c_str());
    }
  } cleanup{made, ""};
  while (folder.size() < 300) {
    folder += "/a-folder-with-a-rather-long-name-" + std::to_string(folder.size());
    ASSERT_TRUE(CreateDirectoryW(system_path(folder).c_str(), nullptr)) << GetLastError();
    made.push_back(folder);
  }
  const std::string path = folder + "/picture.png";
  cleanup.file = path;
  ASSERT_GT(path.size(), 260u);
  ASSERT_TRUE(platform::replace_file(path, kOriginal));  // creates it
  EXPECT_EQ(get(path), kOriginal);
  EXPECT_EQ(platform::file_size(path), int32_t(kOriginal.size()));
  EXPECT_EQ(platform::path_kind(path), platform::PathKind::kFile);
  std::vector<uint8_t> read;
  platform::FileIdentity identity;
  ASSERT_TRUE(platform::read_file(path, read, &identity));
  EXPECT_EQ(platform::replace_file_if_unchanged(path, kNew, identity), ReplaceOutcome::kReplaced);
  EXPECT_EQ(get(path), kNew);
  platform::FileTime t{1600000000, 0};
  EXPECT_TRUE(platform::restore_mtime(path, t));
  EXPECT_EQ(platform::file_mtime(path).seconds, t.seconds);
  std::vector<std::string> entries;
  ASSERT_TRUE(platform::walk_tree(dir.path(), entries));
  ASSERT_EQ(entries.size(), made.size() + 1);
  EXPECT_EQ(platform::path_kind(entries.back()), platform::PathKind::kFile);
  EXPECT_EQ(platform::file_size(entries.back()), int32_t(kNew.size()));
}

// Another program holds the file open. Without delete sharing it cannot be replaced; without
// read sharing it cannot even be read. Either way the file keeps its bytes and no stray file is
// left beside it.
struct LockCase {
  const char* name;
  DWORD share;
  bool readable;
};

class LockedFile : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedFile, IsReportedAndKept) {
  TempDir dir;
  const std::string path = dir.file("held.png");
  put(path, kOriginal);
  std::vector<uint8_t> read;
  platform::FileIdentity identity;
  ASSERT_TRUE(platform::read_file(path, read, &identity));
  {
    OwnedHandle holder(CreateFileW(system_path(path).c_str(), GENERIC_READ, GetParam().share, nullptr, OPEN_EXISTING,
                                   0, nullptr));
    ASSERT_TRUE(holder.valid());
    EXPECT_TRUE(platform::in_use_by_another_program(path));
    std::vector<uint8_t> again;
    EXPECT_EQ(platform::read_file(path, again), GetParam().readable);
    EXPECT_EQ(platform::replace_file_if_unchanged(path, kNew, identity), ReplaceOutcome::kInUse);
    EXPECT_EQ(entries_in(dir.path()), 1u);
  }
  EXPECT_FALSE(platform::in_use_by_another_program(path));
  EXPECT_EQ(get(path), kOriginal);
  EXPECT_EQ(platform::replace_file_if_unchanged(path, kNew, identity), ReplaceOutcome::kReplaced);
}

INSTANTIATE_TEST_SUITE_P(Sharing, LockedFile,
                         ::testing::Values(LockCase{"ReadSharedOnly", FILE_SHARE_READ, true},
                                           LockCase{"NothingShared", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// True when the file system shows the named stream as a stream of the file (Wine keeps none: its
// files are Unix files, and a name with a colon is just another file there).
bool has_stream(const std::wstring& file, const std::wstring& stream) {
  WIN32_FIND_STREAM_DATA data;
  HANDLE find = FindFirstStreamW(file.c_str(), FindStreamInfoStandard, &data, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do found = found || stream + L":$DATA" == data.cStreamName;
  while (FindNextStreamW(find, &data));
  FindClose(find);
  return found;
}

TEST(WindowsReplace, KeepsAttributesCreationTimeAndStreams) {
  TempDir dir;
  const std::string path = dir.file("kept.png");
  put(path, kOriginal);
  const std::wstring wpath = system_path(path);
  const FILETIME created = platform::file_time(int64_t(1300000000) * 1000000000);
  {
    OwnedHandle h(CreateFileW(wpath.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h.valid());
    ASSERT_TRUE(SetFileTime(h.get(), &created, nullptr, nullptr));
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(wpath.c_str(), GetFileExInfoStandard, &data));
  const bool keeps_creation_time = platform::unix_nanoseconds(data.ftCreationTime) == platform::unix_nanoseconds(created);
  ASSERT_TRUE(SetFileAttributesW(wpath.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // A named stream, where the file system has them.
  const std::vector<uint8_t> album = {'h', 'o', 'l', 'i', 'd', 'a', 'y'};
  put(path + ":album", album);
  const bool streams = has_stream(wpath, L":album");
  if (!streams) DeleteFileW((wpath + L":album").c_str());

  ASSERT_TRUE(platform::replace_file(path, kNew));
  EXPECT_EQ(get(path), kNew);
  const DWORD attributes = GetFileAttributesW(wpath.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(entries_in(dir.path()), 1u);
  ASSERT_TRUE(GetFileAttributesExW(wpath.c_str(), GetFileExInfoStandard, &data));
  if (keeps_creation_time) {
    EXPECT_EQ(platform::unix_nanoseconds(data.ftCreationTime), platform::unix_nanoseconds(created));
  } else {
    std::printf("note: this file system keeps no creation time as set; its copy is not checked\n");
  }
  if (streams) {
    EXPECT_TRUE(has_stream(wpath, L":album"));
    EXPECT_EQ(get(path + ":album"), album);
  } else {
    std::printf("note: this file system has no named streams; their copy is not checked\n");
  }
}

// The file's own entries of its access control list, and whether it inherits the folder's.
struct Acl {
  bool is_protected = false;
  std::vector<std::pair<DWORD, std::string>> entries;  // access mask and trustee, own entries only
};
bool acl_of(const std::wstring& path, Acl& out) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  out.is_protected = control & SE_DACL_PROTECTED;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || (header->AceFlags & INHERITED_ACE)) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    wchar_t* sid_text = nullptr;
    ConvertSidToStringSidW(&ace->SidStart, &sid_text);
    out.entries.emplace_back(ace->Mask, platform::narrow(sid_text));
    LocalFree(sid_text);
  }
  LocalFree(descriptor);
  return true;
}

TEST(WindowsReplace, KeepsTheAccessControlList) {
  TempDir dir;
  const std::string path = dir.file("private.png");
  put(path, kOriginal);
  const std::wstring wpath = system_path(path);
  // Everyone may read, the owner may do anything, nothing is inherited.
  EXPLICIT_ACCESSW grants[2] = {};
  BuildExplicitAccessWithNameW(&grants[0], const_cast<wchar_t*>(L"EVERYONE"), GENERIC_READ, SET_ACCESS, NO_INHERITANCE);
  BuildExplicitAccessWithNameW(&grants[1], const_cast<wchar_t*>(L"CURRENT_USER"), GENERIC_ALL, SET_ACCESS,
                               NO_INHERITANCE);
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(2, grants, nullptr, &acl), DWORD(ERROR_SUCCESS));
  const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(wpath.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, acl, nullptr);
  LocalFree(acl);
  Acl before;
  if (set != ERROR_SUCCESS || !acl_of(wpath, before) || !before.is_protected || before.entries.size() != 2)
    GTEST_SKIP() << "this file system keeps no access control list as set";

  ASSERT_TRUE(platform::replace_file(path, kNew));
  EXPECT_EQ(get(path), kNew);
  Acl after;
  ASSERT_TRUE(acl_of(wpath, after));
  EXPECT_TRUE(after.is_protected);
  EXPECT_EQ(after.entries, before.entries);
}

}  // namespace
#endif
