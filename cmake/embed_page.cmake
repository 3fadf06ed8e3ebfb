# Turns every file of the page folder into a byte array of a generated C++ source, so that the
# front end's program carries its page (no download, no tool beyond CMake):
#
#   cmake -DPAGE_DIR=frontend/page -DOUTPUT=page_files.cpp -P cmake/embed_page.cmake
#
# A file is served under its path in the folder; only names the server's static route takes
# (letters, digits, ".", "_", "-" and "/") are allowed.
file(GLOB_RECURSE files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(count 0)
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  if(name MATCHES "^\\." OR name MATCHES "~$")
    continue()
  endif()
  if(NOT f MATCHES "^[A-Za-z0-9._/-]+$")
    message(FATAL_ERROR "frontend/page/${f}: a page file's name may hold only letters, digits, '.', '_', '-' and '/'")
  endif()
  file(READ ${PAGE_DIR}/${f} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${count}[] = {${bytes}0};\n")
  string(APPEND table "    {\"/${f}\", kFile${count}, ${size}},\n")
  math(EXPR count "${count} + 1")
endforeach()
set(out "// Generated from frontend/page by cmake/embed_page.cmake.\n")
string(APPEND out "#include \"frontend/server/static_files.h\"\n\nnamespace trimvex_ui {\nnamespace {\n\n")
string(APPEND out "${arrays}\n}  // namespace\n\n")
string(APPEND out "extern const PageFile kPageFiles[] = {\n${table}    {nullptr, nullptr, 0},\n};\n")
string(APPEND out "extern const size_t kPageFileCount = ${count};\n\n}  // namespace trimvex_ui\n")
file(WRITE ${OUTPUT}.tmp "${out}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
