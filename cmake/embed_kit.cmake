# Writes OUT, a C++ source holding every file of the adventure kit (KIT_DIR,
# its .quill files) as text, for `quillkit new --kit` to copy into a new game.
file(GLOB_RECURSE files RELATIVE ${KIT_DIR} ${KIT_DIR}/*.quill)
list(SORT files)
set(body "")
foreach(f IN LISTS files)
  file(READ ${KIT_DIR}/${f} text)
  string(FIND "${text}" ")QUILLKIT\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${f} holds the text that ends an embedded file")
  endif()
  string(APPEND body "    {\"${f}\", R\"QUILLKIT(${text})QUILLKIT\"},\n")
endforeach()
file(WRITE ${OUT} "// Written by cmake/embed_kit.cmake from games/kit: do not edit.\n#include \"packer/kit_files.h\"\n\nnamespace qm {\n\nconst std::vector<KitFile>& KitFiles() {\n  static const std::vector<KitFile> files = {\n${body}  };\n  return files;\n}\n\n}  // namespace qm\n")
