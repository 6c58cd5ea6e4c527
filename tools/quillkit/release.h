// quillkit release GAMEDIR OUT: the game as players get it, from the
// [release] table of its manifest (packer/release_data.h):
//   OUT/<id>_<version>_<arch>.deb      a Debian package (dpkg-deb);
//   OUT/<id>-<version>-<arch>/         a portable folder (AppDir: AppRun, usr/bin,
//                                      usr/lib with the libraries the engine needs)
//   OUT/<id>-<version>-<arch>.tar.gz   and its archive;
//   OUT/<id>-<version>-web.zip         the web export, index.html at its root.
#pragma once

namespace qm {

// The command's exit status: 0 when all was written, 1 when the game, its
// release data, a test a screenshot is taken from or a tool failed, 2 for a
// command line that does not fit.
int ReleaseGame(int argc, char** argv);

}  // namespace qm
